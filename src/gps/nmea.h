// Pieces the GPS link's files share: the NMEA sum, the console view of
// received text, and the field walk of the two sentences the link reads. Not
// part of the link's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gps/gps.h"

namespace gps {

// XOR of the bytes in [begin, end), each as an 8-bit value.
unsigned nmea_sum(const char* begin, const char* end);

// printf(format, text) with text cut at max_chars and every byte outside
// printable ASCII, other than CR, LF and TAB, shown as '.'. format holds one
// "%s".
void print_received(const char* format, const char* text, std::size_t max_chars);

// A zero byte from the line would end the text early and hide the rest of
// the read: each of the `count` bytes that is zero becomes '.'.
void zero_bytes_as_dots(char* bytes, std::size_t count);

// The field walk of one stored sentence into `fix`, with the console lines of
// the GGA fields. A numeric field without a number leaves its record field
// as it was.
void parse_gga_fields(const char* sentence, GpsFix& fix);
void parse_vtg_fields(const char* sentence, GpsFix& fix);

// A double truncated toward zero into 32 bits, held at the ends of the range
// (NaN gives 0), so that no received number can overflow a conversion.
std::int32_t truncate_to_int32(double value);

}  // namespace gps
