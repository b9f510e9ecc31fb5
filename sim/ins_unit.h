// The simulated inertial unit: single-letter commands, each a letter and a
// zero byte ('z' and 'T' then a 4-byte little-endian value), answered as a
// unit does:
//   'R' -> 'H'    'v' -> 23-byte version   'S' -> 6-byte serial number
//   'a' -> 'A' (angle mode)    'z' value -> 'Z'    'T' value -> nothing
//   'P' then 'G', or 'C' -> a 24-byte packet of the current motion sample
// Before angle mode words 1-3 carry the angular rates, after it the angles.
// Yaw is clamped to the word's +-80 degree range. Word 8 is the unit's
// temperature in hundredths of a degree; bytes 0-1 are the header 55 AA and
// bytes 20-21 a zero status word.
//
// By default the unit is bolted in the car (its samples from an
// InertialSource, the simulated one BoltedUnit with its errors and the
// car's mounting): it samples at its own rate, and a poll gets the latest
// sample. Words 1-3 are its angular rates in its own axes (x forward, y
// left, z up when square: rates against the stars, right-handed) or its
// attitude as the truth gives attitudes (roll with the right side down,
// pitch with the nose up, yaw clockwise from north); words 4-6 its specific force in g (the
// simulator's g, kGravity) in its axes, gravity included, plus on x and y the offsets the decoder
// removes (kInsAccelBiasX, kInsAccelBiasY), so that a level unit at rest decodes to about zero, z
// less the gravity in kInsAccelBiasZ. Word 7 is the sample's number, word 9 the unit's clock at the
// sample in milliseconds (both wrap at 16 bits).
//
// With "axes" "earth" it is the levelled unit: sampled at each poll, words
// 4-6 carry the north, east and up accelerations so that the decoder's
// bias-corrected values times the gravity factor give them in m/s^2, plus
// the unit's own errors: on each axis a constant bias beyond the fixed ones
// the decoder removes (by default between 1.5 and 3 mg, its sign and size
// set by --seed) and white noise of 1.5 mg RMS per sample by default. Words
// 7 and 9 are a packet counter and the time of the poll in milliseconds.
//
// Options besides the common faults:
//   "answer-ping" N   answers only from the N-th ping on (earlier pings get
//                     no reply)
//   "axes" A          "vehicle" (default): bolted in the car (the options of
//                     bolted_unit.h and installation.h apply); "earth": the
//                     levelled unit, whose options follow
//   "bias" B          each axis's bias drawn between B/2 and B mg; "X,Y,Z"
//                     sets the three biases in mg
//   "accel-noise" S   white noise of S mg (standard deviation) on each axis
//   "freeze" T        from T seconds on, every poll gets the packet sent
//                     last (its sample counter frozen)
//   "ideal"           neither bias nor noise beyond a count's (as "bias" 0
//                     and "accel-noise" 0)
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "bolted_unit.h"
#include "inertial_source.h"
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

    // The levelled unit's own accelerometer errors (g) and the axes it
    // measures along.
    struct AccelErrors {
        double bias[3] = {0.0, 0.0, 0.0};
        double noise = 0.0;  // standard deviation of each sample's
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
    // The bolted-in unit's packet for one of its samples.
    static std::string encode_sample(const InertialSample& sample, bool angle_mode);

    // The bolted-in unit's errors as drawn (all zero for the levelled unit),
    // and the car's mounting and lever arms.
    const BoltedErrors& unit_errors() const { return unit_errors_; }
    const Car& car() const { return motion().car(); }
    // The bolted-in unit's sample at `t` (its source's), before encoding.
    InertialSample sample_at(double t) { return source_->sample_at(t); }
    // Plays another source's samples (a recording) through the same
    // commands and packets; before the unit starts.
    void play(std::unique_ptr<InertialSource> source) { source_ = std::move(source); }

    // The packet a poll at `t` seconds gets (the unit's state moves on).
    std::string poll_packet(double t);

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
    double freeze_at_ = -1.0;  // s: from then on the packet stays (none below 0)
    std::string packet_;       // the last packet sent
    AccelErrors errors_;
    BoltedErrors unit_errors_;
    std::unique_ptr<InertialSource> source_;  // none for the levelled unit
    std::mt19937_64 error_random_;            // apart from the faults' stream
    char pending_ = 0;                        // a letter waiting for its zero byte
    int value_needed_ = 0;                    // bytes of a 4-byte value still to come
    bool angle_mode_ = false;
    std::uint16_t counter_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    int pings_ = 0;
};

}  // namespace sim
