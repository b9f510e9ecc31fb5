// The simulated inertial unit: single-letter commands, each a letter and a
// zero byte ('z' and 'T' then a 4-byte little-endian value), answered as a
// unit does:
//   'R' -> 'H'    'v' -> 23-byte version   'S' -> 6-byte serial number
//   'a' -> 'A' (angle mode)    'z' value -> 'Z'    'T' value -> nothing
//   'P' then 'G', or 'C' -> a 24-byte packet of the current motion sample
// Before angle mode words 1-3 carry the angular rates, after it the angles.
// Words 4-6 carry the north, east and up accelerations so that the decoder's
// bias-corrected values times the gravity factor give them in m/s^2, plus
// the unit's own errors: on each axis a constant bias beyond the fixed ones
// the decoder removes (by default between 1.5 and 3 mg, its sign and size
// set by --seed) and white noise of 1.5 mg RMS per sample by default. Yaw is
// clamped to the word's +-80 degree range. Words 7, 8 and 9 are a packet
// counter, the unit's temperature in hundredths of a degree and its clock in
// milliseconds (both counts wrap at 16 bits); bytes 0-1 are the header 55 AA
// and bytes 20-21 a zero status word.
//
// Options besides the common faults:
//   "answer-ping" N   answers only from the N-th ping on (earlier pings get
//                     no reply)
//   "bias" B          each axis's bias drawn between B/2 and B mg; "X,Y,Z"
//                     sets the three biases in mg
//   "accel-noise" S   white noise of S mg (standard deviation) on each axis
//   "ideal"           neither bias nor noise beyond a count's (as "bias" 0
//                     and "accel-noise" 0)
//   "axes" A          "earth" (default): words 4-6 are north, east and up;
//                     "vehicle": forward, right and up, as a unit bolted to
//                     the vehicle measures them
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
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

    // The unit's own accelerometer errors (g) and the axes it measures along.
    struct AccelErrors {
        double bias[3] = {0.0, 0.0, 0.0};
        double noise = 0.0;  // standard deviation of each sample's
        bool vehicle_axes = false;
    };
    static constexpr double kDefaultBias = 3.0e-3;   // g, the largest drawn
    static constexpr double kDefaultNoise = 1.5e-3;  // g

    // The errors set by the options, with their random draws from `seed`.
    static AccelErrors accel_errors(const InstrumentConfig& config, std::uint64_t seed);
    const AccelErrors& errors() const { return errors_; }

    // `truth` with its accelerations (m/s^2) as the unit measures them: in its
    // axes, with its bias and with noise drawn from `random`.
    static Truth measured(const Truth& truth, const AccelErrors& errors, std::mt19937_64& random);

    // The noise-free packet for one sample.
    static std::string encode_packet(const Truth& truth, bool angle_mode, std::uint16_t counter,
                                     std::uint16_t clock_ms);

    // The packet a poll at `t` seconds gets (the unit's state moves on). A
    // unit of another source of samples gives its own.
    virtual std::string poll_packet(double t);
    bool angle_mode() const { return angle_mode_; }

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
    AccelErrors errors_;
    std::mt19937_64 error_random_;  // apart from the faults' stream
    char pending_ = 0;              // a letter waiting for its zero byte
    int value_needed_ = 0;          // bytes of a 4-byte value still to come
    bool angle_mode_ = false;
    std::uint16_t counter_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    int pings_ = 0;
};

}  // namespace sim
