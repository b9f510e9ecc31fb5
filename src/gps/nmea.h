// Pieces the GPS link's files share: the NMEA sum, the console view of
// received text, and the field walk of the two sentences the link reads. Not
// part of the link's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gps/gps.h"

namespace gps {

// Longer than any sentence a receiver sends (proprietary ones run to 200
// characters); a longer run without a line end is not a sentence.
constexpr std::size_t kLongestSentence = 1000;

// XOR of the bytes in [begin, end), each as an 8-bit value.
unsigned nmea_sum(const char* begin, const char* end);

// The value of one hexadecimal digit of a checksum tail (either case); -1
// for any other character.
int hex_value(char c);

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

// The record's time of day from its utcTime, and its whole degrees, minutes
// and decimal degrees from a ddmm.mmmm value: the rules both ways of filling
// the record share.
void apply_time_rule(GpsFix& fix);
void apply_degree_rule(float& value, std::int32_t& degrees, float& minutes);

// The console lines of a GGA's fields as they stand in the record: the time
// line, latitude and longitude with their hemispheres, the fix quality and
// the satellites in use.
void print_gga_fields(const GpsFix& fix);

// A double truncated toward zero into 32 bits, held at the ends of the range
// (NaN gives 0), so that no received number can overflow a conversion.
std::int32_t truncate_to_int32(double value);

// The line of gps_data.txt for an accepted fix.
void write_data_line(std::FILE* data, const GpsFix& fix);

// One sentence of the stream, split: "$GNGGA,...*hh" gives the name
// "GNGGA", the talker "GN", the type "GGA" and the fields after the name,
// the checksum tail cut off. A proprietary sentence ($P...) has no type.
struct Sentence {
    std::string text;  // from the '$' to the end of the tail, no line end
    std::string name;
    std::string talker;
    std::string type;
    std::vector<std::string> fields;
    bool checksummed = false;  // a "*hh" tail, and it holds
};

enum class SentenceStatus {
    ok,
    bad_checksum,  // a "*hh" tail that does not hold
    malformed,     // a byte that is not printable, or a tail that is not "*hh"
};

// `line` is one line from the '$' on, without its line end.
SentenceStatus split_sentence(const std::string& line, Sentence& out);

// What a GGA, VTG or RMC gives the link, every value checked: a field that
// is given is a number wholly (no "nan", "inf", exponent or trailing
// letters) and in range, a hemisphere is N/S or E/W, and a sentence without
// a checksum has every field of its type. -1 for a number not given.
struct GgaValues {
    bool has_time = false;
    double time = 0.0;  // hhmmss.sss
    bool has_position = false;
    double latitude = 0.0;  // decimal degrees, magnitudes
    double longitude = 0.0;
    int quality = -1;
    int satellites = -1;
    double hdop = -1.0;             // horizontal dilution of precision
    double geoid_separation = 0.0;  // m, the geoid above the ellipsoid; 0 when not given

    // What the GpsFix record keeps of them, in its four-byte widths, each
    // the nearest float to the field's text.
    char latitude_hemisphere = '\0';  // 'N' or 'S' with a position
    char longitude_hemisphere = '\0';
    float latitude_ddmm = 0.0f;  // ddmm.mmmm as received
    float longitude_ddmm = 0.0f;
    bool has_altitude = false;
    float altitude = 0.0f;
    std::string altitude_unit;  // as received, at most three characters
};

struct CourseValues {
    bool has_time = false;  // RMC only
    double time = 0.0;
    bool valid = false;  // VTG mode not N; RMC status A and mode not N
    bool has_course = false;
    double course = 0.0;  // degrees true
    bool has_speed = false;
    double speed_kmh = 0.0;
};

enum class FieldCheck {
    ok,
    cut,           // a field missing or malformed: the sentence is not whole
    out_of_range,  // a value no receiver on a vehicle gives
};

FieldCheck check_gga(const Sentence& s, GgaValues& out);
FieldCheck check_vtg(const Sentence& s, CourseValues& out);
FieldCheck check_rmc(const Sentence& s, CourseValues& out);

// The checked values of a GGA and of the epoch's course sentence (null: the
// epoch had none) into `fix`, as the field walk would leave it: a time,
// position or altitude not given keeps the record's earlier one; a quality
// or satellite count not given is 0; course and speed not given are 0 with
// an empty letter. No output.
void set_fix(const GgaValues& gga, const CourseValues* course, GpsFix& fix);

// The epoch's GGA and course sentence into gps_fix and gps_position (by
// set_fix), with the console report, gps_log.txt and (for a usable fix)
// gps_data.txt. `course` may be null. True for a usable fix.
bool apply_epoch(const Sentence& gga, const GgaValues& values, const Sentence* course,
                 const CourseValues* course_values);

}  // namespace gps
