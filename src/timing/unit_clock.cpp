// The inertial unit's clock put on the PC's: unwrapped, and fitted through
// the earliest arrivals of each of its last seconds.
#include <algorithm>
#include <cmath>

#include "timing/timing.h"

namespace timing {

namespace {

constexpr double kWrapMs = 65536.0;
// The unit's clock is used once it has advanced this long with the PC's.
constexpr double kRunningMs = 1000.0;
// A clock that has not changed for this long while samples came is not
// running; one whose step disagrees with the PC's by more than this (plus a
// tenth of the time between the packets) was reset or is no clock.
constexpr double kStillMs = 500.0;
constexpr double kDisagreeMs = 200.0;
// The fit is taken through the earliest arrival of each of this many
// seconds of the unit's clock.
constexpr std::size_t kSeconds = 30;
constexpr double kSecondMs = 1000.0;

}  // namespace

UnitClock::UnitClock(double line_ms) : line_ms_(line_ms) {}

void UnitClock::restart(double arrival_ms, std::uint16_t counter, std::uint16_t clock) {
    started_ = true;
    running_ = false;
    last_counter_ = counter;
    last_clock_ = clock;
    last_arrival_ = arrival_ms;
    last_result_ = arrival_ms;
    unit_ = clock;
    first_unit_ = unit_;
    still_since_ = arrival_ms;
    lag_base_ = arrival_ms - line_ms_ - unit_;
    current_ = Earliest{unit_, 0.0};
    seconds_.clear();
    lowest_lag_ = 0.0;
}

double UnitClock::fitted_lag(double unit) const {
    if (seconds_.size() < 2) return lowest_lag_;
    // Least squares of lag against the unit's time, about the points' mean.
    double mean_u = 0.0, mean_l = 0.0;
    for (const Earliest& e : seconds_) {
        mean_u += e.unit;
        mean_l += e.lag;
    }
    const auto n = static_cast<double>(seconds_.size());
    mean_u /= n;
    mean_l /= n;
    double suu = 0.0, sul = 0.0;
    for (const Earliest& e : seconds_) {
        suu += (e.unit - mean_u) * (e.unit - mean_u);
        sul += (e.unit - mean_u) * (e.lag - mean_l);
    }
    const double drift = suu > 0.0 ? sul / suu : 0.0;
    return mean_l + drift * (unit - mean_u);
}

double UnitClock::sample_ms(double arrival_ms, std::uint16_t counter, std::uint16_t clock) {
    if (!started_) {
        restart(arrival_ms, counter, clock);
        return arrival_ms;
    }
    if (counter == last_counter_ && clock == last_clock_) {
        return running_ ? last_result_ : arrival_ms;  // the same sample again
    }
    const double elapsed = arrival_ms - last_arrival_;
    double step = static_cast<std::uint16_t>(clock - last_clock_);
    step += kWrapMs * std::max(0.0, std::round((elapsed - step) / kWrapMs));
    const bool still = step == 0.0 && arrival_ms - still_since_ > kStillMs;
    const bool disagrees = std::fabs(step - elapsed) > kDisagreeMs + 0.1 * std::fabs(elapsed);
    if (still || disagrees) {
        restart(arrival_ms, counter, clock);
        return arrival_ms;
    }
    last_counter_ = counter;
    last_clock_ = clock;
    last_arrival_ = arrival_ms;
    if (step > 0.0) still_since_ = arrival_ms;
    unit_ += step;

    const double lag = arrival_ms - line_ms_ - unit_ - lag_base_;
    lowest_lag_ = std::min(lowest_lag_, lag);
    if (std::floor(unit_ / kSecondMs) != std::floor(current_.unit / kSecondMs)) {
        seconds_.push_back(current_);
        if (seconds_.size() > kSeconds) seconds_.pop_front();
        current_ = Earliest{unit_, lag};
    } else if (lag < current_.lag) {
        current_ = Earliest{unit_, lag};
    }
    running_ = running_ || unit_ - first_unit_ >= kRunningMs;
    last_result_ =
        running_ ? unit_ + lag_base_ + fine_ms(std::min(fitted_lag(unit_), lag)) : arrival_ms;
    return last_result_;
}

}  // namespace timing
