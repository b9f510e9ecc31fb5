/*
 * Plays an inertial unit on a serial line. Bytes from the program pass one at a time through a
 * small state machine that joins a letter, its zero byte and sometimes a 4-byte value into a
 * command, and the finished command sends a fixed reply or a packet. A packet comes either from a
 * source's sample or, without a source, from the motion at the time of the poll with errors and
 * noise added. Both ways end in the same packing of scaled words and checksum. The received bytes
 * and the ping count are shared with other callers under a mutex.
 */
#include "ins_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "accl/accl.h"
#include "ins/ins.h"
#include "installation.h"
#include "numbers.h"

namespace sim {

namespace {

constexpr std::size_t kReceivedKept = 64 * 1024;
constexpr double kWordNoise = 1.0;  // counts, standard deviation, on words 1-6

// The count a decoder scaling by full_scale / 32768 turns back into value.
int to_count(double value, double full_scale) {
    // The clamp matters at full scale: 3 g on a 3 g scale gives 32768, one more than a signed word
    // holds, and is sent as 32767. 1 g gives 10922.67, rounded to 10923.
    const double count = std::round(value * 32768.0 / full_scale);
    return static_cast<int>(std::clamp(count, -32768.0, 32767.0));
}

// Words are numbered from 0 and go high byte first, so word 7 fills bytes 14 and 15. The cast to
// 16 bits keeps a negative count in two's complement: -1 becomes ff ff.
void put_word(std::string& packet, int n, int count) {
    const auto word = static_cast<std::uint16_t>(count);
    packet[static_cast<std::size_t>(2 * n)] = static_cast<char>(word >> 8);
    packet[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>(word & 0xff);
}

}  // namespace

const char InsUnit::kVersion[] = "GPSINS SIM INS VER 1.00";
const char InsUnit::kSerial[] = "SN0001";
// sizeof counts the closing zero, which execute() leaves off when it sends these.
static_assert(sizeof InsUnit::kVersion == 24 && sizeof InsUnit::kSerial == 7,
              "replies of 23 and 6 bytes");

// The errors' own random stream, apart from the faults', so that the ideal
// unit sends exactly what it sent before errors existed.
InsUnit::InsUnit(const InstrumentConfig& config, const Motion& motion)
    : Instrument("ins", kBaud, config, motion),
      errors_(accel_errors(config, config.seed ^ 0xbb67ae8584caa73bULL)),
      error_random_(config.seed ^ 0x3c6ef372fe94f82bULL) {
    // The levelled unit leaves source_ empty, which is how poll_packet() tells the two apart. Each
    // random stream gets the seed mixed with a different constant, so draws in one do not shift
    // another.
    if (!levelled_unit(config)) {
        unit_errors_ = BoltedErrors::from(config, config.seed ^ 0xa54ff53a5f1d36f1ULL);
        source_ =
            std::make_unique<BoltedUnit>(motion, unit_errors_, config.seed ^ 0x9b05688c2b3e6c1fULL);
    }
    const auto it = config.extra.find("answer-ping");
    if (it != config.extra.end()) read_whole(it->second, answer_ping_);
    const auto freeze = config.extra.find("freeze");
    if (freeze != config.extra.end()) read_number(freeze->second, freeze_at_);
}

InsUnit::AccelErrors InsUnit::accel_errors(const InstrumentConfig& config, std::uint64_t seed) {
    const auto option = [&](const char* name) -> const char* {
        const auto it = config.extra.find(name);
        return it == config.extra.end() ? nullptr : it->second.c_str();
    };
    AccelErrors e;
    e.noise = kDefaultNoise;
    double given[3];
    if (const char* v = option("accel-noise"); v && read_number(v, given[0])) {
        e.noise = std::fabs(given[0]) * 1e-3;
    }
    const char* bias = option("bias");
    // Three numbers are taken as they stand, signs included, with nothing drawn. Otherwise a
    // single number sets the range: 4 gives each axis 2 to 4 mg with a random sign. If neither
    // reading succeeds, kDefaultBias is the upper end.
    if (bias && read_numbers(bias, given, 3)) {
        for (int k = 0; k < 3; ++k) e.bias[k] = given[k] * 1e-3;
    } else {
        const bool one = bias && read_number(bias, given[0]);
        const double largest = one ? std::fabs(given[0]) * 1e-3 : kDefaultBias;
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> size(0.5 * largest, largest);
        std::bernoulli_distribution negative(0.5);
        for (double& b : e.bias) {
            b = size(random);
            if (negative(random)) b = -b;
        }
    }
    // Comes last so that it overrides any bias or noise given beside it.
    if (option("ideal")) e = AccelErrors{};
    return e;
}

Truth InsUnit::measured(const Truth& truth, const AccelErrors& errors, std::mt19937_64& random) {
    Truth x = truth;
    double* axes[3] = {&x.accNorth, &x.accEast, &x.accUp};
    std::normal_distribution<double> white(0.0, 1.0);
    for (int k = 0; k < 3; ++k) {
        // The errors are in g and the accelerations in m/s^2, hence kGravity. With zero noise
        // nothing is drawn from the random stream.
        if (errors.bias[k] != 0.0) *axes[k] += errors.bias[k] * kGravity;
        if (errors.noise > 0.0) *axes[k] += errors.noise * kGravity * white(random);
    }
    return x;
}

InsUnit::~InsUnit() {
    // Stops the unit while the members run() uses still exist; in the base class's destructor they
    // would already be gone.
    stop();
}

namespace {

// Words 1-6 in the words' own units (deg, deg/s, g), then the counter and
// the clock.
std::string packet_of(const double words[6], bool angle_mode, std::uint16_t counter,
                      std::uint16_t clock_ms) {
    std::string packet(kInsPacketSize, '\0');
    packet[0] = '\x55';
    packet[1] = '\xaa';
    // Full scales of roll, pitch and yaw. A yaw of 90 degrees would be 36864 counts, so it is
    // clamped to 32767, just under 80 degrees.
    const double angles[3] = {180.0, 180.0, 80.0};
    for (int k = 0; k < 3; ++k) {
        put_word(packet, k + 1, to_count(words[k], angle_mode ? angles[k] : 150.0));
        put_word(packet, k + 4, to_count(words[k + 3], 3.0));
    }
    put_word(packet, 7, counter);
    put_word(packet, 8, 2850);
    put_word(packet, 9, clock_ms);
    // Taken once words 1-9 are in place, since it is computed from the packet itself. Word 10
    // keeps the zeros the packet was filled with.
    const auto sum =
        static_cast<int>(ins_checksum(reinterpret_cast<const unsigned char*>(packet.data())));
    put_word(packet, 11, sum);
    return packet;
}

}  // namespace

std::string InsUnit::encode_packet(const Truth& truth, bool angle_mode, std::uint16_t counter,
                                   std::uint16_t clock_ms) {
    const double words[6] = {
        angle_mode ? truth.roll : truth.rollRate,  angle_mode ? truth.pitch : truth.pitchRate,
        angle_mode ? truth.yaw : truth.yawRate,    truth.accNorth / kGravity + kInsAccelBiasX,
        truth.accEast / kGravity + kInsAccelBiasY, truth.accUp / kGravity + kInsAccelBiasZ};
    return packet_of(words, angle_mode, counter, clock_ms);
}

std::string InsUnit::encode_sample(const InertialSample& s, bool angle_mode) {
    // The z force already includes gravity, so unlike encode_packet() no kInsAccelBiasZ is added,
    // which would count gravity twice.
    const double words[6] = {angle_mode ? s.roll : s.rate[0], angle_mode ? s.pitch : s.rate[1],
                             angle_mode ? s.yaw : s.rate[2],  s.force[0] + kInsAccelBiasX,
                             s.force[1] + kInsAccelBiasY,     s.force[2]};
    // The small addition keeps a product just under a whole millisecond from being cut down: 1.005
    // s gives 1005, not 1004. Going through 64 bits makes the clock wrap, 70 s becoming 4464; a
    // direct conversion of so large a double to 16 bits is undefined.
    const auto clock_ms =
        static_cast<std::uint16_t>(static_cast<std::uint64_t>(s.t * 1000.0 + 1e-6));
    return packet_of(words, angle_mode, static_cast<std::uint16_t>(s.number), clock_ms);
}

std::string InsUnit::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int InsUnit::pings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pings_;
}

void InsUnit::run() {
    unsigned char buffer[256];
    while (!stopping() && !drop_due()) {
        const int n = line().receive(buffer, sizeof buffer, 50);
        if (n < 0) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the record is capped: bytes beyond the limit are still acted on below. The lock
            // ends before take(), because execute() locks the same mutex for a ping.
            const std::size_t room = kReceivedKept - std::min(kReceivedKept, received_.size());
            received_.append(reinterpret_cast<const char*>(buffer),
                             std::min(room, static_cast<std::size_t>(n)));
        }
        for (int i = 0; i < n && !stopping(); ++i) take(buffer[i]);
    }
}

// Each command is a letter and a zero byte; 'z' and 'T' are followed by a
// 4-byte value. A letter without its zero byte still counts; stray bytes are
// ignored.
void InsUnit::take(unsigned char byte) {
    // Value bytes are counted off unread, so one that equals a command letter starts nothing. The
    // command runs on the fourth.
    if (value_needed_ > 0) {
        if (--value_needed_ == 0) {
            execute(pending_);
            pending_ = 0;
        }
        return;
    }
    if (pending_ != 0 && byte == 0) {
        if (pending_ == 'z' || pending_ == 'T') {
            value_needed_ = 4;
            return;
        }
        execute(pending_);
        pending_ = 0;
        return;
    }
    // A letter still waiting runs when the next nonzero byte comes: for R, G, zero, the G sets off
    // R and the zero sets off G. The search string does not contain a zero byte, so a stray zero
    // leaves nothing pending.
    if (pending_ != 0) execute(pending_);
    pending_ = std::string("RvSazTPGC").find(static_cast<char>(byte)) != std::string::npos
                   ? static_cast<char>(byte)
                   : 0;
}

void InsUnit::execute(char letter) {
    switch (letter) {
        case 'R': {
            int ping;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ping = ++pings_;
            }
            // Unanswered pings count too: with answer_ping_ at 3, the first two get no reply and
            // the third does.
            if (ping >= answer_ping_) send_raw("H");
            break;
        }
        case 'v': send_raw(std::string(kVersion, sizeof kVersion - 1)); break;
        case 'S': send_raw(std::string(kSerial, sizeof kSerial - 1)); break;
        case 'a':
            angle_mode_ = true;
            send_raw("A");
            break;
        case 'z': send_raw("Z"); break;
        case 'G':
        case 'C': send_packet(); break;
        default: break;  // 'T' and 'P' have no reply of their own
    }
}

void InsUnit::send_packet() {
    const double t = elapsed();
    // The test for an empty packet lets a first poll after the freeze time still get one. While
    // frozen, poll_packet() is not called, so neither the counter nor the source advances.
    if (freeze_at_ < 0.0 || t < freeze_at_ || packet_.empty()) packet_ = poll_packet(t);
    send_item(packet_, 2);
}

std::string InsUnit::poll_packet(double t) {
    if (source_) return encode_sample(source_->sample_at(t), angle_mode_);
    Truth truth = measured(motion().at(t), errors_, error_random_);
    std::normal_distribution<double> noise(0.0, kWordNoise);
    // Noise of about one count on the measured words.
    const double count = 1.0 / 32768.0;
    // One count is the word's full scale over 32768, about 0.0055 degrees here and 0.09 mg for the
    // accelerations. Angles and rates are both drawn in either mode, so the mode does not change
    // how many numbers the stream gives.
    truth.roll += noise(random()) * 180.0 * count;
    truth.pitch += noise(random()) * 180.0 * count;
    truth.yaw += noise(random()) * 80.0 * count;
    truth.rollRate += noise(random()) * 150.0 * count;
    truth.pitchRate += noise(random()) * 150.0 * count;
    truth.yawRate += noise(random()) * 150.0 * count;
    truth.accNorth += noise(random()) * 3.0 * count * kGravity;
    truth.accEast += noise(random()) * 3.0 * count * kGravity;
    truth.accUp += noise(random()) * 3.0 * count * kGravity;
    const auto clock_ms = static_cast<std::uint16_t>(static_cast<std::uint64_t>(t * 1000.0));
    // Counted up before use, so the first packet carries 1.
    return encode_packet(truth, angle_mode_, ++counter_, clock_ms);
}

// The record shows a packet as ins_log.txt does: byte pairs in hexadecimal,
// each followed by a space.
std::string InsUnit::format_payload(const std::string& bytes) const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
        // The second condition closes an odd last byte: 55 aa 48 is shown as "55aa 48 ".
        if (i % 2 == 1 || i + 1 == bytes.size()) out += ' ';
    }
    return out;
}

}  // namespace sim
