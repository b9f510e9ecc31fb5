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

// In short steps, so a stop is seen within 50 ms.
bool Wire::sleep_until(Clock::time_point when, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const auto now = Clock::now();
        if (now >= when) return true;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(when - now, std::chrono::milliseconds(50)));
    }
    return false;
}

}  // namespace sim
