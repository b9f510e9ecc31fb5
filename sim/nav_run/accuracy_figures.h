// How close a navigator run came to the simulator's truth: the figures of
// one run (its trajectory.csv against truth.csv), and a scenario's runs
// pooled into one line of the accuracy table (bench/nav-accuracy).
//
// Times: truth.csv's utc is GPS time, and so is a trajectory row's
// (utc_seconds; the PC's clock beside it, pc_utc, is not scored) and its
// fix's (gps_utc_seconds). Every time is placed in the day that brings it
// nearest to the one before, so a run across midnight is read as it went.
// Positions are put on a plane through the trajectory's origin with the
// Earth's radius the filter uses.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace sim {

// A CSV file with a header row: its columns by name, its fields as numbers
// (NaN where a field is empty or not a number).
struct Csv {
    std::map<std::string, int> column;
    std::vector<std::vector<double>> rows;
    bool has(const std::string& name) const { return column.count(name) != 0; }
};
Csv read_csv(std::istream& in);

// A GPS outage of the simulator's: from `start` seconds after its start,
// for `seconds`.
struct Outage {
    double start = 0.0;
    double seconds = 0.0;
};

struct OutageFigures {
    double largest = -1.0;      // m, of the rows from its start until a fix is back in
    double end = -1.0;          // m, of the last estimate before the first fix after it
    double distance = 0.0;      // m driven in it
    double back_in = -1.0;      // s from its end until within 1.5 x the fixes' RMS; -1: never
    double heading_end = -1.0;  // deg, at the same row as `end`; -1: no heading
};

struct RunFigures {
    std::vector<double> gps;         // horizontal error of each fix at its own time, m
    std::vector<double> estimate;    // of each row's estimate at the row's time, m
    long axes = 0, axes_within = 0;  // north and east errors, and those within 2 sigma
    bool has_heading = false;        // a heading column with its 1 sigma
    long headings = 0, headings_within = 0;
    std::vector<double> heading;         // heading error of each row once moving, deg
    std::vector<OutageFigures> outages;  // as given, those whose end is past the truth left out
};

// The figures of a run: `origin_lat`, `origin_lon` the trajectory's origin.
RunFigures run_figures(const Csv& truth, const Csv& trajectory, double origin_lat,
                       double origin_lon, const std::vector<Outage>& outages);
// The same from a run's folder (truth.csv, trajectory.csv, trajectory.json);
// false with the reason when one is missing.
bool run_figures_in(const std::string& dir, const std::vector<Outage>& outages, RunFigures* figures,
                    std::string* error);

// Root mean square, the 95th percentile (the smallest value that at least
// 95 % of them do not exceed), the median and the largest; 0 of none.
double rms(const std::vector<double>& values);
double percentile95(std::vector<double> values);
double median(std::vector<double> values);
double largest(const std::vector<double>& values);

// The header and one line of the table: the runs of a scenario pooled
// (fixes, estimates and headings together; the outages as the median and
// the worst of them), "-" where a figure has nothing to go on and the whole
// line but its name when no run gave figures.
std::string table_header();
std::string table_line(const std::string& name, const std::vector<RunFigures>& runs);

}  // namespace sim
