#include "gps_error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sim {

namespace {

constexpr double kSubstep = 0.1;  // s, of the wandering part's integration

}  // namespace

GpsError::GpsError(double horizontal_rms, std::uint64_t seed)
    : horizontal_rms_(std::max(0.0, horizontal_rms)), random_(seed) {
    const double per_axis = horizontal_rms_ / std::sqrt(2.0);
    set_axis(axes_[0], per_axis);
    set_axis(axes_[1], per_axis);
    set_axis(axes_[2], kVerticalFactor * horizontal_rms_);
}

// The white part takes kWhiteShare of the axis's RMS and the wandering part
// the rest of its variance. The wandering part's stationary variance is
//   rms_rate^2 * kRateTime * kWanderTime^2 / (kWanderTime + kRateTime),
// which fixes the rate's RMS.
void GpsError::set_axis(Axis& axis, double rms) {
    axis.rms_white = kWhiteShare * rms;
    axis.rms_wander = std::sqrt(1.0 - kWhiteShare * kWhiteShare) * rms;
    axis.rms_rate = axis.rms_wander /
                    std::sqrt(kRateTime * kWanderTime * kWanderTime / (kWanderTime + kRateTime));
}

void GpsError::step(Axis& axis, double dt, double* pos, double* vel) {
    const int steps = static_cast<int>(std::ceil(dt / kSubstep - 1e-9));
    const double h = steps > 0 ? dt / steps : 0.0;
    const double keep = std::exp(-h / kRateTime);
    const double drive = axis.rms_rate * std::sqrt(1.0 - keep * keep);
    for (int k = 0; k < steps; ++k) {
        axis.wander += h * (axis.rate - axis.wander / kWanderTime);
        axis.rate = keep * axis.rate + drive * normal_(random_);
    }
    *pos = axis.wander + axis.rms_white * normal_(random_);
    *vel = axis.rate - axis.wander / kWanderTime + kVelocityNoise * normal_(random_);
}

GpsOffset GpsError::next(double dt) {
    GpsOffset o;
    if (horizontal_rms_ <= 0.0) return o;
    if (!started_) {
        // Start from the processes' own spread, not from zero.
        for (Axis& a : axes_) {
            a.wander = a.rms_wander * normal_(random_);
            a.rate = a.rms_rate * normal_(random_);
        }
        geometry_ = kGeometrySpread * normal_(random_);
        started_ = true;
        dt = 0.0;
    }
    const double keep = std::exp(-dt / kGeometryTime);
    geometry_ =
        keep * geometry_ + kGeometrySpread * std::sqrt(1.0 - keep * keep) * normal_(random_);
    // The mean of exp(2g) is exp(2 kGeometrySpread^2): the scale's mean square is 1.
    scale_ = std::exp(geometry_ - kGeometrySpread * kGeometrySpread);
    step(axes_[0], dt, &o.north, &o.velNorth);
    step(axes_[1], dt, &o.east, &o.velEast);
    step(axes_[2], dt, &o.up, &o.velUp);
    // The geometry changes over minutes: its own rate adds nothing that
    // shows in the velocity beside the wander's.
    for (double* x : {&o.north, &o.east, &o.up, &o.velNorth, &o.velEast, &o.velUp}) *x *= scale_;
    return o;
}

double GpsError::hdop() const {
    return horizontal_rms_ / kRangeError;
}
double GpsError::vdop() const {
    return kVerticalFactor * horizontal_rms_ / kRangeError;
}
double GpsError::pdop() const {
    return std::hypot(hdop(), vdop());
}

// Fewer satellites, a worse geometry: HDOP falls roughly as 1 / count.
int GpsError::satellites() const {
    return std::clamp(static_cast<int>(std::lround(7.3 / std::max(hdop(), 0.1))), 4, 12);
}

GpsMultipath::GpsMultipath(std::vector<MultipathEpisode> episodes, std::uint64_t seed)
    : episodes_(std::move(episodes)), random_(seed) {
    std::uniform_real_distribution<double> turn(0.0, 2.0 * M_PI);
    for (std::size_t k = 0; k < episodes_.size(); ++k) directions_.push_back(turn(random_));
}

GpsOffset GpsMultipath::at(double t) {
    GpsOffset o;
    for (std::size_t k = 0; k < episodes_.size(); ++k) {
        const MultipathEpisode& e = episodes_[k];
        if (e.length <= 0.0 || t < e.from || t >= e.from + e.length) continue;
        const double spread = kSpread * e.metres;
        o.north += e.metres * std::cos(directions_[k]) + spread * normal_(random_);
        o.east += e.metres * std::sin(directions_[k]) + spread * normal_(random_);
    }
    return o;
}

}  // namespace sim
