// gpsins-export: the fused track and the GPS fixes of a gpsins-nav run as
// GPX and KML, for map programs, and with --pos the fused track as a GNSS
// solution file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins-export DIR [--out OUT] [--pos] | --help | --version\n"
                 "Writes the track of a gpsins-nav run in DIR (its trajectory.csv, with the\n"
                 "origin in trajectory.json) as OUT/trajectory.gpx (GPX 1.1) and\n"
                 "OUT/trajectory.kml (KML 2.2); OUT defaults to DIR, which may also be a\n"
                 "replay's folder. Each holds two tracks: the fused track, the\n"
                 "filter's estimate at every cycle, and the GPS fixes the cycles used;\n"
                 "the KML also has the fused track with its times, which map programs\n"
                 "play on their time slider.\n"
                 "--pos also writes OUT/trajectory.pos, the fused track in the solution\n"
                 "format of GNSS tools (rtkplot, pos2kml): UTC, latitude, longitude and\n"
                 "ellipsoidal height (the geoid separation from DIR/gps_log.txt), the\n"
                 "quality of the fix in use (1 RTK fixed, 2 float, 4 differential, 5 single,\n"
                 "0 dead reckoning), satellites and the 1-sigma errors north, east and up.\n"
                 "\n"
                 "A number no run can hold is refused, naming its file, line and field:\n"
                 "latitudes beyond +-90 degrees, longitudes beyond +-180, altitudes outside\n"
                 "-10000 to 100000 m, est_x, est_y, est_z beyond +-2e7 m, var_x, var_y, var_z\n"
                 "outside 0 to 4e14 m^2, a fix quality other than 0 to 9, satellites other\n"
                 "than 0 to 99, a gps_utc_seconds outside 0 to 86400, a utc that is no time.\n"
                 "\n"
                 "Exit status: 0 when the files were written; 1 when the run cannot be read\n"
                 "or a file cannot be written; 2 for a mistake on the command line.\n");
}

// Pairs a final name with the function that makes the file. The function is handed the name from
// part(), not `path`, and returns false when it could not write.
struct Output {
    std::string path;
    std::function<bool(const std::string& path)> write;
    std::string part() const { return path + ".part"; }
};

// Each file is written under a name of its own beside it and takes its
// name once all are whole: a failure (a full disk) leaves none behind, and
// no earlier export half overwritten. A symbolic link in an output's place
// is refused, not replaced. False, said, with the reason.
bool write_outputs(const std::vector<Output>& outputs) {
    // Passed to the filesystem calls so that they report here instead of throwing.
    std::error_code error;
    // Null until something fails. An empty string then means a failure without words for it, and
    // the message leaves out the brackets.
    const char* reason = nullptr;
    const Output* failed = nullptr;
    // Writes all the parts before any of them is renamed. The first failure ends the loop, so
    // later outputs are not even begun.
    for (const Output& o : outputs) {
        // Cleared for each output, since a value left by an earlier call would otherwise be
        // printed as the reason of this failure.
        errno = 0;
        // Looked at before writing, because the rename below would put a plain file where the link
        // was.
        if (std::filesystem::is_symlink(o.path, error)) {
            reason = "a symbolic link";
        } else if (!o.write(o.part())) {
            // The three cases are a link met while writing, told in the same words as above, the
            // system's text for another errno, and no reason when errno is still 0.
            reason = errno == ELOOP ? "a symbolic link" : errno ? std::strerror(errno) : "";
        } else {
            continue;
        }
        failed = &o;
        break;
    }
    // Goes over the outputs once more, either to clean up or to rename. After a failed write it
    // removes all the parts; one that was never begun is no error to remove().
    for (const Output& o : outputs) {
        if (failed) {
            std::filesystem::remove(o.part(), error);
            continue;
        }
        // The part lies in the same folder as its final name, so this is a rename within one file
        // system, not a copy. A file already of that name is replaced.
        std::filesystem::rename(o.part(), o.path, error);
        if (error) {
            // Setting this turns the rest of the loop to removing parts. It also keeps the
            // failure, as `error` is overwritten by the remove() below.
            failed = &o;
            reason = "";
            std::filesystem::remove(o.part(), error);
        }
    }
    if (!failed) return true;
    std::fprintf(stderr, "gpsins-export: %s cannot be written%s%s%s\n", failed->path.c_str(),
                 *reason ? " (" : "", reason, *reason ? ")" : "");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    FolderCommand command;
    int status = 0;
    // False also after --help and --version, with status 0; a mistake on the command line gives
    // kExitUsage.
    if (!read_folder_command(argc, argv, {"gpsins-export", usage, "--pos"}, command, status))
        return status;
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
    const bool pos = command.flag;
    // Checked before anything is written, so that a run without these columns does not end with
    // only some of its files. Without --pos the columns are not asked for.
    if (pos && !tracks.sigmas) {
        std::fprintf(stderr, "gpsins-export: %s/%s: no column var_x, var_y or var_z for --pos\n",
                     dir.c_str(), kTrajectoryFile);
        return kExitFailed;
    }
    const std::string gpx = out + "/trajectory.gpx";
    const std::string kml = out + "/trajectory.kml";
    const std::string solution = out + "/trajectory.pos";
    // The writers hold `tracks` by reference and run only inside write_outputs, so `tracks` has to
    // outlive this list.
    std::vector<Output> outputs = {
        {gpx, [&tracks](const std::string& path) { return write_gpx(path, tracks); }},
        {kml, [&tracks](const std::string& path) { return write_kml(path, tracks); }},
    };
    if (pos) {
        const std::map<long, double> separations = read_geoid_separations(dir + "/gps_log.txt");
        // The separations are captured by value: the map ends with this block, before
        // write_outputs calls the writer.
        outputs.push_back({solution, [&tracks, separations](const std::string& path) {
                               return write_pos(path, tracks, separations);
                           }});
    }
    if (!write_outputs(outputs)) return kExitFailed;
    std::string names;
    // Joins the names with commas between them: "run/trajectory.gpx, run/trajectory.kml".
    for (const Output& o : outputs) names += (names.empty() ? "" : ", ") + o.path;
    std::printf("gpsins-export: %zu cycles, %zu fixes: %s\n", tracks.fused.size(),
                tracks.fixes.size(), names.c_str());
    return 0;
}
