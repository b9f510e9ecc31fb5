// The integrated navigator against instruments that fail, or whose line
// dies during a drive: gpsins-sim and gpsins-nav as child processes, the
// cycle's rhythm, its processor time while a line is dead, and the replay of
// its logs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/drive_run.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using testing_support::DriveRun;
using testing_support::kLongestStepGap;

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

}  // namespace
