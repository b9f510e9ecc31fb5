// gpsins-export: the fused track and the GPS fixes of a gpsins-nav run as
// GPX and KML, for map programs.
#include <cstdio>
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
                 "A number no run can hold is refused, naming its file, line and field:\n"
                 "latitudes beyond +-90 degrees, longitudes beyond +-180, altitudes outside\n"
                 "-10000 to 100000 m, est_x, est_y, est_z beyond +-2e7 m, a fix quality\n"
                 "other than 0 to 9, satellites other than 0 to 99, a gps_utc_seconds\n"
                 "outside 0 to 86400, a utc that is no time.\n"
                 "\n"
                 "Exit status: 0 when both files were written; 1 when the run cannot be read\n"
                 "or a file cannot be written; 2 for a mistake on the command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
    FolderCommand command;
    int status = 0;
    if (!read_folder_command(argc, argv, {"gpsins-export", usage}, command, status)) return status;
    const std::string& dir = command.dir;
    const std::string out = command.out.empty() ? dir : command.out;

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
