// The simulated inertial unit as it is bolted in a car: it samples the car's
// motion (Truth::gyro, Truth::force, the unit's attitude) at its own rate and
// adds the errors of a consumer MEMS unit, each drawn from a seed unless an
// option gives it:
//   gyros:          turn-on bias 0.05-0.5 deg/s per axis, of either sign,
//                   wandering slowly (a Gauss-Markov wander of 10 deg/h);
//                   white noise 0.004 deg/s/sqrt(Hz); scale factor within
//                   +-1 %
//   accelerometers: turn-on bias 5-30 mg per axis, of either sign; white
//                   noise 70 ug/sqrt(Hz); scale factor within +-0.5 %
//   angle mode:     roll and pitch off by a slowly varying error within
//                   0.5 deg; yaw as the motion gives it
// Options (InstrumentConfig::extra, the same as the levelled unit's where
// they share a name):
//   "rate" HZ           samples a second (default 100)
//   "gyro-bias" B|X,Y,Z turn-on bias in deg/s: drawn in B/10..B, or given
//   "gyro-noise" N      white noise, deg/s/sqrt(Hz)
//   "gyro-scale" S|X,Y,Z  scale factor error in %: drawn within +-S, or given
//   "bias" B|X,Y,Z      accelerometer turn-on bias in mg: drawn in B/6..B,
//                       or given
//   "accel-noise" S     accelerometer white noise, mg RMS of one sample
//   "accel-scale" S|X,Y,Z  scale factor error in %, as "gyro-scale"
//   "ideal"             none of these errors (the mounting and lever arms,
//                       being the car's, stay)
#pragma once

#include <cstdint>
#include <random>

#include "inertial_source.h"
#include "instrument.h"
#include "motion.h"

namespace sim {

struct BoltedErrors {
    double rate = 100.0;                     // Hz
    double gyro_bias[3] = {0.0, 0.0, 0.0};   // deg/s at turn-on
    double gyro_wander = 0.0;                // deg/s, the wander's standard deviation
    double gyro_wander_time = 300.0;         // s, the wander's correlation time
    double gyro_noise = 0.0;                 // deg/s/sqrt(Hz)
    double gyro_scale[3] = {0.0, 0.0, 0.0};  // fraction
    double accel_bias[3] = {0.0, 0.0, 0.0};  // g
    double accel_noise = 0.0;                // g, standard deviation of one sample
    double accel_scale[3] = {0.0, 0.0, 0.0};
    // The angle words' roll and pitch error: amplitude (deg), period (s) and
    // phase (rad) of a slow oscillation each.
    double angle_error[2] = {0.0, 0.0};
    double angle_period[2] = {200.0, 200.0};
    double angle_phase[2] = {0.0, 0.0};

    // The errors the options give, drawn from `seed` where they do not.
    static BoltedErrors from(const InstrumentConfig& config, std::uint64_t seed);
};

class BoltedUnit : public InertialSource {
public:
    BoltedUnit(const Motion& motion, const BoltedErrors& errors, std::uint64_t seed);
    InertialSample sample_at(double t) override;
    const BoltedErrors& errors() const { return errors_; }

private:
    void step();  // takes the next sample's random draws

    const Motion& motion_;
    BoltedErrors errors_;
    std::mt19937_64 random_;
    std::int64_t taken_ = -1;  // the last sample's number
    double wander_[3] = {0.0, 0.0, 0.0};
    double gyro_noise_[3] = {0.0, 0.0, 0.0};
    double accel_noise_[3] = {0.0, 0.0, 0.0};
};

}  // namespace sim
