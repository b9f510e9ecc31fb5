// A navigator's run on a recorded walk scored where it had no fix: its
// trajectory.csv (est_x, est_y at each row's utc_seconds, on the plane of
// trajectory.json's origin) against the recording's truth.csv epochs that
// were held back (fed 0), the estimate taken between the two rows around
// each epoch's time.
//
// What the figures mean: the recording's fixes are good to about a
// centimetre, so the score is the navigator's own horizontal error in the
// seconds between the fixes it was given, the error a fix would have
// corrected. A walk has none of a car's constraints (the navigator runs
// with --platform person): a person steps sideways and turns the unit in
// the hand, so the figures show how well the unit's samples alone carry
// the position between fixes.
#pragma once

#include <string>

namespace sim {

struct HeldBackScore {
    int epochs = 0;    // held-back epochs scored
    int unscored = 0;  // held back, but outside the trajectory's rows
    double rms = 0.0;  // horizontal, m
    double p95 = 0.0;  // 95th percentile (nearest rank), m
    double largest = 0.0;
};

// From the three files' contents; false with *error when one lacks a column
// or the origin.
bool score_held_back(const std::string& truth_csv, const std::string& trajectory_csv,
                     const std::string& trajectory_json, HeldBackScore* score, std::string* error);
// The same for dir/truth.csv, dir/trajectory.csv and dir/trajectory.json.
bool score_held_back(const std::string& dir, HeldBackScore* score, std::string* error);

// The same figures for a navigator without the unit: each held-back epoch
// taken as the last fed one carried on by its velocity (the RTK velocity,
// itself good to a few cm/s). The real walk's at 1 Hz: 0.22 m RMS, p95
// 0.48 m, largest 0.95 m (0.60 m RMS holding the last fix still); a
// navigator's samples earn their keep below that.
bool score_fixes_alone(const std::string& truth_csv, HeldBackScore* score, std::string* error);

}  // namespace sim
