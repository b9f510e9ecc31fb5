/*
 * Runs gpsins-nav against gpsins-sim in one scratch directory: the simulator's environment reaches
 * the navigator through its options, and the trajectory is read back from the file the run leaves
 * there.
 */
#include "support/nav_fault_run.h"

#include <gtest/gtest.h>

#include "support/process.h"  // named here too: it keeps this file out of a Windows build
#include "support/trajectory_figures.h"

namespace testing_support {

std::vector<int> NavRun::fixes() const {
    std::vector<int> fixes;
    for (const Row& row : read_trajectory(scratch.path() + "/trajectory.csv")) {
        fixes.push_back(static_cast<int>(number(row, kFix)));
    }
    return fixes;
}

NavRun::NavRun(const std::vector<std::string>& faults, const std::string& keys, bool stdin_closed,
               const std::vector<std::string>& nav_args) {
    std::vector<std::string> options = {"--seed", "3", "--ideal", "--ins-axes", "earth"};
    options.insert(options.end(), faults.begin(), faults.end());
    sim = std::make_unique<Simulator>(scratch.path(), options);
    // nav stays null on this path, so sim->ready() has to hold before stop() is called.
    if (!sim->ready()) return;
    ProgramOptions o;
    o.env = sim->env();
    scratch.write("keys.txt", keys);
    o.stdin_path = scratch.path() + "/keys.txt";
    o.stdin_closed = stdin_closed;
    o.args = {"--ins-axes", "earth"};  // the levelled unit above
    o.args.insert(o.args.end(), nav_args.begin(), nav_args.end());
    nav = std::make_unique<Program>("gpsins-nav", scratch.path(), o);
}

void NavRun::stop() {
    // The navigator ends first, while its instruments still run; in the reverse order it would go
    // on for a while without them.
    EXPECT_TRUE(nav->stop()) << "gpsins-nav did not end normally after SIGTERM";
    sim->stop();
}

}  // namespace testing_support
