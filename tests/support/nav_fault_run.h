// gpsins-nav against gpsins-sim's three instruments with fault options,
// the real programs as child processes in a scratch directory of their own,
// and the rows of the run's trajectory read back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace testing_support {

// The navigator against all three simulated instruments (--ideal, --seed 3)
// with the given fault options, started at once and stopped (SIGTERM) by
// stop().
struct NavRun {
    // The operator's keys are `keys`, or standard input is closed; the
    // navigator runs with `nav_args`.
    explicit NavRun(const std::vector<std::string>& faults, const std::string& keys = "",
                    bool stdin_closed = false, const std::vector<std::string>& nav_args = {});
    // The fix quality of each row of the run's trajectory.csv: that of the
    // fix applied since the row before, 0 without.
    std::vector<int> fixes() const;
    std::size_t cycles() const { return fixes().size(); }
    void stop();

    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> nav;
};

}  // namespace testing_support
