// gpsins-replay: runs the navigator's cycles again, offline, from the logs a
// gpsins-nav run left in a directory, and writes their trajectory.csv.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins-replay DIR [--out OUT] [--skip-malformed] | --help | --version\n"
                 "Runs the decode and the filter again from the logs of a gpsins-nav run in\n"
                 "DIR (nav_cycles.txt, ins_log.txt with time.txt, gps_log.txt), with the\n"
                 "run's own clock readings, and writes trajectory.csv and the filter's logs\n"
                 "to OUT (default DIR/replay). The rows come out as the run wrote them.\n"
                 "A malformed line of a log is named and the replay stops there, with exit\n"
                 "status 1; --skip-malformed leaves such lines out and counts them.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, out;
    bool skip_malformed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print_version("gpsins-replay");
            return 0;
        }
        if (std::strcmp(argv[i], "--skip-malformed") == 0) {
            skip_malformed = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && dir.empty()) {
            dir = argv[i];
        } else {
            usage(stderr);
            return kExitUsage;
        }
    }
    if (dir.empty()) {
        usage(stderr);
        return kExitUsage;
    }
    if (out.empty()) out = dir + "/replay";

    std::FILE* console = nav_console(true);
    const std::uint32_t start = platform::tick_count();
    const long rows = replay_run(dir, out, stderr, skip_malformed);
    if (rows < 0) return kExitFailed;
    std::fprintf(console, "gpsins-replay: %ld rows in %.2f s; trajectory in %s/%s\n", rows,
                 (platform::tick_count() - start) / 1000.0, out.c_str(), kTrajectoryFile);
    return 0;
}
