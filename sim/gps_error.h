// The position and velocity error of a stand-alone receiver, as the
// simulated GPS receiver adds it to the true motion.
//
// On each axis (north, east, up) the error is a slowly wandering part and a
// small white part. The wandering part e drifts back to zero with a time
// constant of kWanderTime and is driven by a rate r that is itself a
// first-order Gauss-Markov process with time constant kRateTime:
//   de/dt = -e / kWanderTime + r,   dr/dt = -r / kRateTime + white noise.
// So the fixes wander over tens of seconds without jumping from epoch to
// epoch, and the velocity the receiver reports is the true one plus de/dt
// and a white velocity noise of its own: the course and speed agree with
// the way the fixes wander.
//
// The satellites' geometry changes slowly as they move: the whole error is
// scaled by a factor s = exp(g - kGeometrySpread^2), g a Gauss-Markov
// process of RMS kGeometrySpread and time constant kGeometryTime, so that
// the mean of s^2 is 1 and the error's RMS over a long run stays the size
// asked for. The dilutions of precision follow s: at every epoch
//   horizontal RMS of the error = HDOP x kRangeError,
// i.e. each horizontal axis errs by HDOP x kRangeError / sqrt(2) (1.56 m per
// unit of HDOP), and the vertical by VDOP x kRangeError. A navigator that
// takes a fix's horizontal RMS as --gps-sigma x HDOP matches the default
// receiver with --gps-sigma 2.2 (kRangeError); one that ignores HDOP matches
// it on average with --gps-sigma 2 (the size).
//
// The size is the mean horizontal RMS of the fix error (m); the vertical RMS
// is kVerticalFactor times it. The mean dilutions and the satellites in use
// follow from the size: mean HDOP = horizontal RMS / kRangeError.
//
// Multipath (GpsMultipath) comes on top: for the length of an episode the
// fixes jump by metres in one horizontal direction, while the dilutions go
// on as the geometry says (a receiver cannot see a reflected signal in them).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace sim {

struct GpsOffset {
    double north = 0.0, east = 0.0, up = 0.0;           // m
    double velNorth = 0.0, velEast = 0.0, velUp = 0.0;  // m/s
};

class GpsError {
public:
    static constexpr double kDefaultHorizontalRms = 2.0;  // m
    static constexpr double kWanderTime = 60.0;           // s
    static constexpr double kRateTime = 5.0;              // s
    static constexpr double kWhiteShare = 0.25;           // white part's share of each axis's RMS
    static constexpr double kVelocityNoise = 0.05;        // m/s on each axis
    static constexpr double kVerticalFactor = 1.5;
    static constexpr double kRangeError = 2.2;       // m, the user range error behind the DOPs
    static constexpr double kGeometryTime = 120.0;   // s
    static constexpr double kGeometrySpread = 0.25;  // RMS of the log of the scale

    // `horizontal_rms` 0 is the noise-free receiver: every offset is zero.
    GpsError(double horizontal_rms, std::uint64_t seed);

    // The error of the next epoch, `dt` seconds after the previous one (the
    // first call gives the error at the start).
    GpsOffset next(double dt);

    double horizontal_rms() const { return horizontal_rms_; }
    // The scale of the error at the last epoch (1 before the first).
    double scale() const { return scale_; }
    // The mean dilutions of precision; times scale(), those of the last epoch.
    double hdop() const;
    double vdop() const;
    double pdop() const;
    int satellites() const;  // in use, 4 to 12

private:
    struct Axis {
        double rms_wander = 0.0, rms_rate = 0.0, rms_white = 0.0;
        double wander = 0.0, rate = 0.0;
    };
    void set_axis(Axis& axis, double rms);
    // Moves one axis on by dt; its position and velocity error into *pos, *vel.
    void step(Axis& axis, double dt, double* pos, double* vel);

    double horizontal_rms_;
    std::mt19937_64 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    Axis axes_[3];
    double geometry_ = 0.0;  // g, the log of the scale plus kGeometrySpread^2
    double scale_ = 1.0;
    bool started_ = false;
};

// Fixes jumping while a reflected signal is tracked: from `from` seconds for
// `length` seconds they are `metres` away from where they would be, in a
// horizontal direction drawn from the seed for each episode, with a white
// spread of kSpread of the jump on each horizontal axis from epoch to epoch.
struct MultipathEpisode {
    double from, length, metres;  // s, s, m
};

class GpsMultipath {
public:
    static constexpr double kSpread = 0.05;

    GpsMultipath(std::vector<MultipathEpisode> episodes, std::uint64_t seed);

    // The jump `t` seconds after the start (zero outside every episode).
    GpsOffset at(double t);

private:
    std::vector<MultipathEpisode> episodes_;
    std::vector<double> directions_;  // radians from north towards east, one an episode
    std::mt19937_64 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace sim
