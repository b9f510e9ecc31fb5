#include "accl/accl.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "serial/serial.h"

double accl_start_time = 0.0;
double accl_end_time = 0.0;
double accl_time_step = 0.0;
double accl_acceleration[3] = {0.0, 0.0, 0.0};
double accl_velocity[3] = {0.0, 0.0, 0.0};
double accl_position[3] = {0.0, 0.0, 0.0};
double accl_velocity_prev[3] = {0.0, 0.0, 0.0};

namespace {

constexpr int kSamples = 1;  // messages averaged per reading

// A failed read is retried after the time a whole message's read may take,
// so a dead line is not polled in a loop.
constexpr std::uint32_t kMessageReadTimeoutMs = read_timeout_ms(kAcclMessageSize);

// Milliseconds from one tick count to a later one. The count wraps every
// 2^32 ms (about 49.7 days); unsigned subtraction gives the real interval
// across a wrap.
double ticks_between(double from, double to) {
    return static_cast<double>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

// Reads one message, retrying a failing read call. Returns false when the
// line stayed dead for every attempt.
bool read_message(char (&accl_sample_data)[kAcclMessageSize], std::uint32_t& number_bytes) {
    for (int attempt = 1; attempt <= kAcclReadAttempts; ++attempt) {
        if (platform::read_device(accl_port, accl_sample_data, kAcclMessageSize, &number_bytes)) {
            return true;
        }
        std::printf("Serial Read Error\n");
        if (attempt < kAcclReadAttempts) platform::sleep_ms(kMessageReadTimeoutMs);
    }
    return false;
}

// "Recieved: ..." with the buffer's text up to its first zero byte; line
// noise other than CR, LF and TAB is shown as '.' so it cannot upset the
// console.
void print_received(const char (&accl_sample_data)[kAcclMessageSize]) {
    char shown[kAcclMessageSize + 1] = {0};
    for (int i = 0; i < kAcclMessageSize && accl_sample_data[i] != '\0'; ++i) {
        shown[i] = shown_text_byte(static_cast<unsigned char>(accl_sample_data[i]));
    }
    std::printf("Recieved: %s\n", shown);
}

// The value of an axis text in g. An empty text (no label in the message) is
// 0.0. Otherwise the text must begin, after blanks, with a decimal number
// (sign, digits, point, exponent) of finite size; what follows it is the
// rest of the message and is ignored. False for any other text ("x= abc",
// "x=    ", "x= nan"): line noise never reads as a value.
bool read_value(const char* text, double& g) {
    const char* begin = text;
    const char* const end = text + std::strlen(text);
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    if (text == end) {
        g = 0.0;
        return true;
    }
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(begin, end, value);
    if (read.ec != std::errc() || !std::isfinite(value)) return false;
    g = value;
    return true;
}

// The module ends each message with its line end (CR LF): a message that
// a wrong baud rate garbled, or that a read began in the middle of, does not.
bool framed(const char (&message)[kAcclMessageSize]) {
    const char last = message[kAcclMessageSize - 1];
    return last == '\n' || last == '\r';
}

}  // namespace

void read_accelerometer(int type) {
    read_accelerometer_checked(type);
}

bool AcclAligner::ready(double now_ms) {
    if (!realigning_) return true;
    std::uint32_t waiting = 0;
    if (!platform::input_waiting(accl_port, &waiting)) return false;
    if (waiting != waiting_) {
        waiting_ = waiting;
        since_ms_ = now_ms;
        return false;
    }
    if (now_ms - since_ms_ < kAcclQuietMs) return false;
    platform::purge_comm(accl_port, platform::kPurgeRxClear);
    realigning_ = false;
    waiting_ = 0xffffffffu;
    return false;
}

AcclReadResult read_accelerometer_checked(int type) {
    AcclReadResult reading;
    char accl_sample_data[kAcclMessageSize] = {0};
    double accl_sum[3] = {0.0, 0.0, 0.0};

    std::FILE* log = platform::open_log_file("accl.txt", "a", platform::LogOpen::quiet);
    if (log == nullptr) std::printf("\nfile open error");

    double accl_buff[kSamples][3] = {};

    // Nothing is stored until the message is in: a reading that gives up on
    // a dead line leaves every running value as it was.
    const double end_time = platform::tick_count();
    std::printf("\nstart time : %f", accl_start_time);
    std::printf("\nend time : %f\n", end_time);
    double time_step = ticks_between(accl_start_time, end_time) / 1000.0;

    if (type == kAcclFirstReading) {
        // The first message may be cut short by the moment the port was
        // opened: it is discarded, and a first reading covers no time.
        std::uint32_t number_bytes = 0;
        if (platform::read_device(accl_port, accl_sample_data, kAcclMessageSize, &number_bytes)) {
            reading.bytes += number_bytes;
        }
        time_step = 0.0;
    }

    const double start_time = platform::tick_count();
    for (int sample = 0; sample < kSamples; ++sample) {
        std::uint32_t number_bytes = 0;
        if (!read_message(accl_sample_data, number_bytes)) {
            platform::close_log_file(log);
            return reading;
        }
        reading.bytes += number_bytes;
        reading.framed = framed(accl_sample_data);
        print_received(accl_sample_data);
        platform::purge_comm(accl_port, platform::kPurgeRxClear | platform::kPurgeTxClear);

        // A message with a value that is not a number gives no reading: the
        // running values stay as they were, as on a dead line, rather than
        // integrate a made-up 0 g.
        const AcclValues values = scan_accl_message(accl_sample_data);
        const char* const texts[3] = {values.xval, values.yval, values.zval};
        reading.labelled = true;
        for (int axis = 0; axis < 3; ++axis) {
            reading.labelled = reading.labelled && texts[axis][0] != '\0';
            if (!read_value(texts[axis], accl_buff[sample][axis])) {
                std::printf("Accl %c value not a number\n", "xyz"[axis]);
                platform::close_log_file(log);
                reading.labelled = false;
                return reading;
            }
        }
    }

    reading.taken = true;
    accl_end_time = end_time;
    accl_time_step = time_step;
    accl_start_time = start_time;
    for (int sample = 0; sample < kSamples; ++sample) {
        for (int axis = 0; axis < 3; ++axis) accl_sum[axis] += accl_buff[sample][axis];
    }
    for (int axis = 0; axis < 3; ++axis) {
        accl_acceleration[axis] = accl_sum[axis] / static_cast<double>(kSamples) * kGravity;
    }

    const double* a = accl_acceleration;
    std::printf("Before Change Acceleration : %f %f %f\n", a[0], a[1], a[2]);
    if (log != nullptr) std::fprintf(log, "%f %f %f", a[0], a[1], a[2]);

    if (type == kAcclVelocityStart) {
        for (int axis = 0; axis < 3; ++axis) {
            accl_velocity_prev[axis] = accl_acceleration[axis] * accl_time_step;
        }
        if (log != nullptr) {
            std::fprintf(log, " %f\n", accl_end_time / 1000.0);
            platform::close_log_file(log);
        }
        return reading;
    }

    std::printf("Acceleration : %f %f %f\n", a[0], a[1], a[2]);
    const double dt = accl_time_step;
    for (int axis = 0; axis < 3; ++axis) {
        accl_velocity[axis] = accl_acceleration[axis] * dt + accl_velocity_prev[axis];
        accl_position[axis] =
            accl_velocity_prev[axis] * dt + 0.5 * accl_acceleration[axis] * dt * dt;
    }
    const double* s = accl_position;
    std::printf("Position :%f %f %f\n", s[0], s[1], s[2]);
    if (log != nullptr) std::fprintf(log, " %f\n", accl_end_time / 1000.0);
    std::printf("Time : %f\n", accl_time_step);
    for (int axis = 0; axis < 3; ++axis) accl_velocity_prev[axis] = accl_velocity[axis];
    platform::close_log_file(log);
    return reading;
}
