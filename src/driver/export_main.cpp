// gpsins-export: the fused track and the GPS fixes of a gpsins-nav run as
// GPX and KML, for map programs.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins-export DIR [--out OUT] | --help | --version\n"
                 "Writes the track of a gpsins-nav run in DIR (its trajectory.csv, with the\n"
                 "origin in trajectory.json) as OUT/trajectory.gpx (GPX 1.1) and\n"
                 "OUT/trajectory.kml (KML 2.2); OUT defaults to DIR, which may also be a\n"
                 "replay's folder. Each holds two tracks: the fused track, the\n"
                 "filter's estimate at every cycle, and the GPS fixes the cycles used.\n"
                 "\n"
                 "Exit status: 0 when both files were written; 1 when the run cannot be read\n"
                 "or a file cannot be written; 2 for a mistake on the command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print_version("gpsins-export");
            return 0;
        }
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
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
    if (out.empty()) out = dir;

    RunTracks tracks;
    std::string error;
    if (!read_run_tracks(dir, tracks, error)) {
        std::fprintf(stderr, "gpsins-export: %s\n", error.c_str());
        return kExitFailed;
    }
    if (tracks.fused.empty()) {
        std::fprintf(stderr, "gpsins-export: %s/%s: no cycle to export\n", dir.c_str(),
                     kTrajectoryFile);
        return kExitFailed;
    }
    const std::string gpx = out + "/trajectory.gpx";
    const std::string kml = out + "/trajectory.kml";
    for (const auto& [path, ok] :
         {std::pair{gpx, write_gpx(gpx, tracks)}, std::pair{kml, write_kml(kml, tracks)}}) {
        if (!ok) {
            std::fprintf(stderr, "gpsins-export: %s cannot be written\n", path.c_str());
            return kExitFailed;
        }
    }
    std::printf("gpsins-export: %zu cycles, %zu fixes: %s, %s\n", tracks.fused.size(),
                tracks.fixes.size(), gpx.c_str(), kml.c_str());
    return 0;
}
