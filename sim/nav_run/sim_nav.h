// gpsins-nav's own run (run_nav) in this process against the simulated
// instruments on lines of a simulated clock (sim_clock.h), in a child
// process: a drive of many seconds takes a fraction of one, comes out the
// same on a loaded machine, and starts from the program's start-up state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// 2026-12-21 00:00:00 UTC: the day of every simulated run.
constexpr std::int64_t kSimDay = 1797811200;

// `run` in a child process; its exit status (128 + the signal when killed).
// A child still running after kChildSeconds of real time is killed.
constexpr int kChildSeconds = 60;
int in_child(const std::function<int()>& run);

// One simulated run: gpsins-nav's options, and gpsins-sim's for the drive
// and the instruments (their seed, errors and faults), read as the program
// reads them; a mistake in them ends the child with status 2.
struct SimNav {
    int start_of_day = 10 * 3600;   // UTC seconds of kSimDay at the clock's zero
    std::vector<std::string> args;  // gpsins-nav's options
    std::vector<std::string> sim;   // gpsins-sim's options
    bool record = true;             // what each instrument sent, in dir/record
};

// Runs gpsins-nav with `run.args` in `dir`, its console in dir/nav.out, the
// truth of the run's time in dir/truth.csv, what each instrument sent in
// dir/record/<name>.txt when `run.record` (as gpsins-sim --record writes
// it; see the tests' support/record_file.h) and the simulated seconds the
// run took in dir/elapsed.txt; the program's exit status. Call it in the
// child.
int navigate(const std::string& dir, const SimNav& run);

// gpsins-replay of the run's logs in `dir`, into dir/replay. Call it in the
// child.
int replay_in(const std::string& dir);

}  // namespace sim
