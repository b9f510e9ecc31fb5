#include "wire.h"

#include <algorithm>
#include <thread>

namespace sim {

const std::string& Wire::slave_path() const {
    static const std::string none;
    return none;
}

Wire::Clock::time_point Wire::now() const {
    return Clock::now();
}

double Wire::utc_now() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// A sleep ends 50 to 200 us late on a busy machine, and a byte handed on
// late is a late byte on the wire: the last part of a wait is spun instead.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

// Sleeps in short steps, so a stop is seen within 50 ms, to kSpin before
// `when`, and spins the rest.
bool Wire::sleep_until(Clock::time_point when, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const auto now = Clock::now();
        if (now >= when) return true;
        if (when - now > kSpin) {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(when - now - kSpin, std::chrono::milliseconds(50)));
        }
    }
    return false;
}

}  // namespace sim
