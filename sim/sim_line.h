// A line in simulated time (sim_clock.h) between a simulated instrument and a
// program in the same process, which reaches it through a platform backend of
// its own. It carries bytes as Line does, at the line's rate (10 bits per
// byte) in the instrument's direction towards the program, 14 bytes at a
// time as a UART's FIFO hands them on, with a reply starting once the
// command it answers has fully arrived, but by the simulated clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim_clock.h"
#include "wire.h"

namespace sim {

class SimLine : public Wire {
public:
    SimLine(SimClock& clock, std::uint32_t baud);

    // The instrument's side.
    bool ok() const override;
    std::uint32_t baud() const override { return baud_; }
    bool send(const void* data, std::size_t size, const std::atomic<bool>& stop) override;
    int receive(void* buffer, std::size_t size, int timeout_ms) override;
    void drop() override;
    Clock::time_point now() const override;
    double utc_now() const override { return clock_.utc(); }
    bool sleep_until(Clock::time_point when, const std::atomic<bool>& stop) override;
    void thread_starts() override { clock_.join(); }
    void thread_ended() override { clock_.leave(); }

    // The program's side, each under the clock's lock (SimClock::locked):
    // what has reached the program and waits to be read, taking it, writing
    // to the instrument and clearing what waits.
    bool gone() const { return gone_; }
    std::size_t waiting() const { return to_program_.size(); }
    std::size_t take(void* buffer, std::size_t size);
    void put(const void* data, std::size_t size);
    void purge() { to_program_.clear(); }

    SimClock& clock() { return clock_; }
    // Bytes lost because the program's side was full.
    std::size_t lost_bytes() const { return lost_; }

protected:
    bool hand_on(const std::string& bytes) override;

private:
    static SimClock::Duration sim_time(Clock::time_point t) {
        return std::chrono::duration_cast<SimClock::Duration>(t.time_since_epoch());
    }

    SimClock& clock_;
    std::uint32_t baud_;
    SimClock::Duration byte_time_;
    bool gone_ = false;
    std::string to_program_;
    std::string to_instrument_;
    Clock::time_point tx_free_{};    // when the wire towards the program is idle again
    SimClock::Duration rx_free_{0};  // when the wire from the program is idle again
    std::size_t lost_ = 0;
};

}  // namespace sim
