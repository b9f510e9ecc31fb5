// gpsins-export on a real run's folder: the GPX must be valid GPX 1.1 and the
// KML well-formed, each with the run's fused track and its GPS fixes, the
// KML's timed track in its namespaces; the .pos must read back in a GNSS
// tool (rtklib's pos2kml) as the run's points at their UTC times.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gps_sentences.h"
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

int export_run(const std::string& dir, std::string& output, const std::string& options = "") {
    return shell("'" + program_path("gpsins-export") + "' '" + dir + "'" + options, dir, output);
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

// The whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
        const std::size_t end = line.find(' ', at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// The rows of a .pos file (its lines after the '%' header), as words.
std::vector<std::vector<std::string>> pos_rows(const std::string& file) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : read_lines(file)) {
        if (!line.empty() && line[0] != '%') rows.push_back(words(line));
    }
    return rows;
}

// The text between `open` and `close` in a line that has both; "" otherwise.
std::string between(const std::string& line, const std::string& open, const std::string& close) {
    const std::size_t begin = line.find(open);
    if (begin == std::string::npos) return "";
    const std::size_t end = line.find(close, begin + open.size());
    return end == std::string::npos ? ""
                                    : line.substr(begin + open.size(), end - begin - open.size());
}

// gpsins-nav for 10 s against the simulator, in `dir`.
void run_navigator(const std::string& dir, const std::vector<std::string>& sim_options = {}) {
    std::vector<std::string> options = {"--seed", "5"};
    options.insert(options.end(), sim_options.begin(), sim_options.end());
    Simulator sim(dir, options);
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
    std::string first_fix_lat, first_fix_lon, first_utc, last_utc;
    for (const std::string& line : read_lines(dir + "/trajectory.csv")) {
        if (line.rfind("cycle,", 0) == 0) continue;
        const std::vector<std::string> f = fields(line);
        if (cycles++ == 0) first_utc = f[1];
        last_utc = f[1];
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
    EXPECT_EQ(xpath_count(kml, "count(" + placemark + ")", dir), 3);
    // A coordinate tuple "lon,lat,alt" per point: two commas each.
    const std::string tuples = "/*[local-name()=\"LineString\"]/*[local-name()=\"coordinates\"]";
    const std::string commas = "string-length(" + placemark + "[2]" + tuples +
                               ")-string-length(translate(" + placemark + "[2]" + tuples +
                               ",\",\",\"\"))";
    EXPECT_EQ(xpath_count(kml, commas, dir), 2 * fixes);

    // The fused track in time: a gx:Track (Google's extension namespace) in
    // the KML's, with a <when> of the KML namespace and a gx:coord per cycle,
    // from the first cycle's time to the last's.
    const std::string kml_ns = "namespace-uri()=\"http://www.opengis.net/kml/2.2\"";
    const std::string gx_ns = "namespace-uri()=\"http://www.google.com/kml/ext/2.2\"";
    EXPECT_EQ(xpath_count(kml, "count(/*[local-name()=\"kml\" and " + kml_ns + "])", dir), 1);
    const std::string track = placemark + "/*[local-name()=\"Track\" and " + gx_ns + "]";
    EXPECT_EQ(xpath_count(kml, "count(" + track + ")", dir), 1);
    EXPECT_EQ(
        xpath_count(kml, "count(" + track + "/*[local-name()=\"when\" and " + kml_ns + "])", dir),
        cycles);
    EXPECT_EQ(
        xpath_count(kml, "count(" + track + "/*[local-name()=\"coord\" and " + gx_ns + "])", dir),
        cycles);
    for (const auto& [at, utc] : {std::pair{"1", first_utc}, std::pair{"last()", last_utc}}) {
        EXPECT_EQ(
            xpath_count(
                kml, "count(" + track + "/*[local-name()=\"when\"][" + at + "][.=\"" + utc + "\"])",
                dir),
            1)
            << utc;
    }
}

// The .pos of a run, read back by rtklib's pos2kml: a point per cycle at the
// cycle's UTC time (pos2kml told to write UTC finds it only when the header
// names the times UTC), at the fused track's place and ellipsoidal height
// (the simulated receiver's geoid separation is 10 m), single-fix points
// where the cycle used a fix and dead reckoning in the GPS outage.
TEST(ExportPos, RealRunReadsBackInRtklibAsTheRunsPointsAtTheirTimes) {
    std::string output;
    if (shell("command -v pos2kml", "/tmp", output) != 0) {
        GTEST_SKIP() << "pos2kml is missing (tools/install-deps tests installs rtklib)";
    }
    ScratchDir scratch;
    const std::string dir = scratch.path();
    ASSERT_NO_FATAL_FAILURE(run_navigator(dir, {"--gps-outage", "4,5"}));
    ASSERT_EQ(export_run(dir, output, " --pos"), 0) << output;
    EXPECT_NE(output.find(dir + "/trajectory.pos\n"), std::string::npos) << output;

    struct Cycle {
        std::string utc;
        bool fix;
        double lat, lon, ele;  // the GPX's fused point
    };
    std::vector<Cycle> cycles;
    for (const std::string& line : read_lines(dir + "/trajectory.csv")) {
        if (line.rfind("cycle,", 0) == 0 || line.empty()) continue;
        const std::vector<std::string> f = fields(line);
        cycles.push_back({f[1], f[3] != "0", 0, 0, 0});
    }
    std::size_t point = 0;
    for (const std::string& line : read_lines(dir + "/trajectory.gpx")) {
        if (line.find("<trkpt ") == std::string::npos || point >= cycles.size()) continue;
        Cycle& c = cycles[point++];
        c.lat = std::atof(between(line, "lat=\"", "\"").c_str());
        c.lon = std::atof(between(line, "lon=\"", "\"").c_str());
        c.ele = std::atof(between(line, "<ele>", "</ele>").c_str());
    }
    // A 10 s run starts its rows after the first fix (3 s) and start-up: on
    // a loaded machine about 50 of them, 30 at the least.
    ASSERT_GE(cycles.size(), 30u);
    ASSERT_EQ(point, cycles.size());

    const std::string kml = dir + "/rtklib.kml";
    ASSERT_EQ(shell("pos2kml -tu -a -o '" + kml + "' '" + dir + "/trajectory.pos'", dir, output), 0)
        << output;
    // pos2kml's points: a style per quality (P3 single, P0 none), a time,
    // "lon, lat,height" on one line.
    struct Point {
        std::string style, when;
        double lon = 0, lat = 0, height = 0;
    };
    std::vector<Point> points;
    for (const std::string& line : read_lines(kml)) {
        if (line.find("<styleUrl>") != std::string::npos) points.emplace_back();
        if (points.empty()) continue;
        Point& p = points.back();
        if (p.style.empty()) p.style = between(line, "<styleUrl>#", "</styleUrl>");
        if (p.when.empty()) p.when = between(line, "<when>", "</when>");
        const std::string place = between(line, "<coordinates>", "</coordinates>");
        if (!place.empty()) {
            ASSERT_EQ(std::sscanf(place.c_str(), "%lf, %lf,%lf", &p.lon, &p.lat, &p.height), 3)
                << line;
        }
    }
    ASSERT_EQ(points.size(), cycles.size());
    long dead_reckoning = 0;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const Cycle& c = cycles[i];
        const Point& p = points[i];
        // "2027-01-01T10:00:03.100Z" as pos2kml writes it, to 0.01 s.
        EXPECT_EQ(p.when, c.utc.substr(0, c.utc.size() - 2) + "Z") << i;
        EXPECT_NEAR(p.lat, c.lat, 1e-7) << i;
        EXPECT_NEAR(p.lon, c.lon, 1e-7) << i;
        EXPECT_NEAR(p.height, c.ele + 10.0, 0.006) << i;
        if (c.fix) {
            EXPECT_EQ(p.style, "P3") << c.utc;
        }
        dead_reckoning += p.style == "P0";
    }
    EXPECT_GT(dead_reckoning, 10);
}

// Each row's quality, satellites and height are those of the fix in use: the
// GGA's qualities as the format's, the geoid separation of that fix's second
// in gps_log.txt (the last one known for a second without), and dead
// reckoning (0) before the first fix and more than 3 s after the last.
TEST(ExportPos, QualitySatellitesAndHeightFollowTheFixInUse) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    scratch.write("trajectory.json",
                  R"({"origin": {"latitude": 1.29, "longitude": 103.85, "altitude": 15.0}})"
                  "\n");
    scratch.write("gps_log.txt",
                  gps_test::nmea("GPGGA,040729.00,,,,,0,00,99.99,,M,,M,,") +
                      gps_test::nmea("GPGGA,040731.00,0117.4000,N,10351.0000,E,4,12,0.8,15.0,M,"
                                     "10.0,M,,") +
                      gps_test::nmea("GPVTG,004.3,T,,M,0.2,N,0.4,K,A") +
                      gps_test::nmea("GPGGA,040735.00,0117.4000,N,10351.0000,E,6,08,0.8,15.0,M,"
                                     "-13.9,M,,"));
    const struct {
        const char* second;  // of 04:07
        int fix, satellites;
        const char* quality;  // the .pos's Q and ns
        const char* ns;
        const char* height;
    } rows[] = {
        {"30.000", 0, 0, "0", "0", "25.0000"},    // no fix yet: the log's first separation
        {"31.000", 4, 12, "1", "12", "25.0000"},  // RTK fixed
        {"32.000", 5, 11, "2", "11", "25.0000"},  // float
        {"33.000", 2, 10, "4", "10", "25.0000"},  // differential
        {"34.000", 9, 9, "4", "9", "25.0000"},    // SBAS
        {"35.000", 6, 8, "0", "0", "1.1000"},     // the receiver's own dead reckoning
        {"36.000", 1, 7, "5", "7", "1.1000"},     // single
        {"39.000", 0, 0, "5", "7", "1.1000"},     // 3 s after the fix: still in use
        {"39.100", 0, 0, "0", "0", "1.1000"},     // past 3 s: dead reckoning
    };
    std::string csv =
        "utc,gps_utc_seconds,fix,satellites,latitude,longitude,altitude,est_x,est_y,est_z,"
        "var_x,var_y,var_z\n";
    for (const auto& r : rows) {
        csv += std::string("2024-05-01T04:07:") + r.second + "Z,";
        if (r.fix) {
            csv += std::to_string(14820 + std::atoi(r.second)) + "," + std::to_string(r.fix) + "," +
                   std::to_string(r.satellites) + ",1.29,103.85,15.0,";
        } else {
            csv += ",0,0,,,,";
        }
        csv += "0,0,0,4,9,16\n";
    }
    scratch.write("trajectory.csv", csv);
    std::string output;
    ASSERT_EQ(export_run(dir, output, " --pos"), 0) << output;
    const std::string pos = dir + "/trajectory.pos";
    const std::string header = scratch.read("trajectory.pos");
    EXPECT_NE(header.find("% (lat/lon/height=WGS84/ellipsoidal,"), std::string::npos) << header;
    EXPECT_NE(header.find("%  UTC "), std::string::npos) << header;
    EXPECT_EQ(header.find("GPST"), std::string::npos) << header;
    std::vector<std::vector<std::string>> got = pos_rows(pos);
    ASSERT_EQ(got.size(), std::size(rows));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& r = rows[i];
        ASSERT_EQ(got[i].size(), 15u) << i;
        EXPECT_EQ(got[i][0] + " " + got[i][1], std::string("2024/05/01 04:07:") + r.second);
        EXPECT_EQ(got[i][2] + " " + got[i][3], "1.290000000 103.850000000") << r.second;
        EXPECT_EQ(got[i][4], r.height) << r.second;
        EXPECT_EQ(got[i][5] + " " + got[i][6], std::string(r.quality) + " " + r.ns) << r.second;
        EXPECT_EQ(got[i][7] + " " + got[i][8] + " " + got[i][9], "2.0000 3.0000 4.0000");
    }

    // Without gps_log.txt the heights are the altitudes, and the header says so.
    ASSERT_EQ(std::remove((dir + "/gps_log.txt").c_str()), 0);
    ASSERT_EQ(export_run(dir, output, " --pos"), 0) << output;
    EXPECT_NE(scratch.read("trajectory.pos").find("height=WGS84/geodetic"), std::string::npos);
    got = pos_rows(pos);
    ASSERT_EQ(got.size(), std::size(rows));
    EXPECT_EQ(got[0][4], "15.0000");

    // A variance below zero is damage, named with its line.
    std::string damaged = csv;
    damaged.replace(damaged.find(",4,9,16"), 7, ",-4,9,16");
    scratch.write("trajectory.csv", damaged);
    EXPECT_EQ(export_run(dir, output, " --pos"), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir +
                          "/trajectory.csv:2: var_x -4 is out of range (0 to 4e+14 m^2)\n");

    // Without the variances there are no sigmas to write.
    scratch.write("trajectory.csv", csv.substr(0, csv.find(",var_x")) + csv.substr(csv.find('\n')));
    EXPECT_EQ(export_run(dir, output, " --pos"), 1);
    EXPECT_EQ(output, "gpsins-export: " + dir +
                          "/trajectory.csv: no column var_x, var_y or var_z for --pos\n");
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
