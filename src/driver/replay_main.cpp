// gpsins-replay: runs the navigator's cycles again, offline, from the logs a
// gpsins-nav run left in a directory, and writes their trajectory.csv.
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// Takes its stream from the caller: main hands this function to read_folder_command, which decides
// where the text goes.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins-replay DIR [--out OUT] [--skip-malformed] | --help | --version\n"
                 "Runs the decode and the filter again from the logs of a gpsins-nav run in\n"
                 "DIR (nav_cycles.txt, ins_log.txt with ins_arrival.txt or time.txt,\n"
                 "gps_log.txt), with the run's own clock readings, and writes\n"
                 "trajectory.csv and the filter's logs to OUT (default DIR/replay). The\n"
                 "rows come out as the run wrote them.\n"
                 "A malformed line of a log is named and the replay stops there, with exit\n"
                 "status 1; --skip-malformed leaves such lines out and counts them.\n"
                 "OUT is locked for the replay (OUT/gpsins.lock), and a DIR that a run\n"
                 "still records into is refused. An output that cannot be written stops\n"
                 "the replay, with exit status 1.\n");
}

}  // namespace

int main(int argc, char** argv) {
    FolderCommand command;
    int status = 0;
    // False means there is nothing to replay, and status then holds the exit code the process ends
    // with.
    if (!read_folder_command(argc, argv, {"gpsins-replay", usage, "--skip-malformed"}, command,
                             status)) {
        return status;
    }
    const std::string& dir = command.dir;
    // Without --out the replay gets a folder of its own below DIR, so the run's own trajectory.csv
    // is not the file written: DIR run1 gives run1/replay.
    const std::string out = command.out.empty() ? dir + "/replay" : command.out;
    const bool skip_malformed = command.flag;

    std::FILE* console = nav_console(true);
    // Read before the replay so that the closing line can give the time it took. The count is in
    // milliseconds: 2500 of them print as 2.50 s.
    const std::uint32_t start = platform::tick_count();
    const long rows = replay_run(dir, out, stderr, skip_malformed);
    // Only a negative count is a failure. A replay of 0 rows still prints its summary and exits
    // with 0.
    if (rows < 0) return kExitFailed;
    std::fprintf(console, "gpsins-replay: %ld rows in %.2f s; trajectory in %s/%s\n", rows,
                 (platform::tick_count() - start) / 1000.0, out.c_str(), kTrajectoryFile);
    return 0;
}
