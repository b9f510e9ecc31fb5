// One NMEA 0183 sentence split into its name and fields, and the checks of
// the three sentences the link reads. No I/O.
#include <charconv>
#include <cmath>

#include "gps/nmea.h"
#include "serial/serial.h"

namespace gps {

namespace {

// The longest numeric field taken, in characters.
constexpr std::size_t kLongestNumber = 16;

// A number as NMEA writes one: an optional sign, digits, an optional point
// and more digits; at least one digit. Nothing else (no exponent, no "nan").
bool read_number(const std::string& field, double& out) {
    std::size_t k = 0;
    if (k < field.size() && (field[k] == '-' || field[k] == '+')) ++k;
    int digits = 0;
    bool point = false;
    for (; k < field.size(); ++k) {
        const char c = field[k];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    // The nearest double, as strtod gives it; from_chars takes no '+'.
    const char* first = field.data() + (field[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, field.data() + field.size(), out);
    return error == std::errc{} && std::isfinite(out);
}

// The nearest float to a field read_number took, as the record keeps it.
float record_float(const std::string& field) {
    float out = 0.0f;
    const char* first = field.data() + (field[0] == '+' ? 1 : 0);
    std::from_chars(first, field.data() + field.size(), out);
    return out;
}

// One to three digits.
bool read_count(const std::string& field, int& out) {
    if (field.empty() || field.size() > 3) return false;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

const std::string& field(const Sentence& s, std::size_t i) {
    static const std::string empty;
    return i < s.fields.size() ? s.fields[i] : empty;
}

// Each check below returns cut for a field that is not what its type
// holds, out_of_range for a number beyond what a receiver on a vehicle
// reports.
class Checker {
public:
    explicit Checker(const Sentence& s) : s_(s) {}
    FieldCheck result() const { return result_; }

    // Every field of the type is there when the sentence has no checksum to
    // vouch for its end.
    void fields_at_least(std::size_t n) {
        if (!s_.checksummed && s_.fields.size() < n) fail(FieldCheck::cut);
    }

    bool number(std::size_t i, double low, double high, double& out) {
        const std::string& f = field(s_, i);
        if (f.empty()) return false;
        // Longer than any receiver writes ("dddmm.mmmmmmm"), and longer than
        // the record's fields keep: the record would hold another value.
        if (f.size() > kLongestNumber) return fail(FieldCheck::out_of_range);
        if (!read_number(f, out)) return fail(FieldCheck::out_of_range);
        if (out < low || out > high) return fail(FieldCheck::out_of_range);
        return true;
    }

    // hhmmss with an optional fraction; a second of 60 is a leap second.
    bool time(std::size_t i, double& out) {
        const std::string& f = field(s_, i);
        if (f.empty()) return false;
        if (f.size() < 6 || (f.size() > 6 && f[6] != '.')) return fail(FieldCheck::cut);
        if (!number(i, 0.0, 240000.0, out)) return false;
        const int whole = static_cast<int>(out);
        if (whole / 10000 > 23 || whole / 100 % 100 > 59 || out - whole / 100 * 100 >= 61.0) {
            return fail(FieldCheck::out_of_range);
        }
        return true;
    }

    // ddmm.mmmm (dddmm.mmmm) and its hemisphere letter, as decimal degrees:
    // degrees up to `most` (below it, with `below`), minutes below 60.
    struct Coordinate {
        double degrees = 0.0;
        char hemisphere = '\0';
        float ddmm = 0.0f;  // the field as the record keeps it
    };
    bool coordinate(std::size_t i, double most, bool below, char positive, char negative,
                    Coordinate& out) {
        const std::string& value = field(s_, i);
        const std::string& letter = field(s_, i + 1);
        if (value.empty() && letter.empty()) return false;
        if (value.empty() || letter.size() != 1 ||
            (letter[0] != positive && letter[0] != negative)) {
            return fail(FieldCheck::cut);
        }
        double v = 0.0;
        if (!number(i, 0.0, most * 100.0, v)) return false;
        const double degrees = std::trunc(v / 100.0);
        const double minutes = v - degrees * 100.0;
        out.degrees = degrees + minutes / 60.0;
        out.hemisphere = letter[0];
        out.ddmm = record_float(value);
        if (minutes >= 60.0 || out.degrees > most || (below && out.degrees == most)) {
            return fail(FieldCheck::out_of_range);
        }
        return true;
    }

    bool count(std::size_t i, int most, int& out) {
        const std::string& f = field(s_, i);
        if (f.empty()) return false;
        if (!read_count(f, out)) return fail(FieldCheck::out_of_range);
        if (out > most) return fail(FieldCheck::out_of_range);
        return true;
    }

    // A single letter from `allowed`, or nothing.
    bool letter(std::size_t i, const char* allowed, char& out) {
        const std::string& f = field(s_, i);
        if (f.empty()) return false;
        for (const char* a = allowed; *a; ++a) {
            if (f.size() == 1 && f[0] == *a) {
                out = *a;
                return true;
            }
        }
        return fail(FieldCheck::cut);
    }

private:
    bool fail(FieldCheck why) {
        if (result_ == FieldCheck::ok) result_ = why;
        return false;
    }

    const Sentence& s_;
    FieldCheck result_ = FieldCheck::ok;
};

// Heights from a deep mine to a high balloon, m; speeds up to an airliner's.
// A latitude of exactly 90 degrees is a receiver's placeholder, not a
// vehicle at a pole.
constexpr double kLowestAltitude = -1000.0;
constexpr double kHighestAltitude = 50000.0;
constexpr double kFastestKmh = 2000.0;
constexpr double kKmhPerKnot = 1.852;

}  // namespace

SentenceStatus split_sentence(const std::string& line, Sentence& out) {
    // Emptied in place: a Sentence used again keeps its storage.
    out.text.clear();
    out.name.clear();
    out.talker.clear();
    out.type.clear();
    out.fields.clear();
    out.checksummed = false;
    for (char c : line) {
        if (!printable_byte(static_cast<unsigned char>(c))) return SentenceStatus::malformed;
    }
    std::size_t end = line.size();
    const std::size_t star = line.find('*');
    if (star != std::string::npos) {
        const int high = star + 1 < line.size() ? hex_value(line[star + 1]) : -1;
        const int low = star + 2 < line.size() ? hex_value(line[star + 2]) : -1;
        if (high < 0 || low < 0 || star + 3 != line.size()) return SentenceStatus::malformed;
        const unsigned sum = nmea_sum(line.data() + 1, line.data() + star);
        if (static_cast<unsigned>(high * 16 + low) != sum) return SentenceStatus::bad_checksum;
        out.checksummed = true;
        end = star;
    }
    out.text = line;
    std::size_t at = line.find(',');
    if (at == std::string::npos || at > end) at = end;
    out.name.assign(line, 1, at - 1);
    // An approved sentence's name: a two-letter talker and a three-letter
    // type ($GPGGA); a proprietary one begins with P.
    bool approved = out.name.size() == 5 && out.name[0] != 'P';
    for (char c : out.name) approved = approved && c >= 'A' && c <= 'Z';
    if (approved) {
        out.type.assign(out.name, out.name.size() - 3, 3);
        out.talker.assign(out.name, 0, out.name.size() - 3);
    }
    while (at < end) {
        const std::size_t next = std::min(line.find(',', at + 1), end);
        out.fields.emplace_back(line, at + 1, next - at - 1);
        at = next;
    }
    return SentenceStatus::ok;
}

// $GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*59
// Time, latitude, N/S, longitude, E/W, fix quality, satellites in use,
// dilution, altitude, M, geoid height, M, age of DGPS data, station.
FieldCheck check_gga(const Sentence& s, GgaValues& out) {
    out = GgaValues{};
    Checker c(s);
    c.fields_at_least(14);
    out.has_time = c.time(0, out.time);
    Checker::Coordinate latitude;
    Checker::Coordinate longitude;
    const bool lat = c.coordinate(1, 90.0, true, 'N', 'S', latitude);
    const bool lon = c.coordinate(3, 180.0, false, 'E', 'W', longitude);
    out.latitude = latitude.degrees;
    out.latitude_hemisphere = latitude.hemisphere;
    out.latitude_ddmm = latitude.ddmm;
    out.longitude = longitude.degrees;
    out.longitude_hemisphere = longitude.hemisphere;
    out.longitude_ddmm = longitude.ddmm;
    c.count(5, 9, out.quality);
    c.count(6, 99, out.satellites);
    double unused = 0.0;
    if (!c.number(7, 0.0, 100.0, out.hdop)) out.hdop = -1.0;
    out.has_altitude = c.number(8, kLowestAltitude, kHighestAltitude, unused);
    if (out.has_altitude) out.altitude = record_float(field(s, 8));
    out.altitude_unit = field(s, 9).substr(0, 3);
    if (!c.number(10, -1000.0, 1000.0, out.geoid_separation)) out.geoid_separation = 0.0;
    c.number(12, 0.0, 9999.0, unused);
    out.has_position = lat && lon;
    if (c.result() != FieldCheck::ok) return c.result();
    // Without a checksum, an empty time, quality or count may be a cut.
    if (!s.checksummed && (!out.has_time || out.quality < 0 || out.satellites < 0)) {
        return FieldCheck::cut;
    }
    // A position fix without a position, or half a position, is not whole.
    if (lat != lon || (gps_quality_is_position(out.quality) && !out.has_position)) {
        return FieldCheck::cut;
    }
    return FieldCheck::ok;
}

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
// Course true and T, course magnetic and M, speed in knots and N, speed in
// km/h and K, and (NMEA 2.3 on) the mode.
FieldCheck check_vtg(const Sentence& s, CourseValues& out) {
    out = CourseValues{};
    Checker c(s);
    c.fields_at_least(8);
    out.has_course = c.number(0, 0.0, 360.0, out.course);
    double unused = 0.0;
    char letter = 0;
    c.letter(1, "T", letter);
    c.number(2, 0.0, 360.0, unused);
    double knots = 0.0;
    const bool has_knots = c.number(4, 0.0, kFastestKmh / kKmhPerKnot, knots);
    out.has_speed = c.number(6, 0.0, kFastestKmh, out.speed_kmh);
    c.letter(7, "K", letter);
    char mode = 'A';
    c.letter(8, "ADEFMNPRS", mode);
    if (!out.has_speed && has_knots) {
        out.has_speed = true;
        out.speed_kmh = knots * kKmhPerKnot;
    }
    out.valid = mode != 'N' && (out.has_course || out.has_speed);
    return c.result();
}

// $GPRMC,123519.000,A,4807.0380,N,01131.0000,E,005.5,054.7,230394,003.1,W,A*hh
// Time, status A (valid) or V, latitude, N/S, longitude, E/W, speed in
// knots, course true, date, magnetic variation and E/W, (2.3 on) the mode.
FieldCheck check_rmc(const Sentence& s, CourseValues& out) {
    out = CourseValues{};
    Checker c(s);
    c.fields_at_least(11);
    out.has_time = c.time(0, out.time);
    char status = 'V';
    c.letter(1, "AV", status);
    double unused = 0.0;
    Checker::Coordinate place;
    c.coordinate(2, 90.0, true, 'N', 'S', place);
    c.coordinate(4, 180.0, false, 'E', 'W', place);
    double knots = 0.0;
    out.has_speed = c.number(6, 0.0, kFastestKmh / kKmhPerKnot, knots);
    out.speed_kmh = knots * kKmhPerKnot;
    out.has_course = c.number(7, 0.0, 360.0, out.course);
    c.number(9, 0.0, 180.0, unused);
    char mode = 'A';
    c.letter(11, "ADEFMNPRS", mode);
    out.valid = status == 'A' && mode != 'N' && (out.has_course || out.has_speed);
    return c.result();
}

}  // namespace gps
