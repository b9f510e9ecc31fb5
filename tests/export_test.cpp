// gpsins-export on a real run's folder: the GPX must be valid GPX 1.1 and the
// KML well-formed, each with the run's fused track and its GPS fixes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

const std::string kSchema = std::string(GPSINS_SOURCE_DIR) + "/tests/data/gpx-1.1-subset.xsd";

// The exit status of a shell command, its output (with errors) in `output`.
int shell(const std::string& command, const std::string& dir, std::string& output) {
    const std::string file = dir + "/shell.out";
    const int status = std::system((command + " >'" + file + "' 2>&1").c_str());
    output = read_text(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int export_run(const std::string& dir, std::string& output) {
    return shell("'" + program_path("gpsins-export") + "' '" + dir + "'", dir, output);
}

// An XPath number of a file, by xmllint; -1 when it cannot be had.
long xpath_count(const std::string& file, const std::string& expression, const std::string& dir) {
    std::string output;
    if (shell("xmllint --xpath '" + expression + "' '" + file + "'", dir, output) != 0) return -1;
    return std::atol(output.c_str());
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// gpsins-nav for 10 s against the simulator, in `dir`.
void run_navigator(const std::string& dir) {
    Simulator sim(dir, {"--seed", "5"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet", "--duration", "10"};
    Program nav("gpsins-nav", dir, o);
    ASSERT_TRUE(nav.process().wait(60000));
}

}  // namespace

// trajectory.csv opens with its header row and trajectory.json holds the
// origin and the columns' units: Python's csv and json modules read them
// with no options, and every row's ISO 8601 time is its seconds of the day.
TEST(TrajectoryFiles, AreReadPlainlyByCsvAndJsonParsers) {
    std::string output;
    ASSERT_EQ(shell("python3 -c ''", "/tmp", output), 0)
        << "python3 is missing (tools/install-deps tests installs it)";
    ScratchDir scratch;
    const std::string dir = scratch.path();
    ASSERT_NO_FATAL_FAILURE(run_navigator(dir));
    scratch.write("check.py",
                  "import csv, datetime, json\n"
                  "meta = json.load(open('trajectory.json'))\n"
                  "rows = list(csv.DictReader(open('trajectory.csv', newline='')))\n"
                  "assert list(rows[0].keys()) == list(meta['columns']), 'header and units'\n"
                  "assert set(meta['origin']) == {'latitude', 'longitude', 'altitude'}\n"
                  "for r in rows:\n"
                  "    t = datetime.datetime.fromisoformat(r['utc'].replace('Z', '+00:00'))\n"
                  "    assert t.utcoffset() == datetime.timedelta(0)\n"
                  "    day = t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6\n"
                  "    assert abs(day - float(r['utc_seconds'])) < 0.0005, r['utc']\n"
                  "    float(r['est_x']); float(r['var_vz'])\n"
                  "print(len(rows), meta['columns']['var_x'], meta['version'])\n");
    ASSERT_EQ(shell("cd '" + dir + "' && python3 check.py", dir, output), 0) << output;
    std::size_t rows = 0;
    for (const std::string& line : read_lines(dir + "/trajectory.csv")) rows += !line.empty();
    EXPECT_EQ(output, std::to_string(rows - 1) + " m^2 " + GPSINS_VERSION_TEXT + "\n");
    EXPECT_GT(rows, 5u);
}

TEST(Export, RealRunGivesValidGpxAndKmlOfTheFusedTrackAndTheFixes) {
    std::string output;
    ASSERT_EQ(shell("xmllint --version", "/tmp", output), 0)
        << "xmllint is missing (tools/install-deps tests installs libxml2-utils)";
    ScratchDir scratch;
    const std::string dir = scratch.path();
    ASSERT_NO_FATAL_FAILURE(run_navigator(dir));
    // The rows of the run: every cycle, and those with a fix.
    long cycles = 0, fixes = 0;
    std::string first_fix_lat, first_fix_lon;
    for (const std::string& line : read_lines(dir + "/trajectory.csv")) {
        if (line.rfind("cycle,", 0) == 0) continue;
        const std::vector<std::string> f = fields(line);
        ++cycles;
        if (f[3] != "0" && !f[6].empty()) {
            if (fixes++ == 0) first_fix_lat = f[6], first_fix_lon = f[7];
        }
    }
    ASSERT_GT(cycles, 5);
    ASSERT_GT(fixes, 2);

    ASSERT_EQ(export_run(dir, output), 0) << output;
    EXPECT_EQ(output, "gpsins-export: " + std::to_string(cycles) + " cycles, " +
                          std::to_string(fixes) + " fixes: " + dir + "/trajectory.gpx, " + dir +
                          "/trajectory.kml\n");

    const std::string gpx = dir + "/trajectory.gpx";
    EXPECT_EQ(shell("xmllint --noout --schema '" + kSchema + "' '" + gpx + "'", dir, output), 0)
        << output;
    const std::string trk = "//*[local-name()=\"trk\"]";
    const std::string pt = "//*[local-name()=\"trkpt\"]";
    EXPECT_EQ(xpath_count(gpx, "count(" + trk + ")", dir), 2);
    EXPECT_EQ(xpath_count(gpx, "count(" + trk + "[1]" + pt + ")", dir), cycles);
    EXPECT_EQ(xpath_count(gpx, "count(" + trk + "[2]" + pt + ")", dir), fixes);
    // Every point is dated, in UTC, with the run's date.
    EXPECT_EQ(xpath_count(gpx, "count(" + pt + "/*[local-name()=\"time\"])", dir), cycles + fixes);
    EXPECT_EQ(xpath_count(gpx,
                          "count(" + trk + "[2]" + pt + "[1][@lat=\"" + first_fix_lat +
                              "\" and @lon=\"" + first_fix_lon + "\"])",
                          dir),
              1)
        << first_fix_lat << " " << first_fix_lon;

    const std::string kml = dir + "/trajectory.kml";
    EXPECT_EQ(shell("xmllint --noout '" + kml + "'", dir, output), 0) << output;
    const std::string placemark = "//*[local-name()=\"Placemark\"]";
    EXPECT_EQ(xpath_count(kml, "count(" + placemark + ")", dir), 2);
    // A coordinate tuple "lon,lat,alt" per point: two commas each.
    const std::string tuples = "/*[local-name()=\"LineString\"]/*[local-name()=\"coordinates\"]";
    const std::string commas = "string-length(" + placemark + "[2]" + tuples +
                               ")-string-length(translate(" + placemark + "[2]" + tuples +
                               ",\",\",\"\"))";
    EXPECT_EQ(xpath_count(kml, commas, dir), 2 * fixes);
}

TEST(Export, FolderWithoutARunIsAnErrorThatSaysWhy) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    std::string output;
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir + "/trajectory.csv: cannot be read\n");

    scratch.write("trajectory.csv", "cycle,utc\n");
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir + "/trajectory.json: no origin\n");

    scratch.write(
        "trajectory.json",
        "{\n  \"origin\": {\"latitude\": 1.29, \"longitude\": 103.85, \"altitude\": 15.0}\n}\n");
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir + "/trajectory.csv: no column gps_utc_seconds\n");
    EXPECT_FALSE(scratch.exists("trajectory.gpx"));

    // A field that is not a number is named with its line, in the fused
    // columns and in a fix's.
    const std::string header =
        "utc,gps_utc_seconds,fix,satellites,latitude,longitude,altitude,est_x,est_y,est_z\n";
    const std::string row = "2024-05-01T04:07:31.250Z,14851,1,8,1.29,103.85,15.0,";
    scratch.write("trajectory.csv", header + row + "0.5,0.25,0\n" + row + "0.5,x,0\n");
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir + "/trajectory.csv:3: est_y is not a number\n");
    scratch.write("trajectory.csv",
                  header + "2024-05-01T04:07:31.250Z,14851,1,8,1.29,1e999,15.0,0,0,0\n");
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir + "/trajectory.csv:2: longitude is not a number\n");
    EXPECT_FALSE(scratch.exists("trajectory.gpx"));
}

// Numbers that no run can hold are refused where they are read, with the
// file, the line and the field: no point of the GPX (whose schema bounds
// latitude and longitude) is made of them, and none overflows on the way.
TEST(Export, NumbersOutOfRangeAreRefusedNamingTheField) {
    const std::string header =
        "utc,gps_utc_seconds,fix,satellites,latitude,longitude,altitude,est_x,est_y,est_z\n";
    const std::string origin =
        R"({"origin": {"latitude": 1.29, "longitude": 103.85, "altitude": 15.0}})";
    const std::string utc = "2024-05-01T04:07:31.250Z";
    const std::string fix = ",14851,1,8,1.29,103.85,15.0,";
    const struct {
        std::string origin;
        std::string row;
        std::string message;  // after the file's path
    } cases[] = {
        {R"({"origin": {"latitude": nan, "longitude": 103.85, "altitude": 15.0}})",
         utc + fix + "0,0,0", "trajectory.json: origin latitude is not a number"},
        {R"({"origin": {"latitude": 95, "longitude": 103.85, "altitude": 15.0}})",
         utc + fix + "0,0,0",
         "trajectory.json: origin latitude 95 is out of range (-90 to 90 degrees)"},
        {origin, utc + ",14851,1,8,95.0,103.85,15.0,0,0,0",
         "trajectory.csv:2: latitude 95 is out of range (-90 to 90 degrees)"},
        {origin, utc + ",14851,1,8,1" + std::string(299, '0') + ",103.85,15.0,0,0,0",
         "trajectory.csv:2: latitude 1e+299 is out of range (-90 to 90 degrees)"},
        {origin, utc + ",14851,1,8,1.29,-180.5,15.0,0,0,0",
         "trajectory.csv:2: longitude -180.5 is out of range (-180 to 180 degrees)"},
        {origin, utc + ",1e308,1,8,1.29,103.85,15.0,0,0,0",
         "trajectory.csv:2: gps_utc_seconds 1e+308 is out of range (0 to 86400 s)"},
        {origin, utc + ",14851,1,1e300,1.29,103.85,15.0,0,0,0",
         "trajectory.csv:2: satellites 1e+300 is out of range (a whole number from 0 to 99)"},
        {origin, utc + ",14851,1.5,8,1.29,103.85,15.0,0,0,0",
         "trajectory.csv:2: fix 1.5 is out of range (a whole number from 0 to 9)"},
        {origin, utc + fix + "1e7,0,0",
         "trajectory.csv:2: est_x puts the estimate at latitude 91.12148616, out of range (-90 "
         "to 90 degrees)"},
        {origin, utc + fix + "0,0,1e6",
         "trajectory.csv:2: est_z puts the estimate at altitude 1000015, out of range (-10000 "
         "to 100000 m)"},
        {origin, "2024-13-01T04:07:31.250Z" + fix + "0,0,0",
         "trajectory.csv:2: utc 2024-13-01T04:07:31.250Z is not a UTC time"},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        const std::string dir = scratch.path();
        scratch.write("trajectory.json", c.origin + "\n");
        scratch.write("trajectory.csv", header + c.row + "\n");
        std::string output;
        EXPECT_EQ(export_run(dir, output), 1) << c.message;
        EXPECT_EQ(output, "gpsins-export: " + dir + "/" + c.message + "\n");
        EXPECT_FALSE(scratch.exists("trajectory.gpx")) << c.message;
    }
}

// A symbolic link planted in the run's folder under an output's name is not
// followed: the export fails, naming the file, and the file it points to
// stays as it was.
TEST(Export, ASymbolicLinkForAnOutputIsNotFollowed) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    scratch.write("trajectory.json",
                  R"({"origin": {"latitude": 1.29, "longitude": 103.85, "altitude": 15.0}})");
    scratch.write("trajectory.csv",
                  "utc,gps_utc_seconds,fix,satellites,latitude,longitude,altitude,est_x,est_y,"
                  "est_z\n2024-05-01T04:07:31.250Z,14851,1,8,1.29,103.85,15.0,0,0,0\n");
    scratch.write("victim.txt", "precious\n");
    std::filesystem::create_symlink(dir + "/victim.txt", dir + "/trajectory.gpx");
    std::string output;
    EXPECT_EQ(export_run(dir, output), 1);
    EXPECT_EQ(output,
              "gpsins-export: " + dir + "/trajectory.gpx cannot be written (a symbolic link)\n");
    EXPECT_EQ(scratch.read("victim.txt"), "precious\n");
}
