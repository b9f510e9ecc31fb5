// A navigator run's trajectory.csv and nav_cycles.txt read back, and its
// figures against the simulator's truth (tools/trajectory-errors.awk), with
// the bounds the system scenarios hold them to.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The horizontal errors of a 30 s drive at each row's own time, measured with
// this navigator and the ideal simulated instruments: GPS fixes 0.17 m RMS
// (the record's single precision), dead reckoning and estimate 0.1-0.2 m
// (the double-precision fixes carried by every packet). The bounds leave
// room for fixes missed on a loaded machine.
constexpr double kGpsRmsBound = 2.0;
constexpr double kDeadReckoningRmsBound = 1.0;
constexpr double kEstimateRmsBound = 1.5;
// Filter steps come at each fix, and without one 1.5 s after the last fix,
// then every second; the bound leaves half a second for a loaded machine.
constexpr double kLongestStepGap = 2.0;

// One row of trajectory.csv, the fields as text.
using Row = std::vector<std::string>;
std::vector<Row> read_trajectory(const std::string& path);

// Column numbers of trajectory.csv.
enum Column {
    kCycle = 0,
    kUtcSeconds = 2,
    kFix = 3,
    kLatitude = 6,
    kX = 9,
    kY = 10,
    kVarX = 21,
};
double number(const Row& row, Column c);

// tools/trajectory-errors.awk with the truth reader it builds on; the files
// and options follow.
extern const char* const kTrajectoryErrors;

// The summary of tools/trajectory-errors.awk for two files of `dir`.
std::string trajectory_errors(const std::string& dir, const std::string& truth = "truth.csv",
                              const std::string& trajectory = "trajectory.csv");
// Per row of tools/trajectory-errors.awk for dir/truth.csv and
// dir/trajectory.csv: the estimate's horizontal error at the row's own time
// (m), -1 where there is none.
std::vector<double> row_errors(const std::string& dir);
// One figure of that summary ("filter estimate  12 horizontal RMS  3.10 m
// ..."): the RMS, -1 when the line is missing.
double rms_of(const std::string& summary, const std::string& title);

// The filter steps' clock readings in `dir`/nav_cycles.txt, s of the day.
std::vector<double> step_times(const std::string& dir);
// The longest time between two filter steps, in seconds (times of day: a
// step after midnight follows one before it).
double longest_step_gap(const std::string& dir);

// A run's truth.csv or trajectory.csv again, every time of day in it moved
// by `shift` seconds within the day: the same run as if it had been made at
// another time. The columns are found by their names.
void restamp(const std::string& from, const std::string& to, int shift);

}  // namespace testing_support
