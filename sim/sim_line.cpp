/*
 * Carries bytes between an instrument, which calls send and receive, and a program, which calls
 * take and put, through one buffer for each direction. Sending waits on the simulated clock for
 * the time its bytes take. take and put neither wait nor lock, so their caller must already hold
 * the clock's lock.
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
    const auto deadline = std::chrono::duration_cast<SimClock::Duration>(when.time_since_epoch());
    while (!stop.load()) {
        const SimClock::Duration now = clock_.now();
        if (now >= deadline) return true;
        // Setting `stop` does not end a wait on the clock, so the wait is cut into steps of at
        // most 50 simulated ms and the flag is read between them.
        clock_.wait_until(std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    return false;
}

bool SimLine::send(const void* data, std::size_t size, const std::atomic<bool>& stop) {
    const auto* bytes = static_cast<const char*>(data);
    // now() takes the clock's mutex itself, so it is called outside locked(); inside, the thread
    // would deadlock.
    const SimClock::Duration start =
        std::max(clock_.now(), clock_.locked([this] { return std::max(tx_free_, rx_free_); }));
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kSlice, size - done);
        clock_.wait_until(start + byte_time_ * static_cast<long>(done + n));
        if (stop.load()) return false;
        const bool sent = clock_.locked([&] {
            if (gone_) return false;
            // With 4090 bytes unread, a slice of 10 appends 6 and adds 4 to lost_.
            const std::size_t room = kProgramBuffer - std::min(kProgramBuffer, to_program_.size());
            to_program_.append(bytes + done, std::min(room, n));
            lost_ += n - std::min(room, n);
            return true;
        });
        if (!sent) return false;
        done += n;
    }
    clock_.locked([&] { tx_free_ = start + byte_time_ * static_cast<long>(size); });
    return true;
}

// Returns 0 on a time-out and -1 once the line is dropped, even if bytes are still unread.
int SimLine::receive(void* buffer, std::size_t size, int timeout_ms) {
    const SimClock::Duration now = clock_.now();
    clock_.wait_until(now + std::chrono::milliseconds(timeout_ms),
                      [this] { return gone_ || !to_instrument_.empty(); });
    const SimClock::Duration at = clock_.now();
    return clock_.locked([&]() -> int {
        if (gone_) return -1;
        const std::size_t n = std::min(size, to_instrument_.size());
        std::memcpy(buffer, to_instrument_.data(), n);
        to_instrument_.erase(0, n);
        // The bytes were handed over at once, so their line time is charged here: 10 bytes at 1 ms
        // each move rx_free_ on by 10 ms, and the next send starts no earlier.
        rx_free_ = std::max(at, rx_free_) + byte_time_ * static_cast<long>(n);
        return static_cast<int>(n);
    });
}

void SimLine::drop() {
    clock_.locked([this] { gone_ = true; });
}

// Bytes sent before drop() can still be taken after it.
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
