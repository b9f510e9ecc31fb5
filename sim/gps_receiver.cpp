/*
 * Plays a GPS receiver on a serial line: it turns the car's simulated motion into NMEA sentences
 * and acknowledges the commands it receives. settings_of() reads the options, quietly passing over
 * a rate, baud or latency it cannot take, while problem() puts those same cases into words. run()
 * decides when each epoch is due, send_epoch() takes the motion at the antenna and adds the
 * wandering error and any multipath jump, and epoch() writes the text. While it waits, run() hands
 * received bytes to take(), which queues replies for run() to send. The error moves on by the time
 * since the last epoch, so epochs must be sent in time order.
 */
#include "gps_receiver.h"

#include "numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>

namespace sim {

namespace {

constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;
constexpr double kKmhPerMetrePerSecond = 3.6;
// Both the number of PRN slots in a GSA sentence and the cap on the satellites in view and in use.
constexpr int kMaxSatellites = 12;

// "hhmmss.ss" of a UTC time in seconds since 1970.
std::string utc_time_field(double utc) {
    // Working in whole hundredths lets a rounding carry reach the minutes and hours, so the
    // seconds never read 60. The second modulo catches the round-up at midnight: 86399.996 s gives
    // 8640000, which wraps to 000000.00.
    const long long centis = std::llround(std::fmod(utc, 86400.0) * 100.0) % 8640000;
    char text[80];
    std::snprintf(text, sizeof text, "%02lld%02lld%02lld.%02lld", centis / 360000,
                  centis / 6000 % 60, centis / 100 % 60, centis % 100);
    return text;
}

// "ddmmyy" of a UTC time.
std::string utc_date_field(double utc) {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(utc));
    std::tm date{};
    gmtime_r(&seconds, &date);
    char text[40];
    std::snprintf(text, sizeof text, "%02d%02d%02d", date.tm_mday, date.tm_mon + 1,
                  date.tm_year % 100);
    return text;
}

// Degrees as "ddmm.mmmmm" (latitude, 2 degree digits) or "dddmm.mmmmm".
std::string coordinate_field(double degrees, int degree_digits) {
    // Rounded once, in whole units, so that a carry passes from the minutes into the degrees. 48.5
    // degrees is 291000000 units: 48 whole degrees and 3000000 left over, written 4830.00000. The
    // sign is dropped here; hemisphere() carries it.
    const long long units = std::llround(std::fabs(degrees) * 60.0 * 100000.0);  // 1e-5 minute
    const long long per_degree = 60LL * 100000;
    char text[40];
    std::snprintf(text, sizeof text, "%0*lld%02lld.%05lld", degree_digits, units / per_degree,
                  units % per_degree / 100000, units % 100000);
    return text;
}

// The satellites in view: those in use and two more, each with a PRN,
// elevation, azimuth and signal strength of its own.
struct Satellite {
    int prn, elevation, azimuth, snr;
};

std::vector<Satellite> satellites_in_view(int in_use) {
    std::vector<Satellite> out;
    // With 11 or 12 satellites in use the cap leaves room for fewer than two more, but the view
    // never holds fewer than those in use, up to the cap. gsa() relies on that when it indexes the
    // view.
    const int count = std::min(in_use + 2, kMaxSatellites);
    for (int k = 0; k < count; ++k) {
        // Gives 2, 5, 8, 10, 13 and so on up to 32 for the twelfth satellite: distinct numbers
        // within the GPS range of 1 to 32.
        const int prn = 2 + k * 3 - k / 3;
        // The remainders keep elevation within 10 to 84 degrees, azimuth within 0 to 359 and
        // signal strength within 30 to 49. They depend on the PRN alone, so a satellite looks the
        // same at every epoch.
        out.push_back({prn, 10 + (prn * 37) % 75, (prn * 53) % 360, 30 + (prn * 7) % 20});
    }
    return out;
}

std::string gsv(const std::vector<Satellite>& view, int part) {
    // Four satellites fit one sentence: nine make three parts, the last holding one. At least one
    // part is kept even for an empty view, so the modulo below never divides by zero, and the
    // caller can pass a counter that just keeps growing.
    const int parts = std::max(1, static_cast<int>((view.size() + 3) / 4));
    part %= parts;
    char text[96];
    std::string body = "GPGSV," + std::to_string(parts) + "," + std::to_string(part + 1) + ",";
    std::snprintf(text, sizeof text, "%02zu", view.size());
    body += text;
    for (std::size_t k = part * 4; k < view.size() && k < static_cast<std::size_t>(part * 4 + 4);
         ++k) {
        std::snprintf(text, sizeof text, ",%02d,%02d,%03d,%02d", view[k].prn, view[k].elevation,
                      view[k].azimuth, view[k].snr);
        body += text;
    }
    return GpsReceiver::sentence(body);
}

std::string gsa(const std::vector<Satellite>& view, int in_use, bool fixed,
                const GpsReceiver::Settings& settings) {
    std::string body = fixed ? "GPGSA,A,3" : "GPGSA,A,1";
    // All twelve slots are written, the unused ones empty, since the dilutions after them are
    // found by position.
    for (int k = 0; k < kMaxSatellites; ++k) {
        char prn[4] = "";
        if (fixed && k < in_use) std::snprintf(prn, sizeof prn, "%02d", view[k].prn);
        body += std::string(",") + prn;
    }
    if (!fixed) return GpsReceiver::sentence(body + ",99.99,99.99,99.99");
    char dops[48];
    std::snprintf(dops, sizeof dops, ",%.1f,%.1f,%.1f", settings.pdop, settings.hdop,
                  settings.vdop);
    return GpsReceiver::sentence(body + dops);
}

// The hemisphere letter of a signed coordinate, or the forced one.
char hemisphere(double degrees, char forced, char positive, char negative) {
    // A zero `forced` lets the sign decide, with 0 degrees counted as positive. A forced letter
    // replaces only the letter; the digits stay as they are.
    return forced ? forced : (degrees < 0 ? negative : positive);
}

}  // namespace

std::string GpsReceiver::sentence(const std::string& body) {
    unsigned sum = 0;
    // The XOR of every byte between '$' and '*'. The cast stops a byte above 0x7f from being
    // sign-extended, which would give a sum of more than the two digits the tail has room for.
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::vector<std::string> GpsReceiver::epoch(const Truth& truth, double utc, bool fixed,
                                            const Settings& settings, int gsv_part,
                                            bool satellites) {
    const std::string time = utc_time_field(utc);
    const std::string date = utc_date_field(utc);
    const std::vector<Satellite> view = satellites_in_view(fixed ? settings.satellites : 0);
    // Without a fix the position, speed and course fields stay empty, but time and date go on.
    if (!fixed) {
        const std::string gga = sentence("GPGGA," + time + ",,,,,0,00,99.99,,M,,M,,");
        const std::string rmc = sentence("GPRMC," + time + ",V,,,,,,," + date + ",,,N");
        const std::string vtg = sentence("GPVTG,,T,,M,,N,,K,N");
        if (!satellites) return {gga, rmc, vtg};
        return {gga, gsa(view, 0, false, settings), sentence("GPGSV,1,1,00"), rmc, vtg};
    }

    const std::string lat = coordinate_field(truth.latitude, 2) + "," +
                            hemisphere(truth.latitude, settings.north_south, 'N', 'S');
    const std::string lon = coordinate_field(truth.longitude, 3) + "," +
                            hemisphere(truth.longitude, settings.east_west, 'E', 'W');
    const double speed = std::hypot(truth.velNorth, truth.velEast);
    // At a standstill the course over ground is the way the vehicle points.
    double course =
        speed > 0.1 ? std::atan2(truth.velEast, truth.velNorth) * 180.0 / M_PI : truth.yaw;
    // atan2 gives -180 to 180 degrees; this brings the course to 0 to 360, so that due west, -90,
    // reads 270.
    course = std::fmod(course + 360.0, 360.0);
    const char mode = settings.quality == 2 ? 'D' : 'A';

    char text[160];
    std::snprintf(text, sizeof text, "GPGGA,%s,%s,%s,%d,%02d,%.1f,%.1f,M,%.1f,M,,", time.c_str(),
                  lat.c_str(), lon.c_str(), settings.quality, settings.satellites, settings.hdop,
                  truth.altitude, Motion::kGeoidSeparation);
    const std::string gga = sentence(text);
    std::snprintf(text, sizeof text, "GPRMC,%s,A,%s,%s,%.2f,%.2f,%s,,,%c", time.c_str(),
                  lat.c_str(), lon.c_str(), speed * kKnotsPerMetrePerSecond, course, date.c_str(),
                  mode);
    const std::string rmc = sentence(text);
    std::snprintf(text, sizeof text, "GPVTG,%05.1f,T,,M,%.1f,N,%.1f,K,%c", course,
                  speed * kKnotsPerMetrePerSecond, speed * kKmhPerMetrePerSecond, mode);
    const std::string vtg = sentence(text);
    if (!satellites) return {gga, rmc, vtg};
    return {gga, gsa(view, settings.satellites, true, settings), gsv(view, gsv_part), rmc, vtg};
}

// Metres over the earth's radius are radians, then turned into degrees. Circles of latitude shrink
// with the cosine, so at 60 degrees a metre east is twice as many degrees as at the equator. Yaw
// is left alone, so a standstill course has no error, while a moving one takes it from the
// velocities.
Truth GpsReceiver::measured(const Truth& truth, const GpsOffset& error) {
    Truth x = truth;
    const double d2r = M_PI / 180.0;
    x.latitude += error.north / Motion::kEarthRadius / d2r;
    x.longitude += error.east / (Motion::kEarthRadius * std::cos(truth.latitude * d2r)) / d2r;
    x.altitude += error.up;
    x.velNorth += error.velNorth;
    x.velEast += error.velEast;
    x.velUp += error.velUp;
    return x;
}

namespace {

constexpr double kLineShare = 0.9;  // of the period, the most an epoch may take on the line
constexpr double kLatencyLow = 0.05, kLatencyHigh = 0.3;  // s, the drawn latency's range

// The pointer leads into config.extra, so it holds only as long as that entry does. Null means the
// option was not given, as distinct from given but empty.
const char* option_of(const InstrumentConfig& config, const char* name) {
    const auto it = config.extra.find(name);
    return it == config.extra.end() ? nullptr : it->second.c_str();
}

// "A,B,...;A,B,...": the groups of `count` numbers that read.
std::vector<std::vector<double>> number_groups(const char* text, int count) {
    std::vector<std::vector<double>> out;
    if (!text) return out;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ';');) {
        std::vector<double> numbers(static_cast<std::size_t>(count));
        // A group that does not read is dropped and the others are kept, so one bad outage or
        // episode does not cancel the rest.
        if (read_numbers(item, numbers.data(), count)) out.push_back(numbers);
    }
    return out;
}

// A whole number of `list` in `text` into *out; false for any other text.
template <typename T, std::size_t N>
bool read_listed(const char* text, const T (&list)[N], T* out) {
    int whole = 0;
    // *out is written only on success: settings_of() counts on this to keep its defaults. Negative
    // numbers are refused by themselves below, because the cast to an unsigned T would turn them
    // into large positive ones.
    if (!read_whole(text, whole)) return false;
    const T value = static_cast<T>(whole);
    if (whole < 0 || std::find(std::begin(list), std::end(list), value) == std::end(list)) {
        return false;
    }
    *out = value;
    return true;
}

// "1, 2, 5 or 10".
template <typename T, std::size_t N>
std::string listed(const T (&list)[N]) {
    std::string out;
    for (std::size_t k = 0; k < N; ++k) {
        out += (k == 0 ? "" : k + 1 == N ? " or " : ", ") + std::to_string(list[k]);
    }
    return out;
}

}  // namespace

std::uint32_t GpsReceiver::lowest_baud(int rate) {
    for (const std::uint32_t baud : kBauds) {
        // Ten bits a byte on the line: eight of data, a start and a stop bit. The satellite
        // sentences are counted in, although only whole seconds carry them, so that the longest
        // epoch fits. At 10 epochs a second the budget is 0.09 s, or 86 bytes at 9600 baud. The
        // first rate that fits is returned, so kBauds has to be in ascending order.
        const double seconds = (kEpochBytes + kSatelliteBytes) * 10.0 / baud;
        if (seconds <= kLineShare / rate) return baud;
    }
    return 0;
}

// The same config always gives the same Settings, the drawn latency included. The constructor
// needs this, as it calls here once for the baud and again for settings_. The order of the steps
// matters too: later ones override or build on earlier ones.
GpsReceiver::Settings GpsReceiver::settings_of(const InstrumentConfig& config) {
    Settings s;
    const auto option = [&](const char* name) { return option_of(config, name); };
    double number = 0.0;
    if (const char* v = option("fix-after"); v && read_number(v, number)) s.fix_after = number;
    for (const auto& o : number_groups(option("outage"), 2)) s.outages.push_back({o[0], o[1]});
    for (const auto& m : number_groups(option("multipath"), 3)) {
        s.multipath.push_back({m[0], m[1], m[2]});
    }
    if (const char* v = option("error"); v && read_number(v, number)) {
        s.error = std::max(0.0, number);
    }
    const bool ideal = option("ideal") != nullptr;
    // Overrides an "error" option given beside it, and so also skips the derived dilutions below.
    if (ideal) s.error = 0.0;
    if (const char* v = option("hemisphere")) {
        for (const char* c = v; *c; ++c) {
            if (*c == 'N' || *c == 'S') s.north_south = *c;
            if (*c == 'E' || *c == 'W') s.east_west = *c;
        }
    }
    if (const char* v = option("quality")) read_whole(v, s.quality);
    if (s.error > 0.0) {
        // Built only for its mean figures, which use no random draw, so the seed has no effect. An
        // error of 2.0 m gives an HDOP of 0.91 and 8 satellites.
        const GpsError error(s.error, 0);
        s.satellites = error.satellites();
        s.pdop = error.pdop();
        s.hdop = error.hdop();
        s.vdop = error.vdop();
    }
    int satellites = 0;
    if (const char* v = option("satellites"); v && read_whole(v, satellites)) {
        // Comes after the derived count so that the option wins. The clamp keeps gsa() within the
        // satellites in view.
        s.satellites = std::clamp(satellites, 0, kMaxSatellites);
    }
    if (const char* v = option("rate")) read_listed(v, kRates, &s.rate);
    if (const char* v = option("baud")) read_listed(v, kBauds, &s.baud);
    // The latency's own stream, so that drawing it changes no other draw.
    std::mt19937_64 timing(config.seed ^ 0xbb67ae8584caa73bULL);
    if (!ideal) {
        s.latency = std::uniform_real_distribution<double>(kLatencyLow, kLatencyHigh)(timing);
    }
    if (const char* v = option("latency"); v && read_number(v, number) && number >= 0.0) {
        // The option is in milliseconds, the setting in seconds: 120 becomes 0.12. It replaces the
        // drawn value, or the default of an ideal receiver.
        s.latency = number / 1000.0;
    }
    if (const char* v = option("time-offset"); v && read_number(v, number)) s.time_offset = number;
    return s;
}

std::string GpsReceiver::problem(const InstrumentConfig& config) {
    int rate = 0;
    std::uint32_t baud = 0;
    if (const char* v = option_of(config, "rate"); v && !read_listed(v, kRates, &rate)) {
        return std::string("--gps-rate ") + v + ": the receiver fixes at " + listed(kRates) + " Hz";
    }
    if (const char* v = option_of(config, "baud"); v && !read_listed(v, kBauds, &baud)) {
        return std::string("--gps-baud ") + v + ": the receiver's line runs at " + listed(kBauds) +
               " baud";
    }
    double number = 0.0;
    if (const char* v = option_of(config, "latency");
        v && !(read_number(v, number) && number >= 0.0)) {
        return std::string("--gps-latency ") + v + ": milliseconds, 0 or more";
    }
    // The single options have passed by now, so the settings hold what was asked for and the rate
    // can be weighed against the baud.
    const Settings s = settings_of(config);
    const std::uint32_t needed = lowest_baud(s.rate);
    if (s.baud < needed) {
        return "--gps-rate " + std::to_string(s.rate) + " does not fit " + std::to_string(s.baud) +
               " baud: it needs --gps-baud " + std::to_string(needed) + " or more";
    }
    return "";
}

// The error's own random stream, apart from the faults', so that the
// noise-free receiver sends exactly what it sent before errors existed; the
// multipath's another.
GpsReceiver::GpsReceiver(const InstrumentConfig& config, const Motion& motion)
    : Instrument("gps", settings_of(config).baud, config, motion),
      settings_(settings_of(config)),
      error_(settings_.error, config.seed ^ 0x6a09e667f3bcc909ULL),
      multipath_(settings_.multipath, config.seed ^ 0x3c6ef372fe94f82bULL) {}

GpsReceiver::~GpsReceiver() {
    // Done here because the base class's destructor runs only after the members that run() uses
    // are gone.
    stop();
}

bool GpsReceiver::fixed_at(double t) const {
    for (const Settings::Outage& o : settings_.outages) {
        // The start belongs to the outage and the end does not: from 10 s for 5 s, the fix is
        // missing at 10 and back at 15. An outage also counts after fix_after has passed.
        if (o.length > 0.0 && t >= o.from && t < o.from + o.length) return false;
    }
    return t >= settings_.fix_after;
}

bool GpsReceiver::send_epoch(double utc, bool whole_second, double t) {
    Truth truth = motion().at(t).at_antenna();
    Settings now = settings_;
    if (settings_.error > 0.0) {
        // The error moves on even while there is no fix, so after an outage it has wandered for
        // the whole gap. The first epoch passes 0, as there is none before it.
        truth = measured(truth, error_.next(last_epoch_ > 0.0 ? utc - last_epoch_ : 0.0));
        last_epoch_ = utc;
        // Scales the copy; scaling settings_ itself would pile the factors up from epoch to epoch.
        now.hdop *= error_.scale();
        now.vdop *= error_.scale();
        now.pdop *= error_.scale();
    }
    if (!settings_.multipath.empty()) truth = measured(truth, multipath_.at(t));
    const std::vector<std::string> sentences =
        epoch(truth, utc, fixed_at(t), now, epochs_, whole_second);
    // Counts only the epochs with satellite sentences, so that successive GSV sentences go through
    // the parts in turn without skipping one.
    if (whole_second) ++epochs_;
    for (const std::string& s : sentences) {
        if (!send_item(s, 1)) return false;  // a changed byte after the '$' fails its checksum
    }
    return true;
}

// Commands are lines; the zero bytes of a padded block are passed over.
void GpsReceiver::take(char c) {
    if (c == '\0' || c == '\r') return;
    if (c != '\n') {
        // Characters past 128 are dropped, so a stream without line ends cannot grow the buffer
        // without limit.
        if (command_.size() < 128) command_ += c;
        return;
    }
    const std::string line = command_;
    command_.clear();
    const std::size_t star = line.find('*');
    // Takes only lines that start with $PMTK and have exactly two characters after the first '*'.
    if (line.rfind("$PMTK", 0) != 0 || star == std::string::npos || star + 3 != line.size()) {
        return;
    }
    unsigned sum = 0;
    for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(line[k]);
    if (std::strtoul(line.c_str() + star + 1, nullptr, 16) != sum) return;
    // "$PMTK000*32" leaves "000", answered with "PMTK001,0,3". Any other command is echoed,
    // arguments and all, with ",1" after it; none of them changes a setting.
    const std::string command = line.substr(5, star - 5);
    replies_ += sentence("PMTK001," + (command == "000" ? std::string("0,3") : command + ",1"));
}

// Epoch k is the fix at k / rate seconds of the receiver's UTC; it is due
// on the line's clock `lag` later.
void GpsReceiver::run() {
    const int rate = settings_.rate;
    const double lag = settings_.time_offset + settings_.latency;
    const auto first_due_from_now = [&] {
        // Rounds up to the first epoch not yet overdue. At 5 Hz, with the clock less the lag at
        // 1000.03 s, that is k = 5001, the fix of 1000.2 s.
        return static_cast<long long>(std::ceil((utc_now() - lag) * rate));
    };
    long long k = first_due_from_now();
    // The PC's UTC at the drive's zero: a fix's time on the drive's clock
    // comes from it by a difference of nearby numbers, exact for whole
    // seconds, so that the fix is the motion at its very instant.
    const double pc_at_zero = utc_now() - elapsed();
    char buffer[256];
    while (!stopping() && !drop_due()) {
        const double utc = static_cast<double>(k) / rate;
        const double wait = utc + lag - utc_now();
        if (wait > 0.0) {
            // The wait for input is also the sleep until the epoch is due. At most 50 ms keeps the
            // loop looking at stopping() and drop_due(); at least 1 ms keeps it from spinning on
            // the last fraction.
            const int n = line().receive(buffer, sizeof buffer,
                                         std::max(1, std::min(50, static_cast<int>(wait * 1000))));
            if (n < 0) break;
            for (int i = 0; i < n; ++i) take(buffer[i]);
            // Replies go out only between epochs, so they never split an epoch's sentences.
            if (!replies_.empty()) {
                if (!send_raw(replies_)) break;
                replies_.clear();
            }
            continue;
        }
        // The motion is taken at the fix's instant, without the latency, which delays only the
        // sending. With an offset of 0.02 s and a latency of 0.1 s, the fix stamped 1000.0 shows
        // the car at 1000.02 on the PC's clock and is due at 1000.12.
        if (!send_epoch(utc, k % rate == 0, utc + settings_.time_offset - pc_at_zero)) break;
        // A late epoch does not make the next ones crowd in.
        k = std::max(k + 1, first_due_from_now());
    }
}

std::string GpsReceiver::format_payload(const std::string& bytes) const {
    return escaped(bytes);
}

std::string GpsReceiver::escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal one cannot be mistaken for the start
        // of an escape. A line end shows as \x0d\x0a.
        if (b >= 0x20 && b < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

}  // namespace sim
