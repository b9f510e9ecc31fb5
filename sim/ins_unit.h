// The simulated inertial unit: single-letter commands, each a letter and a
// zero byte ('z' and 'T' then a 4-byte little-endian value), answered as a
// unit does:
//   'R' -> 'H'    'v' -> 23-byte version   'S' -> 6-byte serial number
//   'a' -> 'A' (angle mode)    'z' value -> 'Z'    'T' value -> nothing
//   'P' then 'G', or 'C' -> a 24-byte packet of the current motion sample
// Before angle mode words 1-3 carry the angular rates, after it the angles.
// Words 4-6 carry the north, east and up accelerations so that the decoder's
// bias-corrected values times the gravity factor give them in m/s^2. Yaw is
// clamped to the word's +-80 degree range. Words 7, 8 and 9 are a packet
// counter, the unit's temperature in hundredths of a degree and its clock in
// milliseconds (both counts wrap at 16 bits); bytes 0-1 are the header 55 AA
// and bytes 20-21 a zero status word.
//
// Fault options besides the common ones: "answer-ping" N answers only from
// the N-th ping on (earlier pings get no reply).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "instrument.h"

namespace sim {

class InsUnit : public Instrument {
public:
    static constexpr std::uint32_t kBaud = 38400;
    static constexpr int kDefaultCom = 8;
    static const char kVersion[];  // 23 bytes
    static const char kSerial[];   // 6 bytes

    InsUnit(const InstrumentConfig& config, const Motion& motion);
    ~InsUnit() override;

    // The noise-free packet for one sample.
    static std::string encode_packet(const Truth& truth, bool angle_mode, std::uint16_t counter,
                                     std::uint16_t clock_ms);

    // Everything the program sent (the first 64 KiB), and the pings seen.
    std::string received() const;
    int pings() const;

protected:
    void run() override;
    std::string format_payload(const std::string& bytes) const override;

private:
    void take(unsigned char byte);
    void execute(char letter);
    void send_packet();

    int answer_ping_ = 0;
    char pending_ = 0;      // a letter waiting for its zero byte
    int value_needed_ = 0;  // bytes of a 4-byte value still to come
    bool angle_mode_ = false;
    std::uint16_t counter_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    int pings_ = 0;
};

}  // namespace sim
