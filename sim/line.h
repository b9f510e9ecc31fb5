// A simulated serial line for one instrument: a pseudo-terminal whose slave
// a program opens as its COM port, while the instrument speaks on the master.
//
// The line keeps the slave open itself, so the master never sees a hang-up
// while no program has the port open and a program can close and reopen it.
// Both directions run at the line's real rate (10 bits per byte: 38400 baud
// is 3840 bytes/s): what the instrument sends reaches the program when its
// last bit would have, and what the program sends is taken in only as fast as
// the wire would carry it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire.h"

namespace sim {

class Line : public Wire {
public:
    // Creates the pseudo-terminal; ok() is false when none could be made.
    explicit Line(std::uint32_t baud);
    ~Line() override;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool ok() const override { return master_ >= 0; }
    const std::string& slave_path() const override { return slave_path_; }
    std::uint32_t baud() const override { return baud_; }
    Clock::duration byte_time() const { return byte_time_; }

    bool send(const void* data, std::size_t size, const std::atomic<bool>& stop) override;
    int receive(void* buffer, std::size_t size, int timeout_ms) override;
    // Closes both ends: the program sees the device vanish.
    void drop() override;

    // Bytes lost because the program's side was full.
    std::size_t lost_bytes() const { return lost_; }

protected:
    bool hand_on(const std::string& bytes) override;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    std::uint32_t baud_;
    Clock::duration byte_time_;
    Clock::time_point tx_free_;  // when the wire towards the program is idle again
    Clock::time_point rx_free_;  // when the wire from the program is idle again
    std::size_t lost_ = 0;
};

}  // namespace sim
