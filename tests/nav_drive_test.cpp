// The integrated navigator against the simulated instruments: gpsins-sim and
// gpsins-nav as child processes for a short drive, the trajectory against
// the simulator's truth, the replay of the run's logs, and the instruments'
// failures that must not stop the cycle.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

private:
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<Process> nav_;
    int seconds_ = 0;
    bool console_ = false;
};

// One drive a test.
class NavDrive : public ::testing::Test, protected DriveRun {
protected:
    void drive(const std::vector<std::string>& sim_options, int seconds, bool console = false) {
        ASSERT_NO_FATAL_FAILURE(start(sim_options, seconds, console));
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
    testing_support::ScratchStack<DriveRun> runs;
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
