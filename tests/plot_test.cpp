// tools/gpsins-plot on small runs of its own making: names that would be
// commands in a gnuplot script stay names, a file that is no trajectory is
// refused, and a long run is drawn thinned while its figures use every row.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

const std::string kHeader =
    "cycle,utc,utc_seconds,fix,satellites,gps_utc_seconds,latitude,longitude,altitude,x,y,z,vx,"
    "vy,vz,est_x,est_vx,est_y,est_vy,est_z,est_vz,var_x,var_vx,var_y,var_vy,var_z,var_vz";
constexpr double kLat0 = 1.29, kLon0 = 103.85;

double latitude_of(double north_m) {
    return kLat0 + north_m / 6378140.0 * 180.0 / 3.14159265358979323846;
}

// A run of `rows` cycles, ten a second, north at 1 m/s from the origin with
// a GPS fix every second but in the middle third: `trajectory` (a path in
// `dir`), its sidecar, and truth.csv in `dir`.
// `extra` ends every row, for the columns a header adds.
void write_run(const std::string& dir, const std::string& trajectory, int rows,
               const std::string& header = kHeader, const std::string& extra = "") {
    std::string json = trajectory;
    if (json.size() > 4 && json.compare(json.size() - 4, 4, ".csv") == 0)
        json.resize(json.size() - 4);
    std::ofstream(dir + "/" + json + ".json")
        << "{\n  \"origin\": {\"latitude\": 1.2900000, \"longitude\": 103.8500000, "
           "\"altitude\": 15.00},\n}\n";
    std::ofstream csv(dir + "/" + trajectory);
    std::ofstream truth(dir + "/truth.csv");
    csv << header << "\n";
    truth << "t,utc,latitude,longitude,vel_north,vel_east\n";
    char line[512];
    for (int i = 0; i < rows; ++i) {
        const double day = 14400.0 + i * 0.1, north = i * 0.1;
        const int ms = static_cast<int>(std::lround(day * 1000.0));
        const bool fix = i % 10 == 0 && (i < rows / 3 || i > 2 * rows / 3);
        char fields[128] = "0,0,,,,";
        if (fix) {
            std::snprintf(fields, sizeof fields, "1,8,%.0f,%.7f,%.7f,15.00", day,
                          latitude_of(north), kLon0);
        }
        std::snprintf(line, sizeof line,
                      "%d,2024-05-01T%02d:%02d:%02d.%03dZ,%.3f,%s,%.3f,0,0,1,0,0,%.3f,1,0,0,0,0,"
                      "1,0.01,1,0.01,4,0.01%s\n",
                      i + 1, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, day, fields,
                      north, north + 0.5, extra.c_str());
        csv << line;
        std::snprintf(line, sizeof line, "%.1f,%.3f,%.9f,%.9f,1,0\n", i * 0.1, day,
                      latitude_of(north), kLon0);
        truth << line;
    }
}

// gpsins-plot with `args` in `dir` (no shell between), with `env`; its exit
// status, and its output (with errors) in `output`.
int plot(const std::string& dir, const std::vector<std::string>& args, std::string& output,
         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    Process::Options o;
    o.argv = {GPSINS_SOURCE_DIR "/tools/gpsins-plot"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.cwd = dir;
    o.stdout_path = dir + "/plot.out";
    Process process(o);
    if (!process.wait(120000)) return -1;
    output = read_text(dir + "/plot.out");
    return WIFEXITED(process.status()) ? WEXITSTATUS(process.status()) : -1;
}

// The width of a PNG picture, 0 when the file is none. track.png is 1600
// pixels wide with the close-up of the longest stretch without a fix
// beside the track, 1000 without it.
long png_width(const std::string& path, int at = 16) {
    const std::string png = read_text(path);
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return 0;
    long width = 0;
    for (int k = at; k < at + 4; ++k) width = width * 256 + static_cast<unsigned char>(png[k]);
    return width;
}
long png_height(const std::string& path) {
    return png_width(path, 20);
}

}  // namespace

// A folder named with a backquoted command and a trajectory named to close
// a gnuplot string and call system(): neither runs, and the pictures are made.
TEST(Plot, NamesThatWouldBeGnuplotCommandsStayNames) {
    ScratchDir scratch;
    const std::string folder = "run`id>$PWNED`";
    const std::string name = "t\"; system(\"touch $PWNED2\"); x=\"y";
    std::filesystem::create_directory(scratch.path() + "/" + folder);
    write_run(scratch.path() + "/" + folder, name, 300);
    std::string output;
    EXPECT_EQ(plot(scratch.path(), {folder + "/" + name}, output,
                   {{"PWNED", scratch.path() + "/PWNED"}, {"PWNED2", scratch.path() + "/PWNED2"}}),
              0)
        << output;
    EXPECT_FALSE(scratch.exists("PWNED")) << output;
    EXPECT_FALSE(scratch.exists("PWNED2")) << output;
    const std::string pictures = scratch.path() + "/" + folder + "/";
    EXPECT_EQ(png_width(pictures + "track.png"), 1600) << output;
    EXPECT_EQ(png_width(pictures + "error.png"), 1000) << output;
    EXPECT_EQ(png_width(pictures + "north-east.png"), 1000) << output;
}

// Without a column it draws from, a file is no trajectory: the estimate is
// not drawn from whatever stands in its place, and no figure is made of it.
TEST(Plot, FileWithoutTheColumnsOfATrajectoryIsRefused) {
    ScratchDir scratch;
    std::string header = kHeader;
    header.replace(header.find(",est_x,"), 7, ",est_q,");
    write_run(scratch.path(), "trajectory.csv", 100, header);
    std::string output;
    EXPECT_EQ(plot(scratch.path(), {"trajectory.csv"}, output), 1);
    EXPECT_EQ(output,
              "gpsins-plot: trajectory.csv has no column est_x: not a gpsins-nav trajectory\n");
    EXPECT_FALSE(scratch.exists("track.png"));
}

// More rows than points to draw: one row in so many is drawn, and it says
// so, while the figures count every row.
TEST(Plot, LongRunIsDrawnThinnedAndItsFiguresUseEveryRow) {
    ScratchDir scratch;
    write_run(scratch.path(), "trajectory.csv", 1000);
    std::string output;
    ASSERT_EQ(plot(scratch.path(), {"trajectory.csv", "--points", "100"}, output), 0) << output;
    EXPECT_EQ(count_of(output,
                       "gpsins-plot: 1000 rows: one in 10 drawn (100 points); the "
                       "figures use every row\n"),
              1u)
        << output;
    EXPECT_EQ(count_of(output, "filter estimate   1000  horizontal RMS     0.50 m"), 1u) << output;
    EXPECT_EQ(png_width(scratch.path() + "/track.png"), 1600);
    EXPECT_EQ(png_width(scratch.path() + "/error.png"), 1000);
}

// The stretch without a fix is measured from the fixes the trajectory
// shows: the 1 Hz fixes stop after 9 s and come back at 21 s, so 11 fixes
// are missing, 11 s from 10 s. The figures come under a header, and the
// heading's error is drawn as a fourth panel where the trajectory has the
// estimate's heading (not where its columns stay empty).
TEST(Plot, OutageIsTheFixesMissingAndHeadingIsDrawnWhenGiven) {
    const struct {
        const char* columns;
        const char* values;
        long height;
    } cases[] = {{"", "", 900},
                 {",heading,sd_heading", ",3.5,1.2", 1200},
                 {",heading,sd_heading", ",,", 900}};  // the columns there, empty
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        ScratchDir scratch;
        write_run(scratch.path(), "trajectory.csv", 300, kHeader + c.columns, c.values);
        std::string output;
        ASSERT_EQ(plot(scratch.path(), {"trajectory.csv"}, output), 0) << output;
        EXPECT_EQ(count_of(output, "gpsins-plot: no fix for 11.0 s, from 10.0 s to 21.0 s\n"), 1u)
            << output;
        EXPECT_EQ(count_of(output, "gpsins-plot: no fix"), 1u) << output;
        EXPECT_LT(output.find("horizontal error  rows  against the truth"),
                  output.find("GPS fixes "))
            << output;
        EXPECT_EQ(png_height(scratch.path() + "/north-east.png"), c.height) << output;
    }
}

// --version prints the version; a mistaken option is named, in one line.
TEST(Plot, VersionAndAMistakenOption) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {{"--version"}, 0, "gpsins-plot 1.0.0\n"},
        {{"trajectory.csv", "--truht", "x"},
         2,
         "gpsins-plot: unknown option --truht (see --help)\n"},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        std::string output;
        EXPECT_EQ(plot(scratch.path(), c.args, output), c.status) << c.args[0];
        EXPECT_EQ(output, c.output);
    }
}
