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
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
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

// The horizontal errors of the 30 s drive below at each row's own time,
// measured with this navigator and the ideal simulated instruments: GPS fixes
// 0.17 m RMS (the record's single precision), dead reckoning and estimate
// 0.1-0.2 m (the double-precision fixes carried by every packet). The bounds
// leave room for fixes missed on a loaded machine.
constexpr double kGpsRmsBound = 2.0;
constexpr double kDeadReckoningRmsBound = 1.0;
constexpr double kEstimateRmsBound = 1.5;
// Inertial packets dead-reckoned a second: about 110 measured (one a cycle,
// one a second, before).
constexpr double kPacketsPerSecond = 40.0;
// Filter steps come at each fix, and without one 1.5 s after the last fix,
// then every second; the bound leaves half a second for a loaded machine.
constexpr double kLongestStepGap = 2.0;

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
enum Column {
    kCycle = 0,
    kUtcSeconds = 2,
    kFix = 3,
    kLatitude = 6,
    kX = 9,
    kY = 10,
    kVarX = 21,
};

double number(const Row& row, Column c) {
    return std::atof(row.at(c).c_str());
}

// tools/trajectory-errors.awk with the truth reader it builds on; the files
// and options follow.
const char* const kTrajectoryErrors =
    "awk -f '" GPSINS_SOURCE_DIR "/tools/truth.awk' -f '" GPSINS_SOURCE_DIR
    "/tools/trajectory-errors.awk' ";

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

// gpsins-sim with the given options and gpsins-nav against it for a number
// of seconds, in a scratch directory of its own; then the replay of its logs.
class DriveRun {
public:
    // Starts the simulator and the navigator. gpsins-nav runs --quiet unless
    // `console`, where the links' own messages are kept too (and what the
    // simulator damaged is checked never to have been taken).
    void start(const std::vector<std::string>& sim_options, int seconds, bool console = false) {
        // The noise-free instruments: the bounds are those of the fusion alone.
        std::vector<std::string> options = {"--truth", dir.path() + "/truth.csv", "--ideal"};
        options.insert(options.end(), sim_options.begin(), sim_options.end());
        sim_ = std::make_unique<Simulator>(dir.path(), options);
        ASSERT_TRUE(sim_->ready()) << read_text(dir.path() + "/sim.out");
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--duration", std::to_string(seconds)};
        if (!console) o.argv.push_back("--quiet");
        o.env = sim_->env();
        o.cwd = dir.path();
        o.stdout_path = dir.path() + "/nav.out";
        nav_ = std::make_unique<Process>(o);
        ASSERT_TRUE(nav_->started());
        seconds_ = seconds;
        console_ = console;
    }

    const Process& nav() const { return *nav_; }

    // Waits for the navigator's end, then reads what it wrote.
    void finish() {
        // Start-up and the last cycle come on top of the duration.
        const std::string console_path = dir.path() + "/nav.out";
        ASSERT_TRUE(nav_->wait((seconds_ + 40) * 1000)) << read_text(console_path);
        EXPECT_TRUE(WIFEXITED(nav_->status()) && WEXITSTATUS(nav_->status()) == 0);
        sim_->stop();
        if (console_) testing_support::expect_nothing_damaged_taken(*sim_, dir.path());
        out = read_text(console_path);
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
        const std::string command = std::string(kTrajectoryErrors) + "-v summary=1 '" + dir.path() +
                                    "/" + truth + "' '" + dir.path() + "/" + trajectory + "' >'" +
                                    dir.path() + "/errors.txt'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_text(dir.path() + "/errors.txt");
    }

    // Per row of tools/trajectory-errors.awk: the estimate's horizontal
    // error at the row's own time (m).
    std::vector<double> row_errors() {
        const std::string command = std::string(kTrajectoryErrors) + "'" + dir.path() +
                                    "/truth.csv' '" + dir.path() + "/trajectory.csv' >'" +
                                    dir.path() + "/row_errors.txt'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<double> errors;
        for (const std::string& line : read_lines(dir.path() + "/row_errors.txt")) {
            std::stringstream fields(line);
            std::string field;
            for (int k = 0; k < 6 && std::getline(fields, field, ','); ++k) {
            }
            errors.push_back(field.empty() ? -1 : std::atof(field.c_str()));
        }
        return errors;
    }

    // The filter steps' clock readings in nav_cycles.txt, s of the day.
    std::vector<double> step_times() const {
        std::vector<double> times;
        for (const std::string& line : read_lines(dir.path() + "/nav_cycles.txt")) {
            int n, year, month, day, hour, minute, second, ms;
            if (std::sscanf(line.c_str(), "cycle %d %d %d %d %d %d %d %d", &n, &year, &month, &day,
                            &hour, &minute, &second, &ms) == 8) {
                times.push_back(hour * 3600.0 + minute * 60 + second + ms / 1000.0);
            }
        }
        return times;
    }

    // The longest time between two filter steps, in seconds (times of day: a
    // step after midnight follows one before it).
    double longest_gap() const {
        const std::vector<double> t = step_times();
        double gap = 0;
        for (std::size_t i = 1; i < t.size(); ++i) {
            const double step = t[i] - t[i - 1];
            gap = std::max(gap, step < -43200 ? step + 86400 : step);
        }
        return gap;
    }

    // Rows with a fix applied since the row before.
    std::size_t fixes() const {
        std::size_t n = 0;
        for (const Row& r : rows) n += r.at(kFix) == "1";
        return n;
    }

    // A figure of the summary line: the number before `what`.
    long summary_count(const std::string& what) const {
        const std::size_t at = out.find(what);
        if (at == std::string::npos) return -1;
        std::size_t begin = out.rfind(' ', at - 2);
        return std::atol(out.c_str() + (begin == std::string::npos ? 0 : begin + 1));
    }

    ScratchDir dir;
    std::string out;
    std::vector<Row> rows;

private:
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<Process> nav_;
    int seconds_ = 0;
    bool console_ = false;
};

// One drive a test: `during` is called while the navigator runs.
class NavDrive : public ::testing::Test, protected DriveRun {
protected:
    void drive(const std::vector<std::string>& sim_options, int seconds, bool console = false,
               const std::function<void(const Process&)>& during = {}) {
        ASSERT_NO_FATAL_FAILURE(start(sim_options, seconds, console));
        if (during) during(nav());
        ASSERT_NO_FATAL_FAILURE(finish());
    }
};

// A short drive from rest northwards: rows ten a second, each at its own time
// of validity, a fix applied every second, every inertial packet
// dead-reckoned, the track on the truth at each row's time, the run ended with
// its summary, and the replay of its logs gives every row again.
TEST_F(NavDrive, ShortDriveFollowsTheTruthAndItsReplayGivesEveryRowAgain) {
    ASSERT_NO_FATAL_FAILURE(drive({}, 30));
    ASSERT_GE(rows.size(), 150u) << out;  // the filter starts after the first fix (3 s)
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_NEAR(number(rows[i], kUtcSeconds) - number(rows[i - 1], kUtcSeconds), 0.1, 1e-6)
            << "row " << i;
    }
    EXPECT_GE(fixes(), rows.size() / 10 * 2 / 3) << out;
    EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " rows"), std::string::npos)
        << out;
    const long used = summary_count(" used,");
    EXPECT_GE(used, kPacketsPerSecond * rows.size() / 10) << out;
    EXPECT_GE(used, summary_count(" inertial packets received") * 95 / 100) << out;
    const double north = number(rows.back(), kX);
    EXPECT_GT(north, 100.0);  // 12 m/s northwards after the first 25 s

    const std::string figures = errors();
    EXPECT_GT(rms_of(figures, "GPS fixes"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "GPS fixes"), kGpsRmsBound) << figures;
    EXPECT_LT(rms_of(figures, "dead reckoning"), kDeadReckoningRmsBound) << figures;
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
    ASSERT_GE(rows.size(), 60u) << out;
    EXPECT_GE(fixes(), rows.size() / 10 / 2) << out;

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

    EXPECT_LT(longest_gap(), kLongestStepGap) << out;
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavClock,
                         ::testing::Values(ClockCase{"TenOClock", 10 * 3600 - 10},
                                           ClockCase{"JustAfterMidnight", 5},
                                           ClockCase{"Noon", 12 * 3600 - 10},
                                           ClockCase{"LocalMidnight", 16 * 3600 - 10},
                                           ClockCase{"UtcMidnight", 24 * 3600 - 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GPS outage while the vehicle speeds up: the rows go on by dead reckoning,
// the reported variance grows through the outage and falls at the first fix
// after it, and that fix ends the outage's error.
TEST_F(NavDrive, GpsOutageIsDeadReckonedAndTheFirstFixAfterItEndsItsError) {
    ASSERT_NO_FATAL_FAILURE(drive({"--gps-outage", "15,12"}, 35));
    // The outage: the longest stretch of rows between two fixes.
    std::size_t last_fix = 0, from = 0, to = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].at(kFix) != "1") continue;
        if (i - last_fix > to - from) from = last_fix, to = i;
        last_fix = i;
    }
    ASSERT_GT(to - from, 80u) << out;  // 12 s without a fix, 10 rows a second
    ASSERT_LT(to + 10, rows.size()) << out;
    const double var_before = number(rows[from], kVarX);
    EXPECT_GT(number(rows[to - 1], kVarX), 1.1 * var_before);
    EXPECT_LT(number(rows[to], kVarX), 1.5 * var_before);
    for (std::size_t i = from + 1; i < to; ++i) {
        ASSERT_GE(number(rows[i], kVarX), number(rows[i - 1], kVarX)) << "row " << i;
    }

    // Measured 0.2-0.5 m inside the outage with the ideal instruments the
    // simulator had, and 0.17 m at the first fix after it.
    const std::vector<double> e = row_errors();
    ASSERT_EQ(e.size(), rows.size());
    double inside = 0;
    for (std::size_t i = from; i < to; ++i) inside = std::max(inside, e[i]);
    EXPECT_LT(inside, 5.0);
    EXPECT_LT(e[to], 1.5);
    EXPECT_LT(longest_gap(), kLongestStepGap) << out;
    EXPECT_EQ(replay(), rows);
}

// Instruments that fail, or whose line dies during the drive: the navigator
// goes on with the others, at their pace, without spinning on the dead line
// and without taking anything damaged; an inertial unit without a valid
// packet leaves the last sample in use, and says so.
struct FaultCase {
    const char* name;
    std::vector<std::string> sim_options;
    const char* reported;  // what the console says about it
    bool ins_lost;         // the inertial unit is lost at some time
    bool gps_lost;         // the fixes end with the line
    bool accl_silent;      // the accelerometer is never heard
};

// The steady rhythm: a filter step at each fix or once a second, never more
// than one short read late, and ten rows a second whatever the faults; from
// 8 s to 23 s of the run, while the lines are dead, little processor time.
// The six drives go side by side, each with its own instruments and folder:
// a drive waits on its instruments, not on the processor.
TEST(NavFault, TheOtherInstrumentsKeepTheCycleGoing) {
    const std::vector<FaultCase> cases = {
        {"silent inertial unit", {"--ins-silent"}, "inertial unit lost", true, false, false},
        {"corrupted inertial packets", {"--ins-corrupt", "1"}, "none usable", true, false, false},
        // The line vanishes after 6 s: failed reads, then a back-off.
        {"inertial line dropped",
         {"--ins-drop", "6"},
         "Ins Polled Mode Serial read error",
         true,
         false,
         false},
        {"GPS line dropped", {"--gps-drop", "6"}, "Gps Serial Read Error", false, true, false},
        {"silent accelerometer", {"--accl-silent"}, "accelerometer lost", false, false, true},
        {"accelerometer line dropped",
         {"--accl-drop", "6"},
         "accelerometer lost",
         false,
         false,
         false},
    };
    // Ended in the reverse order of their start: each scratch directory, at
    // its end, returns to the working directory it was made in.
    struct Runs : std::vector<std::unique_ptr<DriveRun>> {
        ~Runs() {
            while (!empty()) pop_back();
        }
    } runs;
    for (const FaultCase& c : cases) {
        runs.push_back(std::make_unique<DriveRun>());
        ASSERT_NO_FATAL_FAILURE(runs.back()->start(c.sim_options, 30, true)) << c.name;
    }
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::vector<double> cpu;
    for (const auto& run : runs) cpu.push_back(run->nav().cpu_seconds());
    std::this_thread::sleep_for(std::chrono::seconds(15));
    for (std::size_t k = 0; k < runs.size(); ++k) cpu[k] = runs[k]->nav().cpu_seconds() - cpu[k];

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const FaultCase& c = cases[k];
        SCOPED_TRACE(c.name);
        DriveRun& run = *runs[k];
        ASSERT_NO_FATAL_FAILURE(run.finish());
        EXPECT_LT(cpu[k], 15 * testing_support::kNavCpuPerSecond);
        ASSERT_GE(run.rows.size(), 100u);
        EXPECT_GE(run.fixes(), c.gps_lost ? 1 : run.rows.size() / 10 / 2);
        EXPECT_LT(run.longest_gap(), kLongestStepGap);
        EXPECT_LE(run.step_times().size(), run.rows.size() / 10 * 2 + 2);
        EXPECT_NE(run.out.find(c.reported), std::string::npos);
        EXPECT_EQ(run.out.find("inertial unit lost") != std::string::npos, c.ins_lost);
        EXPECT_EQ(run.out.find("accelerometer never heard") != std::string::npos, c.accl_silent);
        EXPECT_EQ(run.replay(), run.rows);
    }
}

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed): the turn of the cycle under way is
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
    EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " rows"), std::string::npos)
        << out;
    const std::vector<std::string> events = read_lines(dir.path() + "/nav_cycles.txt");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("row " + rows.back().at(kCycle) + " ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, NavStopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGHUP ? "Sighup" : "Sigterm");
                         });

}  // namespace
