#include "support/nav_fault_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"  // named here too: it keeps this file out of a Windows build

namespace testing_support {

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

}  // namespace

std::vector<int> trajectory_fixes(const Program& nav) {
    std::vector<int> fixes;
    for (double f : trajectory_column(nav, kFixColumn)) fixes.push_back(static_cast<int>(f));
    return fixes;
}

NavRun::NavRun(const std::vector<std::string>& faults, const std::string& keys, bool stdin_closed,
               const std::vector<std::string>& nav_args) {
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

void NavRun::stop() {
    EXPECT_TRUE(nav->stop()) << "gpsins-nav did not end normally after SIGTERM";
    sim->stop();
}

}  // namespace testing_support
