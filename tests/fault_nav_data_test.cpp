// gpsins-nav on damaged data: the real navigator against gpsins-sim's
// inertial unit, GPS receiver and accelerometer module, each line with its
// own damage, on pseudo-terminals. The cycle must go on with what is left
// and never take a damaged fix or sample for a good one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/nav_fault_run.h"
#include "support/program_run.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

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

}  // namespace
