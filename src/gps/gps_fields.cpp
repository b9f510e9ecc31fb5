// The field walk of the stored GGA and VTG sentences into the GpsFix record,
// the record's time and degree rules, and the console lines of its GGA fields.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gps/nmea.h"

namespace {

// Walks the comma-separated fields of a stored sentence, starting after the
// comma that ends its name. A field runs to the next comma or to the end of
// the stored text, so the last one takes in the checksum tail and CR LF.
class FieldWalk {
public:
    explicit FieldWalk(const char* sentence) : at_(std::strchr(sentence, ',')) {
        at_ = at_ ? at_ + 1 : sentence + std::strlen(sentence);  // no comma: every field empty
    }

    struct Field {
        const char* begin;
        std::size_t size;
    };

    Field next() {
        const char* begin = at_;
        while (*at_ != '\0' && *at_ != ',') ++at_;
        const Field field{begin, static_cast<std::size_t>(at_ - begin)};
        if (*at_ == ',') ++at_;
        return field;
    }

    void skip(int fields) {
        while (fields-- > 0) next();
    }

private:
    const char* at_;
};

// The field's characters, cut to the buffer's capacity, terminated.
template <std::size_t N>
const char* gather(FieldWalk::Field field, char (&buffer)[N]) {
    const std::size_t n = field.size < N - 1 ? field.size : N - 1;
    std::memcpy(buffer, field.begin, n);
    buffer[n] = '\0';
    return buffer;
}

// "%ld" and "%f" conversions: leading blanks skipped, the number ends at the
// first character that cannot continue it, and without a number the record
// field keeps its value. The result tells whether a number was read.
bool read_integer(const char* text, std::int32_t& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text) return false;
    out = gps::truncate_to_int32(static_cast<double>(value));
    return true;
}

bool read_float(const char* text, float& out) {
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text) return false;
    out = value;
    return true;
}

// A text field as received, ending at the tail ('*', CR or LF) and at most
// three characters long.
void read_text(FieldWalk::Field field, char (&out)[4]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t k = 0; k < field.size && k < sizeof out - 1; ++k) {
        const char c = field.begin[k];
        if (c == '*' || c == '\r' || c == '\n') break;
        out[k] = c;
    }
}

// Latitude or longitude. An empty field keeps the three record fields as
// the last fix left them.
template <std::size_t N>
void read_coordinate(FieldWalk::Field field, char (&buffer)[N], float& value, std::int32_t& degrees,
                     float& minutes) {
    if (read_float(gather(field, buffer), value)) gps::apply_degree_rule(value, degrees, minutes);
}

}  // namespace

namespace gps {

// Local time is UTC + 8 hours; UTC hours 16 to 23 become 0 to 7 and the date
// is not tracked.
void apply_time_rule(GpsFix& fix) {
    fix.utcHour = fix.utcTime / 10000;
    fix.utcMinute = (fix.utcTime - fix.utcHour * 10000) / 100;
    fix.utcSecond = fix.utcTime - fix.utcHour * 10000 - fix.utcMinute * 100;
    fix.localHour = (fix.utcHour < 0 || fix.utcHour > 15) ? fix.utcHour - 16 : fix.utcHour + 8;
    fix.localMinute = fix.utcMinute;
    fix.localSecond = fix.utcSecond;
    fix.localSeconds = fix.localHour * 3600 + fix.localMinute * 60 + fix.localSecond;
}

// ddmm.mmmm (or dddmm.mmmm) in `value` -> whole degrees, minutes, and then
// decimal degrees in `value`.
void apply_degree_rule(float& value, std::int32_t& degrees, float& minutes) {
    degrees = truncate_to_int32(value / 100.0);
    minutes = static_cast<float>(value - degrees * 100.0);
    value = static_cast<float>(degrees + minutes / 60.0);
}

void print_gga_fields(const GpsFix& fix) {
    std::printf("%02ld:%02ld:%02ld UTC = %02ld:%02ld:%02ld SGT\n", static_cast<long>(fix.utcHour),
                static_cast<long>(fix.utcMinute), static_cast<long>(fix.utcSecond),
                static_cast<long>(fix.localHour), static_cast<long>(fix.localMinute),
                static_cast<long>(fix.localSecond));
    std::printf("\t%02d DEG\t%2.4f MIN\n", static_cast<int>(fix.latDegrees),
                static_cast<double>(fix.latMinutes));
    print_received(" %s\n", fix.latDirection, sizeof fix.latDirection);
    std::printf("\t%03d DEG\t%2.4f MIN\n", static_cast<int>(fix.lonDegrees),
                static_cast<double>(fix.lonMinutes));
    print_received(" %s\n", fix.lonDirection, sizeof fix.lonDirection);
    std::printf(" Position Fix : %d\n", static_cast<int>(fix.positionFix));
    std::printf(" Number of Satellites : %d\n", static_cast<int>(fix.satelliteNo));
}

// $GPGGA,022021.00,3644.759368,S,17444.072860,E,1,07,1.1,56.1,M,37.0,M,,*49
// Time, latitude, N/S, longitude, E/W, fix quality, satellites, dilution,
// altitude and its unit; fields 11 onwards (geoid height, DGPS age and station) are not read.
void parse_gga_fields(const char* sentence, GpsFix& fix) {
    char timeString[24];
    char latitudeString[22];
    char longitudeString[24];
    char positionFix[4];
    char satelliteNo[6];
    char altitude[14];
    FieldWalk walk(sentence);

    read_integer(gather(walk.next(), timeString), fix.utcTime);
    apply_time_rule(fix);
    read_coordinate(walk.next(), latitudeString, fix.latitude, fix.latDegrees, fix.latMinutes);
    read_text(walk.next(), fix.latDirection);
    read_coordinate(walk.next(), longitudeString, fix.longitude, fix.lonDegrees, fix.lonMinutes);
    read_text(walk.next(), fix.lonDirection);
    read_integer(gather(walk.next(), positionFix), fix.positionFix);
    read_integer(gather(walk.next(), satelliteNo), fix.satelliteNo);
    walk.skip(1);  // horizontal dilution
    read_float(gather(walk.next(), altitude), fix.altitude);
    read_text(walk.next(), fix.altitudeUnit);
    // Nothing else prints between the fields, so the lines come together.
    print_gga_fields(fix);
}

// $GPVTG,301.9,T,283.6,M,0.0,N,0.0,K,A*27
// Course true and T, course magnetic and M, speed in knots and N, speed in
// km/h and K, mode; only the true course and the km/h speed are read.
void parse_vtg_fields(const char* sentence, GpsFix& fix) {
    char arcDeg[14];
    char groundSpeed[14];
    FieldWalk walk(sentence);

    read_float(gather(walk.next(), arcDeg), fix.arcDeg);
    read_text(walk.next(), fix.arcDegRef);
    walk.skip(4);  // magnetic course, its letter, speed in knots, its letter
    read_float(gather(walk.next(), groundSpeed), fix.groundSpeed);
    read_text(walk.next(), fix.groundSpeedUnit);
}

}  // namespace gps
