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

void Wire::set_adapter_latency(Clock::duration latency) {
    adapter_latency_ = latency;
    adapter_sent_ = now();
}

// The timer's expiries up to `now`: the first sends what is held.
void Wire::adapter_timer(Clock::time_point now) {
    if (adapter_latency_ <= Clock::duration::zero() || now < adapter_sent_ + adapter_latency_) {
        return;
    }
    if (!adapter_held_.empty()) {
        handovers_.push_back({adapter_sent_ + adapter_latency_, std::move(adapter_held_)});
        adapter_held_.clear();
    }
    adapter_sent_ += (now - adapter_sent_) / adapter_latency_ * adapter_latency_;
}

Wire::Clock::time_point Wire::plan(const void* data, std::size_t size, Clock::time_point start) {
    const auto* bytes = static_cast<const char*>(data);
    const Clock::duration byte = byte_time_at(baud());
    if (adapter_latency_ <= Clock::duration::zero()) {
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = std::min(kSlice, size - done);
            handovers_.push_back({start + byte * static_cast<long>(done + n), {bytes + done, n}});
            done += n;
        }
        return start + byte * static_cast<long>(size);
    }
    for (std::size_t k = 0; k < size; ++k) {
        const Clock::time_point at = start + byte * static_cast<long>(k + 1);
        adapter_timer(at);
        adapter_held_ += bytes[k];
        if (adapter_held_.size() == kAdapterPacket) {
            handovers_.push_back({at, std::move(adapter_held_)});
            adapter_held_.clear();
            adapter_sent_ = at;
        }
    }
    return start + byte * static_cast<long>(size);
}

Wire::Clock::time_point Wire::next_handover() const {
    if (!handovers_.empty()) return handovers_.front().at;
    if (!adapter_held_.empty()) return adapter_sent_ + adapter_latency_;
    return Clock::time_point::max();
}

bool Wire::handover_due(Clock::time_point now, Handover& out) {
    if (handovers_.empty()) adapter_timer(now);
    if (handovers_.empty() || handovers_.front().at > now) return false;
    out = std::move(handovers_.front());
    handovers_.pop_front();
    return true;
}

bool Wire::hand_on_due(Clock::time_point now) {
    Handover h;
    while (handover_due(now, h)) {
        if (!hand_on(h.bytes)) return false;
    }
    return true;
}

namespace {

// A sleep ends 50 to 200 us late on a busy machine, and a byte handed on
// late is a late byte on the wire: the last part of a wait is spun instead.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

// Sleeps in short steps, so a stop is seen within 50 ms, to kSpin before
// `when` or the next handover, and spins the rest.
bool Wire::sleep_until(Clock::time_point when, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const auto now = Clock::now();
        if (!hand_on_due(now)) return false;
        if (now >= when) return true;
        const auto wake = std::min(when, next_handover());
        if (wake - now > kSpin) {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(wake - now - kSpin, std::chrono::milliseconds(50)));
        }
    }
    return false;
}

}  // namespace sim
