/*
 * Sends a stream of fixed-width acceleration messages, paced by the line's clock. The constructor
 * settles the rate and line-end options, which run() then uses for each message it builds from the
 * motion's current truth plus fresh noise. The loop ends on a stop request, a due drop or a failed
 * send.
 */
#include "accl_module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "accl/accl.h"
#include "numbers.h"

namespace sim {

namespace {

constexpr double kNoise = 0.002;      // g, standard deviation on each axis
constexpr double kFullScale = 9.999;  // g: the most "%6.3f" shows with a sign

double held(double g) {
    return std::clamp(g, -kFullScale, kFullScale);
}

}  // namespace

AcclModule::AcclModule(const InstrumentConfig& config, const Motion& motion)
    : Instrument("accl", kBaud, config, motion) {
    // A rate that does not parse or is not positive leaves the default, so run() never divides by
    // zero.
    const auto it = config.extra.find("rate");
    if (it != config.extra.end()) {
        double rate = 0.0;
        if (read_number(it->second, rate) && rate > 0.0) rate_ = rate;
    }
    no_line_end_ = config.extra.count("no-line-end") > 0;
}

// Stopping must happen here, while run() and the fields it reads still belong to a live object.
AcclModule::~AcclModule() {
    stop();
}

std::string AcclModule::encode_message(double x, double y, double z) {
    char text[kAcclMessageSize + 1];
    // Each axis takes 9 characters, so 27 plus CR LF makes 29. Unclamped, -12.5 would print as
    // seven characters and push the line feed out of the buffer.
    std::snprintf(text, sizeof text, "x=%6.3f y=%6.3f z=%6.3f \r\n", held(x), held(y), held(z));
    return std::string(text, kAcclMessageSize);
}

void AcclModule::run() {
    using Clock = Wire::Clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
    std::normal_distribution<double> noise(0.0, kNoise);
    auto next = line().now();
    while (!stopping() && !drop_due()) {
        const auto now = line().now();
        if (now < next) {
            // Waits at most 50 ms at a time so the loop's exit conditions are rechecked even at
            // slow rates.
            pause_until(std::min<Clock::time_point>(next, now + std::chrono::milliseconds(50)));
            continue;
        }
        const Truth truth = motion().at(elapsed());
        std::string message = encode_message(truth.accNorth / kGravity + noise(random()),
                                             truth.accEast / kGravity + noise(random()),
                                             truth.accUp / kGravity + 1.0 + noise(random()));
        if (no_line_end_) message.resize(message.size() - 2);
        if (!send_item(message)) break;
        // A steady rate: a late message does not make the next ones crowd in.
        next = std::max(next + period, line().now());
    }
}

// The record shows a message as text, its line end and any other byte
// outside printable ASCII escaped.
std::string AcclModule::format_payload(const std::string& bytes) const {
    std::string out;
    for (const char c : bytes) {
        // Unsigned, so that byte 0xff compares above 0x7f and prints as \xff without sign
        // extension.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b >= 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace sim
