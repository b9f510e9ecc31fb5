// The integrated navigator against the simulated instruments: gpsins-sim and
// gpsins-nav as child processes for a short drive, the trajectory against
// the simulator's truth, the replay of the run's logs, and the stop signals.
// (The instruments' failures that must not stop the cycle:
// nav_drive_fault_test.)
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/drive_run.h"
#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using testing_support::DriveRun;
using testing_support::kCycle;
using testing_support::kDeadReckoningRmsBound;
using testing_support::kEstimateRmsBound;
using testing_support::kGpsRmsBound;
using testing_support::kUtcSeconds;
using testing_support::kX;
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

// Inertial packets dead-reckoned a second: about 110 measured (one a cycle,
// one a second, before).
constexpr double kPacketsPerSecond = 40.0;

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

// SIGTERM or SIGHUP (the terminal closed): the turn of the cycle under way
// is finished and written, and the summary is printed. The two runs go side
// by side, each with its own instruments and folder.
TEST(NavStopSignal, FinishesTheCycleAndPrintsTheSummary) {
    struct Run {
        int signal;
        ScratchDir dir;
        std::unique_ptr<Simulator> sim;
        std::unique_ptr<Process> nav;
    };
    testing_support::ScratchStack<Run> runs;
    for (const int signal : {SIGTERM, SIGHUP}) {
        runs.push_back(std::make_unique<Run>());
        Run& run = *runs.back();
        run.signal = signal;
        run.sim = std::make_unique<Simulator>(run.dir.path(), std::vector<std::string>{});
        ASSERT_TRUE(run.sim->ready());
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--quiet"};
        o.env = run.sim->env();
        o.cwd = run.dir.path();
        o.stdout_path = run.dir.path() + "/nav.out";
        run.nav = std::make_unique<Process>(o);
    }
    for (const auto& run : runs) {
        SCOPED_TRACE(run->signal == SIGHUP ? "SIGHUP" : "SIGTERM");
        const std::string d = run->dir.path();
        ASSERT_TRUE(testing_support::eventually(
            40000, [&] { return read_trajectory(d + "/trajectory.csv").size() >= 3; }))
            << read_text(d + "/nav.out") << read_text(d + "/sim.out");
        run->nav->signal(run->signal);
    }
    for (const auto& run : runs) {
        SCOPED_TRACE(run->signal == SIGHUP ? "SIGHUP" : "SIGTERM");
        const std::string d = run->dir.path();
        ASSERT_TRUE(run->nav->wait(15000));
        EXPECT_TRUE(WIFEXITED(run->nav->status()) && WEXITSTATUS(run->nav->status()) == 0);
        const std::string out = read_text(d + "/nav.out");
        const std::vector<Row> rows = read_trajectory(d + "/trajectory.csv");
        EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " rows"),
                  std::string::npos)
            << out;
        const std::vector<std::string> events = read_lines(d + "/nav_cycles.txt");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().rfind("row " + rows.back().at(kCycle) + " ", 0), 0u);
    }
}

}  // namespace
