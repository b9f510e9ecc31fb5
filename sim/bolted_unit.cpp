#include "bolted_unit.h"

#include <cmath>
#include <string>

#include "accl/accl.h"
#include "ins/ins.h"
#include "numbers.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The consumer unit's errors, drawn unless an option gives them.
constexpr double kGyroBias = 0.5;              // deg/s, the largest turn-on bias
constexpr double kGyroWander = 10.0 / 3600.0;  // deg/s
constexpr double kGyroNoise = 0.004;           // deg/s/sqrt(Hz)
constexpr double kGyroScale = 1.0;             // %
constexpr double kAccelBias = 30.0;            // mg, the largest turn-on bias
constexpr double kAccelNoise = 70e-6;          // g/sqrt(Hz)
constexpr double kAccelScale = 0.5;            // %
constexpr double kAngleError = 0.5;            // deg

// Three values for an option "B|X,Y,Z": given as three, or each drawn with a
// random sign and a size in [smallest * B, B] (B the option's or `largest`).
void three(const char* option, double largest, double smallest, std::mt19937_64& random,
           double out[3]) {
    if (option && read_numbers(option, out, 3)) return;
    double one = 0.0;
    if (option && read_number(option, one)) largest = std::fabs(one);
    std::uniform_real_distribution<double> size(smallest * largest, largest);
    std::bernoulli_distribution negative(0.5);
    for (int k = 0; k < 3; ++k) {
        out[k] = size(random);
        if (negative(random)) out[k] = -out[k];
    }
}

}  // namespace

BoltedErrors BoltedErrors::from(const InstrumentConfig& config, std::uint64_t seed) {
    const auto option = [&](const char* name) -> const char* {
        const auto it = config.extra.find(name);
        return it == config.extra.end() ? nullptr : it->second.c_str();
    };
    BoltedErrors e;
    double v = 0.0;
    if (const char* o = option("rate"); o && read_number(o, v) && v > 0.0) e.rate = v;
    if (option("ideal")) return e;
    std::mt19937_64 random(seed);
    three(option("gyro-bias"), kGyroBias, 0.1, random, e.gyro_bias);
    three(option("gyro-scale"), kGyroScale, 0.0, random, e.gyro_scale);
    three(option("bias"), kAccelBias, 1.0 / 6.0, random, e.accel_bias);
    three(option("accel-scale"), kAccelScale, 0.0, random, e.accel_scale);
    for (int k = 0; k < 3; ++k) {
        e.gyro_scale[k] /= 100.0;
        e.accel_scale[k] /= 100.0;
        e.accel_bias[k] /= 1000.0;
    }
    e.gyro_wander = kGyroWander;
    e.gyro_noise = kGyroNoise;
    if (const char* o = option("gyro-noise"); o && read_number(o, v)) e.gyro_noise = std::fabs(v);
    e.accel_noise = kAccelNoise * std::sqrt(e.rate);
    if (const char* o = option("accel-noise"); o && read_number(o, v)) {
        e.accel_noise = std::fabs(v) / 1000.0;
    }
    std::uniform_real_distribution<double> amplitude(0.4 * kAngleError, kAngleError);
    std::uniform_real_distribution<double> period(100.0, 400.0), phase(0.0, 2.0 * kPi);
    for (int k = 0; k < 2; ++k) {
        e.angle_error[k] = amplitude(random);
        e.angle_period[k] = period(random);
        e.angle_phase[k] = phase(random);
    }
    return e;
}

BoltedUnit::BoltedUnit(const Motion& motion, const BoltedErrors& errors, std::uint64_t seed)
    : motion_(motion), errors_(errors), random_(seed) {}

// Each sample draws its noise and moves the wander on, whether or not it is
// asked for, so the errors do not depend on when the unit is polled.
void BoltedUnit::step() {
    std::normal_distribution<double> white(0.0, 1.0);
    const double dt = 1.0 / errors_.rate;
    const double keep = std::exp(-dt / errors_.gyro_wander_time);
    const double fresh = errors_.gyro_wander * std::sqrt(1.0 - keep * keep);
    const double gyro_sd = errors_.gyro_noise * std::sqrt(errors_.rate);
    for (int k = 0; k < 3; ++k) {
        if (errors_.gyro_wander > 0.0) wander_[k] = keep * wander_[k] + fresh * white(random_);
        if (gyro_sd > 0.0) gyro_noise_[k] = gyro_sd * white(random_);
        if (errors_.accel_noise > 0.0) accel_noise_[k] = errors_.accel_noise * white(random_);
    }
    ++taken_;
}

InertialSample BoltedUnit::sample_at(double t) {
    const auto due = static_cast<std::int64_t>(std::floor(std::max(t, 0.0) * errors_.rate + 1e-9));
    while (taken_ < due) step();
    InertialSample s;
    s.number = static_cast<std::uint32_t>(taken_);
    s.t = static_cast<double>(taken_) / errors_.rate;
    const Truth x = motion_.at(s.t);
    const double g = kInsGravity;  // the unit's counts are in its g
    for (int k = 0; k < 3; ++k) {
        s.rate[k] = (1.0 + errors_.gyro_scale[k]) * x.gyro[k] + errors_.gyro_bias[k] + wander_[k] +
                    gyro_noise_[k];
        s.force[k] = (1.0 + errors_.accel_scale[k]) * x.force[k] / g + errors_.accel_bias[k] +
                     accel_noise_[k];
    }
    auto slow = [&](int k) {
        return errors_.angle_error[k] *
               std::sin(2.0 * kPi * s.t / errors_.angle_period[k] + errors_.angle_phase[k]);
    };
    s.roll = x.unitRoll + slow(0);
    s.pitch = x.unitPitch + slow(1);
    s.yaw = x.unitYaw;
    return s;
}

}  // namespace sim
