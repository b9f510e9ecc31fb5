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
// The size is the horizontal RMS of the fix error (m); the vertical RMS is
// kVerticalFactor times it. The dilutions of precision and the satellites
// in use follow from the size: HDOP = horizontal RMS / kRangeError.
#pragma once

#include <cstdint>
#include <random>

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
    static constexpr double kRangeError = 2.2;  // m, the user range error behind the DOPs

    // `horizontal_rms` 0 is the noise-free receiver: every offset is zero.
    GpsError(double horizontal_rms, std::uint64_t seed);

    // The error of the next epoch, `dt` seconds after the previous one (the
    // first call gives the error at the start).
    GpsOffset next(double dt);

    double horizontal_rms() const { return horizontal_rms_; }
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
    bool started_ = false;
};

}  // namespace sim
