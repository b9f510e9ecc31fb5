/*
 * Carries bytes both ways between an instrument and a program, timed by the simulated clock. send
 * plans when the bytes go out and then waits in sleep_until, which, like receive, keeps handing on
 * what has come due; put and receive are the way back. The buffers and idle times are shared under
 * the clock's lock, and as now() takes that lock too, it must not be called inside locked().
 */
#include "sim_line.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// What the program's side holds unread, as a pseudo-terminal's buffer.
constexpr std::size_t kProgramBuffer = 4096;

}  // namespace

SimLine::SimLine(SimClock& clock, std::uint32_t baud)
    : clock_(clock),
      baud_(baud),
      byte_time_(std::chrono::duration_cast<SimClock::Duration>(byte_time_at(baud))) {}

bool SimLine::ok() const {
    return !clock_.locked([this] { return gone_; });
}

Wire::Clock::time_point SimLine::now() const {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(clock_.now()));
}

bool SimLine::sleep_until(Clock::time_point when, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const Clock::time_point now = this->now();
        if (!hand_on_due(now)) return false;
        if (now >= when) return true;
        const SimClock::Duration wake = sim_time(std::min(when, next_handover()));
        // A change of stop does not wake the clock's wait, so no wait lasts more than 50 ms before
        // the flag is looked at again.
        clock_.wait_until(std::min(wake, sim_time(now) + std::chrono::milliseconds(50)));
    }
    return false;
}

bool SimLine::send(const void* data, std::size_t size, const std::atomic<bool>& stop) {
    // Sending starts at the latest of three times: now, when earlier output has left the wire, and
    // when the bytes last read have fully arrived.
    const Clock::time_point start = std::max(
        now(), clock_.locked([this] { return std::max(tx_free_, Clock::time_point(rx_free_)); }));
    const Clock::time_point end = plan(data, size, start);
    clock_.locked([&] { tx_free_ = end; });
    return sleep_until(end, stop);
}

bool SimLine::hand_on(const std::string& bytes) {
    return clock_.locked([&] {
        if (gone_) return false;
        const std::size_t room = kProgramBuffer - std::min(kProgramBuffer, to_program_.size());
        // With 4090 bytes unread and 10 arriving, 6 are kept and 4 counted as lost; the result is
        // still true.
        const std::size_t n = std::min(room, bytes.size());
        to_program_.append(bytes, 0, n);
        lost_ += bytes.size() - n;
        return true;
    });
}

int SimLine::receive(void* buffer, std::size_t size, int timeout_ms) {
    if (!hand_on_due(now())) return -1;
    // Awake for the next handover of what was sent: a quiet return before
    // the time-out, which the caller takes as any other.
    const SimClock::Duration wake =
        std::min(clock_.now() + std::chrono::milliseconds(timeout_ms), sim_time(next_handover()));
    clock_.wait_until(wake, [this] { return gone_ || !to_instrument_.empty(); });
    if (!hand_on_due(now())) return -1;
    const SimClock::Duration at = clock_.now();
    return clock_.locked([&]() -> int {
        if (gone_) return -1;
        const std::size_t n = std::min(size, to_instrument_.size());
        std::memcpy(buffer, to_instrument_.data(), n);
        to_instrument_.erase(0, n);
        // The bytes are given out at once, but their time on the wire is charged here for send to
        // wait out: 10 bytes at 9600 baud, 10 bits each, take about 10.4 ms.
        rx_free_ = std::max(at, rx_free_) + byte_time_ * static_cast<long>(n);
        return static_cast<int>(n);
    });
}

void SimLine::drop() {
    clock_.locked([this] { gone_ = true; });
}

std::size_t SimLine::take(void* buffer, std::size_t size) {
    const std::size_t n = std::min(size, to_program_.size());
    std::memcpy(buffer, to_program_.data(), n);
    to_program_.erase(0, n);
    return n;
}

void SimLine::put(const void* data, std::size_t size) {
    if (!gone_) to_instrument_.append(static_cast<const char*>(data), size);
}

}  // namespace sim
