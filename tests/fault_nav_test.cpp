// gpsins-nav on faulty instruments: the real navigator against gpsins-sim's
// inertial unit, GPS receiver and accelerometer module, each line with its
// own faults. The cycle must go on with what is left, never spin on a dead
// line, and never take a damaged fix or sample for a good one. (Lines that
// die during a drive: nav_drive_test's NavFault; the status line with a
// silent unit and a dropped GPS line, in simulated time: nav_sim_fault_test.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

// One column of trajectory.csv (0 for the first), per row.
std::vector<double> trajectory_column(const Program& nav, int column) {
    std::vector<double> values;
    for (const std::string& line : nav.lines("trajectory.csv")) {
        if (line.empty() || line[0] == '#' || line.rfind("cycle,", 0) == 0) continue;
        std::size_t at = 0;
        for (int comma = 0; comma < column && at != std::string::npos; ++comma) {
            at = line.find(',', at + 1);
        }
        values.push_back(at == std::string::npos ? -1 : std::atof(line.c_str() + at + 1));
    }
    return values;
}

// cycle,utc,utc_seconds,fix,...: the fix is the 4th.
constexpr int kFixColumn = 3;

// The fix quality of each row: that of the fix applied since the row before,
// 0 without.
std::vector<int> trajectory_fixes(const Program& nav) {
    std::vector<int> fixes;
    for (double f : trajectory_column(nav, kFixColumn)) fixes.push_back(static_cast<int>(f));
    return fixes;
}

// The navigator against all three simulated instruments with the given
// fault options, started at once and stopped (SIGTERM) by stop().
struct NavRun {
    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> nav;

    // The operator's keys are `keys`, or standard input is closed; the
    // navigator runs with `nav_args`.
    explicit NavRun(std::vector<std::string> faults, const std::string& keys = "",
                    bool stdin_closed = false, std::vector<std::string> nav_args = {}) {
        std::vector<std::string> options = {"--seed", "3", "--ideal"};
        options.insert(options.end(), faults.begin(), faults.end());
        sim = std::make_unique<Simulator>(scratch.path(), options);
        if (!sim->ready()) return;
        ProgramOptions o;
        o.env = sim->env();
        scratch.write("keys.txt", keys);
        o.stdin_path = scratch.path() + "/keys.txt";
        o.stdin_closed = stdin_closed;
        o.args = nav_args;
        nav = std::make_unique<Program>("gpsins-nav", scratch.path(), o);
    }
    std::size_t cycles() const { return trajectory_fixes(*nav).size(); }
    void stop() {
        EXPECT_TRUE(nav->stop()) << "gpsins-nav did not end normally after SIGTERM";
        sim->stop();
    }
};

// Each kind of damage on all three lines at once. The four runs go side by
// side: each has its own instruments and scratch directory, and a run waits
// on its instruments, not on the processor.
struct BadData {
    const char* name;
    std::vector<std::string> faults;
};

TEST(FaultNavBadData, IsNeverTakenAndTheCycleGoesOn) {
    const std::vector<BadData> cases = {
        {"line noise", {"--ins-noise", "0.001", "--gps-noise", "0.001", "--accl-noise", "0.001"}},
        {"corrupted", {"--ins-corrupt", "5", "--gps-corrupt", "4", "--accl-corrupt", "5"}},
        {"short", {"--ins-short", "50", "--gps-short", "6", "--accl-short", "5"}},
        {"garbage bursts", {"--ins-garbage", "5", "--gps-garbage", "4", "--accl-garbage", "5"}},
    };
    ScratchStack<NavRun> runs;
    for (const BadData& c : cases) {
        runs.push_back(std::make_unique<NavRun>(c.faults));
        ASSERT_TRUE(runs.back()->sim->ready()) << c.name;
    }
    std::this_thread::sleep_for(seconds(25));
    for (auto& run : runs) run->stop();

    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        NavRun& run = *runs[k];
        expect_nothing_damaged_taken(*run.sim, run.scratch.path());
        EXPECT_GE(run.cycles(), 3u);
        EXPECT_GE(run.nav->lines("gps_data.txt").size(), 2u) << "no fix got through";
    }
}

// Without a fix, two ways, side by side (each with its own instruments and
// folder), neither spinning:
// - a receiver that never sends, and the operator starts the filter without
//   a fix ('y', 'n', 'n'): the cycle goes on by dead reckoning at the pace of
//   the other instruments, without waiting out the GPS port's read time-outs;
// - no fix and nobody at the keyboard (standard input closed): the
//   operator's dialogue ends at the end of input and the navigator waits for
//   a fix without repeating its questions.
TEST(FaultNav, WithoutAFixTheNavigatorNeitherHoldsUpNorSpins) {
    NavRun silent({"--gps-silent"}, "ynn");
    ASSERT_TRUE(silent.sim->ready());
    NavRun nobody({"--gps-fix-after", "1000"}, "", true);
    ASSERT_TRUE(nobody.sim->ready());
    std::this_thread::sleep_for(seconds(5));
    const std::size_t before = silent.cycles();
    const double silent_cpu = silent.nav->process().cpu_seconds();
    const double nobody_cpu = nobody.nav->process().cpu_seconds();
    std::this_thread::sleep_for(seconds(10));
    EXPECT_LT(silent.nav->process().cpu_seconds() - silent_cpu, 10 * kNavCpuPerSecond);
    EXPECT_LT(nobody.nav->process().cpu_seconds() - nobody_cpu, 10 * kNavCpuPerSecond);
    EXPECT_TRUE(nobody.nav->process().running());

    EXPECT_GE(silent.cycles(), before + 10);
    silent.stop();
    for (int fix : trajectory_fixes(*silent.nav)) EXPECT_EQ(fix, 0);

    nobody.stop();
    const std::string console = nobody.nav->console();
    EXPECT_EQ(count_of(console, "No GPS fix available do you want to continue"), 1u);
    EXPECT_EQ(count_of(console, "Invalid option! Reenter"), 0u);
}

}  // namespace
