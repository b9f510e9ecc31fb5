// The integrated navigator against the simulated instruments: gpsins-sim and
// gpsins-nav as child processes for a short drive, the trajectory against
// the simulator's truth, the replay of the run's logs, and the instruments'
// failures that must not stop the cycle.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pinned_clock.h"
#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::Process;
using testing_support::program_path;
using testing_support::read_lines;
using testing_support::read_text;
using testing_support::ScratchDir;
using testing_support::Simulator;

// The horizontal errors of the 30 s drive below, measured with this navigator
// and simulator: GPS fixes 0.17 m RMS, dead reckoning 0.17 m, estimate 0.34 m,
// every cycle with a fix. The bounds leave room for a cycle or two without a
// fix on a loaded machine (a dead-reckoned step while accelerating costs a
// few metres, for good).
constexpr double kGpsRmsBound = 2.0;
constexpr double kEstimateRmsBound = 5.0;

// One row of trajectory.csv, the fields as text.
using Row = std::vector<std::string>;

std::vector<Row> trajectory(const std::string& path) {
    std::vector<Row> rows;
    for (const std::string& line : read_lines(path)) {
        if (line.empty() || line[0] == '#' || line.rfind("cycle,", 0) == 0) continue;
        Row row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(field);
        if (!line.empty() && line.back() == ',') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

// Column numbers of trajectory.csv.
enum Column { kCycle = 0, kUtcSeconds = 2, kFix = 3, kLatitude = 6, kX = 9, kY = 10 };

double number(const Row& row, Column c) {
    return std::atof(row.at(c).c_str());
}

// One figure of tools/trajectory-errors.awk's summary ("filter estimate  12
// horizontal RMS  3.10 m ..."): the RMS, -1 when the line is missing.
double rms_of(const std::string& summary, const std::string& title) {
    const std::size_t at = summary.find(title);
    if (at == std::string::npos) return -1;
    int count = 0;
    double rms = -1;
    std::sscanf(summary.c_str() + at + title.size(), "%d horizontal RMS %lf", &count, &rms);
    return count > 0 ? rms : -1;
}

// gpsins-sim with the given options and gpsins-nav --quiet against it for a
// number of seconds, in a scratch directory; then the replay of its logs.
class NavDrive : public ::testing::Test {
protected:
    void drive(const std::vector<std::string>& sim_options, int seconds) {
        // The noise-free instruments: the bounds are those of the fusion alone.
        std::vector<std::string> options = {"--truth", dir.path() + "/truth.csv", "--ideal"};
        options.insert(options.end(), sim_options.begin(), sim_options.end());
        Simulator sim(dir.path(), options);
        ASSERT_TRUE(sim.ready()) << read_text(dir.path() + "/sim.out");
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--quiet", "--duration", std::to_string(seconds)};
        o.env = sim.env();
        o.cwd = dir.path();
        o.stdout_path = dir.path() + "/nav.out";
        Process nav(o);
        ASSERT_TRUE(nav.started());
        // Start-up and the last cycle come on top of the duration.
        ASSERT_TRUE(nav.wait((seconds + 40) * 1000)) << read_text(o.stdout_path);
        EXPECT_TRUE(WIFEXITED(nav.status()) && WEXITSTATUS(nav.status()) == 0);
        sim.stop();
        out = read_text(o.stdout_path);
        rows = trajectory(dir.path() + "/trajectory.csv");
    }

    // The rows of the replay of the run's logs.
    std::vector<Row> replay() {
        const std::string command = "'" + program_path("gpsins-replay") + "' '" + dir.path() +
                                    "' >'" + dir.path() + "/replay.out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_text(dir.path() + "/replay.out");
        return trajectory(dir.path() + "/replay/trajectory.csv");
    }

    std::string errors(const std::string& truth = "truth.csv",
                       const std::string& trajectory = "trajectory.csv") {
        const std::string command = "awk -f '" GPSINS_SOURCE_DIR "/tools/trajectory-errors.awk' " +
                                    std::string("-v summary=1 '") + dir.path() + "/" + truth +
                                    "' '" + dir.path() + "/" + trajectory + "' >'" + dir.path() +
                                    "/errors.txt'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_text(dir.path() + "/errors.txt");
    }

    // The longest time between two cycles, in seconds (a time of day: a
    // cycle after midnight follows one before it).
    double longest_gap() const {
        double gap = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const double step = number(rows[i], kUtcSeconds) - number(rows[i - 1], kUtcSeconds);
            gap = std::max(gap, step < -43200 ? step + 86400 : step);
        }
        return gap;
    }

    std::size_t fixes() const {
        std::size_t n = 0;
        for (const Row& r : rows) n += r.at(kFix) == "1";
        return n;
    }

    ScratchDir dir;
    std::string out;
    std::vector<Row> rows;
};

// A short drive from rest northwards: the cycles come with fixes, the track
// follows the truth, the run ends with its summary, and the replay of its
// logs gives every row again.
TEST_F(NavDrive, ShortDriveFollowsTheTruthAndItsReplayGivesEveryRowAgain) {
    ASSERT_NO_FATAL_FAILURE(drive({}, 30));
    ASSERT_GE(rows.size(), 6u) << out;  // one every 1.8 s or 3.2 s (one or two GPS reads)
    EXPECT_GE(fixes(), rows.size() * 2 / 3) << out;
    EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " cycles"), std::string::npos)
        << out;
    const double north = number(rows.back(), kX);
    EXPECT_GT(north, 100.0);  // 12 m/s northwards after the first 25 s

    const std::string figures = errors();
    EXPECT_GT(rms_of(figures, "GPS fixes"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "GPS fixes"), kGpsRmsBound) << figures;
    EXPECT_LT(rms_of(figures, "dead reckoning"), kEstimateRmsBound) << figures;
    EXPECT_LT(rms_of(figures, "filter estimate"), kEstimateRmsBound) << figures;

    const std::vector<Row> again = replay();
    ASSERT_EQ(again.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i], rows[i]) << "row " << i;
}

// A run's truth.csv and trajectory.csv again, every time of day in them
// moved by `shift` seconds within the day: the same run as if it had been
// made at another time. The columns are found by their names.
void restamp(const std::string& from, const std::string& to, int shift) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || names.empty()) {
            if (!line.empty() && line[0] != '#') {
                std::stringstream header(line);
                for (std::string name; std::getline(header, name, ',');) names.push_back(name);
            }
            out << line << "\n";
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        if (line.back() == ',') fields.push_back("");
        for (std::size_t k = 0; k < fields.size() && k < names.size(); ++k) {
            const std::string& name = names[k];
            std::string& f = fields[k];
            if (f.empty()) continue;
            char text[96];
            if (name == "utc" && f.find('T') != std::string::npos) {
                // ISO 8601 UTC: the date moves with the time.
                std::tm t = {};
                int ms = 0;
                std::sscanf(f.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                            &t.tm_hour, &t.tm_min, &t.tm_sec, &ms);
                t.tm_year -= 1900;
                t.tm_mon -= 1;
                const std::time_t moved = timegm(&t) + shift;
                std::tm m = {};
                gmtime_r(&moved, &m);
                std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                              m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min,
                              m.tm_sec, ms);
                f = text;
            } else if (name == "utc" || name == "utc_seconds") {
                const double t = std::fmod(std::atof(f.c_str()) + shift + 86400.0, 86400.0);
                std::snprintf(text, sizeof text, "%.3f", t);
                f = text;
            } else if (name == "gps_utc_seconds") {
                f = std::to_string(((std::atoi(f.c_str()) + shift) % 86400 + 86400) % 86400);
            }
        }
        for (std::size_t k = 0; k < fields.size(); ++k) out << (k ? "," : "") << fields[k];
        out << "\n";
    }
}

// The same drive across each of the day's turning points: noon, 16:00 UTC
// (local midnight, and the clock rule's local hour 24) and the UTC
// midnight, besides one just after midnight and one at 10:00. The run, its
// figures against the truth and its replay must come out as at any other
// time, and its figures must be those of the same run restamped to 10:00.
struct ClockCase {
    const char* name;
    int start_of_day;  // UTC seconds of the day at which the simulator starts
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class NavClock : public NavDrive, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(NavClock, ARunAcrossTheDaysTurningPointsKeepsItsFiguresAndItsReplay) {
    if (!testing_support::clock_can_be_pinned()) GTEST_SKIP() << "libfaketime is not installed";
    ASSERT_TRUE(testing_support::pin_start_of_day(GetParam().start_of_day));
    ASSERT_NO_FATAL_FAILURE(drive({}, 20));
    ASSERT_GE(rows.size(), 6u) << out;
    EXPECT_GE(fixes(), rows.size() / 2) << out;

    const std::string figures = errors();
    EXPECT_GT(rms_of(figures, "GPS fixes"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "GPS fixes"), kGpsRmsBound) << figures;
    EXPECT_GT(rms_of(figures, "filter estimate"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "filter estimate"), kEstimateRmsBound) << figures;

    const int to_ten = testing_support::kDefaultStartOfDay - GetParam().start_of_day;
    restamp(dir.path() + "/truth.csv", dir.path() + "/truth-10.csv", to_ten);
    restamp(dir.path() + "/trajectory.csv", dir.path() + "/trajectory-10.csv", to_ten);
    std::filesystem::copy_file(dir.path() + "/trajectory.json", dir.path() + "/trajectory-10.json");
    EXPECT_EQ(errors("truth-10.csv", "trajectory-10.csv"), figures);

    EXPECT_LT(longest_gap(), 8.0) << out;
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavClock,
                         ::testing::Values(ClockCase{"TenOClock", 10 * 3600 - 10},
                                           ClockCase{"JustAfterMidnight", 5},
                                           ClockCase{"Noon", 12 * 3600 - 10},
                                           ClockCase{"LocalMidnight", 16 * 3600 - 10},
                                           ClockCase{"UtcMidnight", 24 * 3600 - 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GPS outage: the cycle goes on without fixes on dead reckoning, and the
// fixes are used again when they come back.
TEST_F(NavDrive, GpsOutageKeepsTheCycleGoingOnDeadReckoning) {
    ASSERT_NO_FATAL_FAILURE(drive({"--gps-outage", "15,12"}, 35));
    std::size_t outage_rows = 0, fixes_after = 0;
    double outage_start = -1, outage_end = -1;
    for (const Row& r : rows) {
        if (r.at(kFix) == "0" && r.at(kLatitude).empty()) {
            ++outage_rows;
            if (outage_start < 0) outage_start = number(r, kX);
            outage_end = number(r, kX);
        } else if (outage_rows > 0 && r.at(kFix) == "1") {
            ++fixes_after;
        }
    }
    EXPECT_GE(outage_rows, 2u) << out;
    EXPECT_GT(outage_end - outage_start, 20.0) << out;  // moving north at up to 12 m/s
    EXPECT_GE(fixes_after, 2u) << out;
    // One read of 500 bytes without a fix takes 2.6 s; ten in a row took 15 s.
    EXPECT_LT(longest_gap(), 8.0) << out;
    // Measured 7 to 9 m RMS from the dead-reckoned outage; the first fix after
    // it counting the outage's distance again would give about 100 m.
    const std::string figures = errors();
    EXPECT_LT(rms_of(figures, "filter estimate"), 25.0) << figures;
    EXPECT_EQ(replay(), rows);
}

// Instruments that fail: the navigator goes on with the others; an inertial
// unit without a valid packet leaves the last sample in use, and says so.
struct FaultCase {
    const char* name;
    std::vector<std::string> sim_options;
    bool ins_stale;      // cycles go on with an earlier inertial sample
    bool accl_silent;    // no cycle has an accelerometer reading
    double longest_gap;  // s between two cycles at most
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class NavFault : public NavDrive, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NavFault, TheOtherInstrumentsKeepTheCycleGoing) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(drive(c.sim_options, 30));
    ASSERT_GE(rows.size(), 4u) << out;
    EXPECT_GE(fixes(), rows.size() / 2) << out;
    EXPECT_LT(longest_gap(), c.longest_gap) << out;
    EXPECT_EQ(out.find("(earlier inertial sample)") != std::string::npos, c.ins_stale) << out;
    const std::string no_readings =
        std::to_string(rows.size()) + " cycles without an accelerometer reading";
    EXPECT_EQ(out.find(no_readings) != std::string::npos, c.accl_silent) << out;
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavFault,
    ::testing::Values(
        // Each cycle's one attempt waits the packet's read time-out (4.8 s).
        FaultCase{"SilentInertialUnit", {"--ins-silent"}, true, false, 12.0},
        FaultCase{"CorruptedInertialPackets", {"--ins-corrupt", "1"}, true, false, 8.0},
        // The line vanishes after 12 s: failed reads, then a back-off.
        FaultCase{"InertialLineDropped", {"--ins-drop", "12"}, true, false, 12.0},
        // Nothing waits from the module: no reading, no read time-out (5.8 s).
        FaultCase{"SilentAccelerometer", {"--accl-silent"}, false, true, 8.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed): the cycle under way is
// finished and written, and the summary is printed.
class NavStopSignal : public NavDrive, public ::testing::WithParamInterface<int> {};

TEST_P(NavStopSignal, FinishesTheCycleAndPrintsTheSummary) {
    Simulator sim(dir.path(), {});
    ASSERT_TRUE(sim.ready());
    Process::Options o;
    o.argv = {program_path("gpsins-nav"), "--quiet"};
    o.env = sim.env();
    o.cwd = dir.path();
    o.stdout_path = dir.path() + "/nav.out";
    Process nav(o);
    ASSERT_TRUE(testing_support::eventually(
        40000, [&] { return trajectory(dir.path() + "/trajectory.csv").size() >= 3; }));
    nav.signal(GetParam());
    ASSERT_TRUE(nav.wait(15000));
    EXPECT_TRUE(WIFEXITED(nav.status()) && WEXITSTATUS(nav.status()) == 0);
    out = read_text(o.stdout_path);
    rows = trajectory(dir.path() + "/trajectory.csv");
    EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " cycles"), std::string::npos)
        << out;
    const std::vector<std::string> events = read_lines(dir.path() + "/nav_cycles.txt");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("cycle " + rows.back().at(kCycle) + " ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, NavStopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGHUP ? "Sighup" : "Sigterm");
                         });

}  // namespace
