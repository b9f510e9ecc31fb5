/*
 * Independent helpers for NMEA text: XOR checksum and hex digits, a console echo through a bounded
 * copy, a saturating conversion to 32 bits, and zero bytes masked in place.
 */
#include <cstdio>

#include "gps/nmea.h"
#include "serial/serial.h"

namespace gps {

unsigned nmea_sum(const char* begin, const char* end) {
    unsigned sum = 0;
    for (const char* c = begin; c < end; ++c) sum ^= static_cast<unsigned char>(*c);
    return sum;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void print_received(const char* format, const char* text, std::size_t max_chars) {
    char shown[kGpsBufferSize];
    std::size_t n = 0;
    // Stops one short of the buffer to leave room for the terminator; max_chars bounds text
    // without a zero byte.
    for (; n < max_chars && n < sizeof shown - 1 && text[n] != '\0'; ++n) {
        shown[n] = shown_text_byte(static_cast<unsigned char>(text[n]));
    }
    shown[n] = '\0';
    std::printf(format, shown);
}

std::int32_t truncate_to_int32(double value) {
    // NaN alone differs from itself; casting it or an out-of-range value would be undefined.
    if (value != value) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

void zero_bytes_as_dots(char* bytes, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (bytes[k] == '\0') bytes[k] = '.';
    }
}

}  // namespace gps
