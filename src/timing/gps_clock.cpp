// The PC's clock against GPS time, from the fixes' earliest arrivals.
#include <algorithm>
#include <cmath>

#include "timing/timing.h"

namespace timing {

namespace {
constexpr double kDayMs = 86400000.0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
}  // namespace

double fine_ms(double ms) {
    return std::round(ms * 1024.0) / 1024.0;
}

double within_half_day(double ms) {
    ms = std::fmod(ms, kDayMs);
    if (ms > kDayMs / 2) ms -= kDayMs;
    if (ms <= -kDayMs / 2) ms += kDayMs;
    return ms;
}

GpsClock::GpsClock(std::uint32_t baud, double latency_ms)
    : ms_per_byte_(baud > 0 ? kBitsPerByte * 1000.0 / baud : 0.0), latency_ms_(latency_ms) {}

void GpsClock::observe(double arrival_ms, double utc_ms, std::size_t bytes) {
    const double line = static_cast<double>(bytes) * ms_per_byte_;
    // The clocks' readings first: their difference is exact, whatever the
    // time of day, and so is the lag.
    lags_.push_back(fine_ms(within_half_day(arrival_ms - utc_ms) - line - latency_ms_));
    if (lags_.size() > kWindow) lags_.pop_front();
    offset_ = *std::min_element(lags_.begin(), lags_.end());
}

double GpsClock::fix_pc_ms(double utc_ms, double now_ms) const {
    return timing::fix_pc_ms(utc_ms, now_ms, known() ? offset_ : std::nan(""));
}

double fix_pc_ms(double utc_ms, double now_ms, double pc_minus_gps_ms) {
    if (std::isfinite(pc_minus_gps_ms)) {
        return now_ms + (within_half_day(utc_ms - now_ms + pc_minus_gps_ms));
    }
    const double before_now = within_half_day(now_ms - utc_ms);
    return before_now >= 0.0 && before_now <= kTrustedDelayMs ? now_ms - before_now : now_ms;
}

}  // namespace timing
