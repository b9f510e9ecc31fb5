// A run's tracks for map programs: the fused track (the filter's estimate,
// one point per cycle) and the GPS fixes, read from trajectory.csv with the
// origin in trajectory.json, written as GPX 1.1 and KML 2.2 (with Google's
// gx extension for the timed track).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// 64 bits wide, because a date's milliseconds do not fit in 32: 2024-05-01 is day 19844, about
// 1.7e12 ms.
constexpr long long kMsPerDay = 86400000;

// Checks no field; parse_iso_time does so before it calls. A second of 60 simply carries over, so
// 23:59:60.000 gives the same count as the next midnight.
long long epoch_ms(const platform::SystemTime& t) {
    return days_from_civil(t.wYear, t.wMonth, t.wDay) * kMsPerDay +
           ((t.wHour * 60LL + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
}

// A time of day (ms) put in the day that brings it nearest to `near`.
long long nearest_day(long long ms_of_day, long long near) {
    // Starts in the day of `near`, then moves by one day if that lands more than 12 hours off.
    // With `near` at 00:00:01 and a time of 23:59:59, t is first 86398 s late; a day less puts it
    // 2 s before `near`.
    long long t = (near / kMsPerDay) * kMsPerDay + ms_of_day;
    if (t - near > kMsPerDay / 2) t -= kMsPerDay;
    if (near - t > kMsPerDay / 2) t += kMsPerDay;
    return t;
}

// "2024-05-01T04:07:31.250Z"
std::string iso_time(long long ms) {
    long long days = ms / kMsPerDay;
    long long in_day = ms % kMsPerDay;
    // The remainder of a negative time is negative, so a day is borrowed: -1 ms becomes day -1
    // with 86399999 ms, which is 1969-12-31T23:59:59.999Z.
    if (in_day < 0) in_day += kMsPerDay, --days;
    int y, m, d;
    civil_from_days(days, y, m, d);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", y, m, d,
                  in_day / 3600000, in_day / 60000 % 60, in_day / 1000 % 60, in_day % 1000);
    return text;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    // getline gives no field after a last comma, so it is added here: "a,b," has three fields.
    // Without it a row whose last column is empty would be refused as cut short.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// "2024-05-01T04:07:31.250Z" as ms since 1970; false for another text.
bool parse_iso_time(const std::string& text, long long& ms) {
    // In this pattern a d stands for one digit and every other character for itself. The fixed
    // length of 24 characters (sizeof also counts the closing NUL) is what lets field() below read
    // by position.
    const char form[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != sizeof form - 1) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const bool digit = text[k] >= '0' && text[k] <= '9';
        if (form[k] == 'd' ? !digit : text[k] != form[k]) return false;
    }
    // The digits of text[at, at + n) as a number.
    auto field = [&text](std::size_t at, std::size_t n) {
        int value = 0;
        for (std::size_t k = at; k < at + n; ++k) value = value * 10 + (text[k] - '0');
        return static_cast<std::uint16_t>(value);
    };
    platform::SystemTime t = {};
    t.wYear = field(0, 4);
    t.wMonth = field(5, 2);
    t.wDay = field(8, 2);
    t.wHour = field(11, 2);
    t.wMinute = field(14, 2);
    t.wSecond = field(17, 2);
    t.wMilliseconds = field(20, 3);
    // A leap second (60) is a time; a month 13 or an hour 24 is none.
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 60) {
        return false;
    }
    // The output is written only on success; after a false return the caller's value is as it was.
    ms = epoch_ms(t);
    return true;
}

// What a number of a run may be: anything else is damage, or no run's.
struct Range {
    // Both ends belong to the range.
    double low, high;
    const char* unit;  // "" for a count
    bool whole;
};
constexpr Range kLatitude = {-90.0, 90.0, " degrees", false};
constexpr Range kLongitude = {-180.0, 180.0, " degrees", false};
// From below the deepest mine to above where any receiver gives fixes.
constexpr Range kAltitude = {-10000.0, 100000.0, " m", false};
// Metres from the origin: half the Earth's circumference either way.
constexpr Range kOffset = {-2.0e7, 2.0e7, " m", false};
constexpr Range kFixQuality = {0.0, 9.0, "", true};  // GGA's qualities
constexpr Range kSatellites = {0.0, 99.0, "", true};
constexpr Range kSecondOfDay = {0.0, 86400.0, " s", false};  // 86400: a leap second
// Of an offset: up to its range's square.
constexpr Range kVariance = {0.0, 4.0e14, " m^2", false};

bool in_range(double value, const Range& r) {
    // A NaN fails the comparisons, so it counts as out of range.
    return value >= r.low && value <= r.high && (!r.whole || std::floor(value) == value);
}

// "(-90 to 90 degrees)"
std::string range_text(const Range& r) {
    char text[96];
    // Ten significant digits without trailing zeros: 90 prints as 90 and 2.0e7 as 20000000, but
    // 4.0e14 as 4e+14. A whole range reads "(a whole number from 0 to 9)".
    std::snprintf(text, sizeof text, "(%s%.10g to %.10g%s)", r.whole ? "a whole number from " : "",
                  r.low, r.high, r.unit);
    return text;
}

// "latitude 95 is out of range (-90 to 90 degrees)"
std::string out_of_range(const char* name, double value, const Range& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.10g", name, value);
    return text + std::string(" is out of range ") + range_text(r);
}

// A whole field as a finite number.
bool read_number(const std::string& field, double& value) {
    const char* begin = field.c_str();
    char* end = nullptr;
    const double read = std::strtod(begin, &end);
    // An empty field leaves end at begin, and text after the number, as in "12.5m", leaves end
    // short of the NUL; both are refused. The caller's value is then untouched.
    if (end == begin || *end != '\0' || !std::isfinite(read)) return false;  // inf on overflow
    value = read;
    return true;
}

}  // namespace

// Searches the text rather than parsing JSON: it takes the keys between "origin" and the next
// closing brace, and each colon must follow its key without a space. The outputs are set one by
// one before they are checked, so they mean something only after a true return. A file that cannot
// be opened reads as empty text and ends as "no origin".
bool read_origin(const std::string& path, double& lat, double& lon, double& alt,
                 std::string& error) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t origin = text.find("\"origin\"");
    if (origin == std::string::npos) {
        error = "no origin";
        return false;
    }
    const std::size_t end = text.find('}', origin);
    double* values[] = {&lat, &lon, &alt};
    const char* names[] = {"latitude", "longitude", "altitude"};
    const Range ranges[] = {kLatitude, kLongitude, kAltitude};
    for (int k = 0; k < 3; ++k) {
        const std::string key = std::string("\"") + names[k] + "\":";
        const std::size_t at = text.find(key, origin);
        // A key beyond the closing brace belongs to something else in the file and must not pass
        // for the origin's. Without any brace, end is npos and the rest of the text is searched.
        if (at == std::string::npos || at > end) {
            error = "no origin";
            return false;
        }
        const char* number = text.c_str() + at + key.size();
        char* stop = nullptr;
        *values[k] = std::strtod(number, &stop);
        if (stop == number || !std::isfinite(*values[k])) {
            error = std::string("origin ") + names[k] + " is not a number";
            return false;
        }
        if (!in_range(*values[k], ranges[k])) {
            error = "origin " + out_of_range(names[k], *values[k], ranges[k]);
            return false;
        }
    }
    return true;
}

namespace {

// Longitude in [-180, 180), as GPX wants it.
double wrapped(double lon) {
    // fmod keeps the sign of its argument, hence the 360 added to a negative remainder. 190 gives
    // 370, then 10, then -170; -190 gives -10, then 350, then 170; 180 itself becomes -180.
    lon = std::fmod(lon + 180.0, 360.0);
    return (lon < 0 ? lon + 360.0 : lon) - 180.0;
}

// The name and description go into the XML unescaped, so callers must pass text without markup
// characters. The GPX schema fixes the order of a point's children: elevation, time, fix,
// satellites. Keep it when adding one.
void write_gpx_track(std::FILE* f, const char* name, const char* desc,
                     const std::vector<TrackPoint>& points) {
    std::fprintf(f, "  <trk>\n    <name>%s</name>\n    <desc>%s</desc>\n    <trkseg>\n", name,
                 desc);
    for (const TrackPoint& p : points) {
        // Seven decimals of a degree are steps of about 1 cm on the ground.
        std::fprintf(f, "      <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.2f</ele>", p.latitude,
                     p.longitude, p.altitude);
        if (p.dated) std::fprintf(f, "<time>%s</time>", iso_time(p.time_ms).c_str());
        // GGA's qualities 2 (differential) and 3 (PPS) have their GPX names;
        // a plain fix (1) tells nothing of 2D or 3D.
        if (p.fix == 2) std::fprintf(f, "<fix>dgps</fix>");
        if (p.fix == 3) std::fprintf(f, "<fix>pps</fix>");
        // A negative count stands for no count, and the element is left out.
        if (p.satellites >= 0) std::fprintf(f, "<sat>%d</sat>", p.satellites);
        std::fprintf(f, "</trkpt>\n");
    }
    std::fprintf(f, "    </trkseg>\n  </trk>\n");
}

// A track's placemark: a line of its points or, `timed`, a gx:Track of the
// dated ones (every time, then every place, in the same order, as the gx
// schema wants them), which a map program plays on its time slider.
void write_kml_track(std::FILE* f, const char* name, const char* style,
                     const std::vector<TrackPoint>& points, bool timed) {
    // The style must be the id of a Style that write_kml puts in the document: "fused" or "fixes".
    std::fprintf(f, "    <Placemark>\n      <name>%s</name>\n      <styleUrl>#%s</styleUrl>\n",
                 name, style);
    if (timed) {
        std::fprintf(f, "      <gx:Track>\n");
        for (const TrackPoint& p : points) {
            if (p.dated) std::fprintf(f, "        <when>%s</when>\n", iso_time(p.time_ms).c_str());
        }
        // This loop must skip exactly the points the loop above skipped. Times and places are
        // paired by position alone, so one point more or less would shift all that follow.
        for (const TrackPoint& p : points) {
            if (p.dated) {
                // KML puts longitude first, unlike the GPX attributes above, and separates the
                // numbers here with spaces.
                std::fprintf(f, "        <gx:coord>%.7f %.7f %.2f</gx:coord>\n", p.longitude,
                             p.latitude, p.altitude);
            }
        }
        std::fprintf(f, "      </gx:Track>\n");
    } else {
        // No altitude mode is given, so KML's default clamps the line to the ground, and
        // tessellate makes it follow the terrain between points.
        std::fprintf(f,
                     "      <LineString>\n        <tessellate>1</tessellate>\n"
                     "        <coordinates>\n");
        for (const TrackPoint& p : points) {
            // No space after the commas: in a coordinates list white space separates one point
            // from the next.
            std::fprintf(f, "          %.7f,%.7f,%.2f\n", p.longitude, p.latitude, p.altitude);
        }
        std::fprintf(f, "        </coordinates>\n      </LineString>\n");
    }
    std::fprintf(f, "    </Placemark>\n");
}

}  // namespace

// Reads the origin, then the header, then turns each row into a fused point and, where the row has
// a fix, a second point for it. Points are appended and nothing is cleared, so pass empty tracks.
// The first bad row ends the reading with false, and the rows before it stay in tracks.
bool read_run_tracks(const std::string& dir, RunTracks& tracks, std::string& error) {
    const std::string path = dir + "/" + kTrajectoryFile;
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    const std::string sidecar = dir + "/" + kTrajectorySidecar;
    double lat0 = 0, lon0 = 0, alt0 = 0;
    std::string why;
    if (!read_origin(sidecar, lat0, lon0, alt0, why)) {
        error = sidecar + ": " + why;
        return false;
    }
    // Column name to position, so the file may order its columns freely and have others besides.
    // While it is empty the header has not been read yet.
    std::map<std::string, std::size_t> column;
    const char* const needed[] = {"utc",       "gps_utc_seconds", "fix",   "satellites", "latitude",
                                  "longitude", "altitude",        "est_x", "est_y",      "est_z"};
    // The estimate's variances north, east and up, when the file has them.
    const char* const variances[] = {"var_x", "var_y", "var_z"};
    long line_number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines are skipped, so that an error names the line as an editor
        // shows it.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> fields = split(line);
        if (column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) column[fields[i]] = i;
            for (const char* name : needed) {
                if (!column.count(name)) {
                    error = path + ": no column " + name;
                    return false;
                }
            }
            // All three variance columns or none: with one missing, the others are ignored.
            tracks.sigmas = true;
            for (const char* name : variances) tracks.sigmas = tracks.sigmas && column.count(name);
            continue;
        }
        if (fields.size() < column.size()) {
            error = path + ":" + std::to_string(line_number) + ": a row cut short";
            return false;
        }
        // The number of a column within its range; the first field that is
        // not one, or is out of range, is what the row is refused for.
        std::string refusal;
        // After the first refusal each call returns 0 without reading, so the code below can run
        // on to its check with the first reason kept. Values computed meanwhile are never stored.
        auto number = [&](const char* name, const Range& range) {
            double value = 0.0;
            if (!refusal.empty()) return value;
            if (!read_number(fields[column[name]], value)) {
                refusal = std::string(name) + " is not a number";
            } else if (!in_range(value, range)) {
                refusal = out_of_range(name, value, range);
            }
            return value;
        };
        auto refused = [&]() {
            error = path + ":" + std::to_string(line_number) + ": " + refusal;
            return false;
        };
        long long clock = 0;
        const std::string& utc = fields[column["utc"]];
        // An empty utc is allowed and makes the row undated, with clock left at 0; any other text
        // that is not a time refuses the row.
        const bool dated = parse_iso_time(utc, clock);
        if (!dated && !utc.empty()) {
            refusal = "utc " + utc + " is not a UTC time";
            return refused();
        }
        // A degree of longitude shrinks with the cosine of the latitude, so the same metres east
        // span twice the degrees at 60 degrees as at the equator. The origin's latitude serves for
        // the whole track, as in nav_degrees.
        const double cos_lat0 = std::cos(lat0 * kPi / 180.0);

        TrackPoint fused;
        fused.latitude = lat0 + number("est_x", kOffset) / kEarthRadiusM * 180.0 / kPi;
        fused.longitude =
            wrapped(lon0 + number("est_y", kOffset) / (kEarthRadiusM * cos_lat0) * 180.0 / kPi);
        fused.altitude = alt0 + number("est_z", kOffset);
        fused.dated = dated;
        fused.time_ms = clock;
        // Read before the fused point is stored, so a bad fix quality refuses the row even when it
        // has no position.
        const double fix_quality = number("fix", kFixQuality);
        for (int k = 0; tracks.sigmas && k < 3; ++k) {
            // The file holds variances and the track standard deviations: 2.25 m^2 becomes 1.5 m.
            fused.sigma[k] = std::sqrt(number(variances[k], kVariance));
        }
        // The estimate itself must be a place (est_x past a pole is none).
        const struct {
            const char* column;
            const char* what;
            double value;
            Range range;
        } places[] = {{"est_x", "latitude", fused.latitude, kLatitude},
                      {"est_z", "altitude", fused.altitude, kAltitude}};
        // The offset's own range is too wide to catch this: from an origin at latitude 50, an
        // est_x worth 45 degrees gives 95. Longitude is not in the table because wrapped() brings
        // it back into range.
        for (const auto& p : places) {
            if (!refusal.empty() || in_range(p.value, p.range)) continue;
            char at[64];
            std::snprintf(at, sizeof at, "%s puts the estimate at %s %.10g", p.column, p.what,
                          p.value);
            refusal = at + std::string(", out of range ") + range_text(p.range);
        }
        if (!refusal.empty()) return refused();
        tracks.fused.push_back(fused);

        // Such a row gives only its fused point, whose fix_used keeps its initial value.
        if (fix_quality == 0 || fields[column["latitude"]].empty()) continue;
        TrackPoint fix;
        fix.latitude = number("latitude", kLatitude);
        fix.longitude = wrapped(number("longitude", kLongitude));
        fix.altitude = number("altitude", kAltitude);
        fix.fix = static_cast<int>(fix_quality);
        fix.satellites = static_cast<int>(number("satellites", kSatellites));
        fix.dated = fused.dated;
        const double second_of_day = number("gps_utc_seconds", kSecondOfDay);
        if (!refusal.empty()) return refused();
        // The receiver gives only a time of day, so the day comes from the row's clock, which may
        // lie across midnight from the fix. 14851.25 s becomes 14851250 ms, or 04:07:31.250.
        if (fix.dated) fix.time_ms = nearest_day(std::llround(second_of_day * 1000.0), clock);
        tracks.fixes.push_back(fix);
        // Links the cycle's estimate to its fix by index, which stays valid as the vector grows.
        tracks.fused.back().fix_used = static_cast<long>(tracks.fixes.size()) - 1;
    }
    // Reached for an empty file or one of blank lines. A header without rows is no error and
    // leaves both tracks empty.
    if (column.empty()) {
        error = path + ": no header row";
        return false;
    }
    return true;
}

// The writers do not check each fprintf; a failed one leaves the stream's error flag set, and it
// is found here. The flush comes first so that data still buffered can fail too. The file is
// closed either way, so f must not be used afterwards.
bool closed_whole(std::FILE* f) {
    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    // fclose may overwrite errno, so the value is kept and put back when writing had already
    // failed. If only the close fails, errno is the one fclose left.
    const int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) errno = error;
    return written && closed;
}

// False covers both a file that did not open and one not written in full; the second can leave a
// partial file at path.
bool write_gpx(const std::string& path, const RunTracks& tracks) {
    std::FILE* f = platform::open_unfollowed(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<gpx version=\"1.1\" creator=\"gpsins-export %s\" "
                 "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                 "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                 "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
                 "  <metadata>\n    <name>gpsins-nav run</name>\n",
                 kGpsinsVersion);
    // Only the first point is looked at: if it is undated the metadata has no time, even where
    // later points have one.
    if (!tracks.fused.empty() && tracks.fused.front().dated) {
        std::fprintf(f, "    <time>%s</time>\n", iso_time(tracks.fused.front().time_ms).c_str());
    }
    std::fprintf(f, "  </metadata>\n");
    write_gpx_track(f, "fused track", "the navigation filter's estimate, one point a cycle",
                    tracks.fused);
    write_gpx_track(f, "GPS fixes", "the receiver's fixes the cycles used", tracks.fixes);
    std::fprintf(f, "</gpx>\n");
    return closed_whole(f);
}

bool write_kml(const std::string& path, const RunTracks& tracks) {
    std::FILE* f = platform::open_unfollowed(path.c_str(), "w");
    if (!f) return false;
    // Colours are aabbggrr: the fused track red, the fixes green.
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                 "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n  <Document>\n"
                 "    <name>gpsins-nav run</name>\n"
                 "    <Style id=\"fused\"><LineStyle><color>ff0000ff</color><width>3</width>"
                 "</LineStyle></Style>\n"
                 "    <Style id=\"fixes\"><LineStyle><color>ff00c000</color><width>2</width>"
                 "</LineStyle></Style>\n");
    // The fused track is written twice: here as a line with all its points, and last as a timed
    // track, which leaves out the undated ones.
    write_kml_track(f, "fused track", "fused", tracks.fused, false);
    write_kml_track(f, "GPS fixes", "fixes", tracks.fixes, false);
    write_kml_track(f, "fused track in time", "fused", tracks.fused, true);
    std::fprintf(f, "  </Document>\n</kml>\n");
    return closed_whole(f);
}
