// The integrated navigator against the simulated instruments: gpsins-sim and
// gpsins-nav as child processes for a short drive, the trajectory against
// the simulator's truth, the replay of the run's logs, and the instruments'
// failures that must not stop the cycle.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using testing_support::kCycle;
using testing_support::kDeadReckoningRmsBound;
using testing_support::kEstimateRmsBound;
using testing_support::kFix;
using testing_support::kGpsRmsBound;
using testing_support::kLongestStepGap;
using testing_support::kUtcSeconds;
using testing_support::kX;
using testing_support::longest_step_gap;
using testing_support::number;
using testing_support::Process;
using testing_support::program_path;
using testing_support::read_lines;
using testing_support::read_text;
using testing_support::read_trajectory;
using testing_support::rms_of;
using testing_support::Row;
using testing_support::ScratchDir;
using testing_support::Simulator;
using testing_support::trajectory_errors;

// Inertial packets dead-reckoned a second: about 110 measured (one a cycle,
// one a second, before).
constexpr double kPacketsPerSecond = 40.0;

// gpsins-sim with the given options and gpsins-nav against it for a number
// of seconds, in a scratch directory; then the replay of its logs.
class NavDrive : public ::testing::Test {
protected:
    // gpsins-nav runs --quiet unless `console`, where the links' own messages
    // are kept too (and what the simulator damaged is checked never to have
    // been taken); `during` is called while it runs.
    void drive(const std::vector<std::string>& sim_options, int seconds, bool console = false,
               const std::function<void(const Process&)>& during = {}) {
        // The noise-free instruments: the bounds are those of the fusion alone.
        std::vector<std::string> options = {"--truth", dir.path() + "/truth.csv", "--ideal"};
        options.insert(options.end(), sim_options.begin(), sim_options.end());
        Simulator sim(dir.path(), options);
        ASSERT_TRUE(sim.ready()) << read_text(dir.path() + "/sim.out");
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--duration", std::to_string(seconds)};
        if (!console) o.argv.push_back("--quiet");
        o.env = sim.env();
        o.cwd = dir.path();
        o.stdout_path = dir.path() + "/nav.out";
        Process nav(o);
        ASSERT_TRUE(nav.started());
        if (during) during(nav);
        // Start-up and the last cycle come on top of the duration.
        ASSERT_TRUE(nav.wait((seconds + 40) * 1000)) << read_text(o.stdout_path);
        EXPECT_TRUE(WIFEXITED(nav.status()) && WEXITSTATUS(nav.status()) == 0);
        sim.stop();
        if (console) testing_support::expect_nothing_damaged_taken(sim, dir.path());
        out = read_text(o.stdout_path);
        rows = read_trajectory(dir.path() + "/trajectory.csv");
    }

    // The rows of the replay of the run's logs.
    std::vector<Row> replay() {
        const std::string command = "'" + program_path("gpsins-replay") + "' '" + dir.path() +
                                    "' >'" + dir.path() + "/replay.out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_text(dir.path() + "/replay.out");
        return read_trajectory(dir.path() + "/replay/trajectory.csv");
    }

    std::string errors(const std::string& truth = "truth.csv",
                       const std::string& trajectory = "trajectory.csv") {
        return trajectory_errors(dir.path(), truth, trajectory);
    }

    std::vector<double> step_times() const { return testing_support::step_times(dir.path()); }
    double longest_gap() const { return longest_step_gap(dir.path()); }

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

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class NavFault : public NavDrive, public ::testing::WithParamInterface<FaultCase> {};

// The steady rhythm: a filter step at each fix or once a second, never more
// than one short read late, and ten rows a second whatever the faults; from
// 8 s to 23 s of the run, while the lines are dead, little processor time.
TEST_P(NavFault, TheOtherInstrumentsKeepTheCycleGoing) {
    const FaultCase& c = GetParam();
    double cpu = 0;
    ASSERT_NO_FATAL_FAILURE(drive(c.sim_options, 30, true, [&](const Process& nav) {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        cpu = testing_support::cpu_over(nav, std::chrono::seconds(15));
    }));
    EXPECT_LT(cpu, 15 * testing_support::kNavCpuPerSecond);
    ASSERT_GE(rows.size(), 100u) << c.name;
    EXPECT_GE(fixes(), c.gps_lost ? 1 : rows.size() / 10 / 2) << c.name;
    EXPECT_LT(longest_gap(), kLongestStepGap) << c.name;
    EXPECT_LE(step_times().size(), rows.size() / 10 * 2 + 2) << c.name;
    EXPECT_NE(out.find(c.reported), std::string::npos) << c.name;
    EXPECT_EQ(out.find("inertial unit lost") != std::string::npos, c.ins_lost) << c.name;
    EXPECT_EQ(out.find("accelerometer never heard") != std::string::npos, c.accl_silent) << c.name;
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavFault,
    ::testing::Values(
        FaultCase{"SilentInertialUnit", {"--ins-silent"}, "inertial unit lost", true, false, false},
        FaultCase{
            "CorruptedInertialPackets", {"--ins-corrupt", "1"}, "none usable", true, false, false},
        // The line vanishes after 6 s: failed reads, then a back-off.
        FaultCase{"InertialLineDropped",
                  {"--ins-drop", "6"},
                  "Ins Polled Mode Serial read error",
                  true,
                  false,
                  false},
        FaultCase{
            "GpsLineDropped", {"--gps-drop", "6"}, "Gps Serial Read Error", false, true, false},
        FaultCase{
            "SilentAccelerometer", {"--accl-silent"}, "accelerometer lost", false, false, true},
        FaultCase{"AccelerometerLineDropped",
                  {"--accl-drop", "6"},
                  "accelerometer lost",
                  false,
                  false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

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
        40000, [&] { return read_trajectory(dir.path() + "/trajectory.csv").size() >= 3; }));
    nav.signal(GetParam());
    ASSERT_TRUE(nav.wait(15000));
    EXPECT_TRUE(WIFEXITED(nav.status()) && WEXITSTATUS(nav.status()) == 0);
    out = read_text(o.stdout_path);
    rows = read_trajectory(dir.path() + "/trajectory.csv");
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
