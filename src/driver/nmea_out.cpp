// gpsins-nav --nmea-out: the fused position sent on a serial line once a
// second, as a GPS receiver would send it, for a chart plotter or another
// program. Each second: GGA, VTG, RMC (NMEA 0183 version 2.3, with the mode
// indicator), and GST and GBS with the estimate's 1-sigma errors, stamped
// with the UTC clock. While a GPS fix has been used within the last
// kGpsBackedMs the estimate counts as GPS-backed: GGA has the fix's quality
// and satellites, RMC status A and mode A (or D). Otherwise it is dead reckoning, which
// clients show as a position (RMC status A) of its own kind: GGA quality 6,
// mode E, for up to the dead-reckoning limit after the last fix; beyond it
// the sentences carry no position (GGA quality 0, RMC status V, mode N) and
// no errors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kSendEveryMs = 1000;

// A line that took less than a second's sentences (nobody reading, flow
// stopped, the device gone) is tried again only every kStuckPauseMs, so it
// does not hold up the cycle every second.
constexpr std::uint32_t kStuckPauseMs = 10000;

// "ddmm.mmmmm,N" (degrees of `width` digits); the minutes are rounded first,
// so 59.999999' becomes the next degree.
std::string angle(double degrees, int width, char positive, char negative) {
    const long long hundred_thousandths = std::llround(std::fabs(degrees) * 60.0 * 1e5);
    const long long whole = hundred_thousandths / 6000000;
    const double minutes = static_cast<double>(hundred_thousandths % 6000000) / 1e5;
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld%08.5f,%c", width, whole, minutes,
                  degrees < 0 ? negative : positive);
    return text;
}

// "$" + body + "*hh\r\n"
std::string sentence(const std::string& body) {
    const unsigned sum = gps::nmea_sum(body.data(), body.data() + body.size());
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + body + tail;
}

}  // namespace

std::string nmea_position_sentences(const NmeaPosition& p) {
    const platform::SystemTime& t = p.utc;
    char time[32];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%02d", t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds / 10);
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d", t.wDay, t.wMonth, t.wYear % 100);
    char body[256];
    if (p.quality == 0) {
        std::snprintf(body, sizeof body, "GPGGA,%s,,,,,0,00,,,M,,M,,", time);
        std::string out = sentence(body);
        out += sentence("GPVTG,,T,,M,,N,,K,N");
        std::snprintf(body, sizeof body, "GPRMC,%s,V,,,,,,,%s,,,N", time, date);
        return out + sentence(body);
    }
    const std::string lat = angle(p.latitude, 2, 'N', 'S');
    const std::string lon = angle(p.longitude, 3, 'E', 'W');
    const double knots = p.speed * 3600.0 / 1852.0;
    // One decimal, so 359.96 degrees is written 0.0, not 360.0.
    double course = p.speed > 0.0 ? std::round(p.course * 10.0) / 10.0 : 0.0;
    if (course >= 360.0) course -= 360.0;
    const bool backed = p.quality >= 1 && p.quality <= 5;
    const char mode = !backed ? 'E' : p.quality == 2 ? 'D' : 'A';

    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,%d,%02d,,%.1f,M,,M,,", time, lat.c_str(),
                  lon.c_str(), p.quality, p.satellites, p.altitude);
    std::string out = sentence(body);
    std::snprintf(body, sizeof body, "GPVTG,%.1f,T,,M,%.2f,N,%.2f,K,%c", course, knots,
                  p.speed * 3.6, mode);
    out += sentence(body);
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.2f,%.1f,%s,,,%c", time, lat.c_str(),
                  lon.c_str(), knots, course, date, mode);
    out += sentence(body);
    // The error ellipse of independent north and east errors lies along an
    // axis; the range residuals' RMS is the receiver's alone.
    const double north = p.sigma[0], east = p.sigma[1];
    std::snprintf(body, sizeof body, "GPGST,%s,,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", time,
                  std::max(north, east), std::min(north, east), north >= east ? 0.0 : 90.0, north,
                  east, p.sigma[2]);
    out += sentence(body);
    // The same errors as GBS's expected errors, which gpsd, for one, puts
    // beside the position (its epx, epy, epv) where it keeps GST apart.
    std::snprintf(body, sizeof body, "GPGBS,%s,%.1f,%.1f,%.1f,,,,", time, north, east, p.sigma[2]);
    return out + sentence(body);
}

NmeaOut::~NmeaOut() {
    if (port_ != platform::kInvalidHandle) platform::close_device(port_);
}

bool NmeaOut::open(int com, const std::string& given, std::uint32_t baud) {
    device_ = given;
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\COM%d", com);
    port_ = platform::open_device(path);
    if (port_ == platform::kInvalidHandle) return false;
    platform::Dcb dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    platform::get_comm_state(port_, &dcb);
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = platform::kNoParity;
    dcb.StopBits = platform::kOneStopBit;
    dcb.fBinary = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    // A second's sentences (about 210 bytes, ten bits a byte) may take
    // their time on the line, and 100 ms more.
    platform::CommTimeouts timeouts = {};
    timeouts.WriteTotalTimeoutMultiplier = 10000 / baud + 1;
    timeouts.WriteTotalTimeoutConstant = 100;
    if (!platform::set_comm_state(port_, &dcb) || !platform::set_comm_timeouts(port_, &timeouts)) {
        std::fprintf(stderr, "gpsins-nav: --nmea-out %s: the line cannot be set up\n",
                     given.c_str());
        return false;
    }
    return true;
}

void NmeaOut::cycle(const Navigator& nav) {
    const NavCounters& counters = nav.counters;
    if (port_ == platform::kInvalidHandle) return;
    const std::uint32_t now = platform::tick_count();
    if (!sent_before_) {
        // The filter started from a fix, or from the operator's position.
        fix_seen_ = initial_position.gpsFixUsed;
        last_fix_ = now;
        fix_quality_ = 1;
        fix_satellites_ = satellites_in_use(gps_fix);
    }
    if (counters.fixes_used != fixes_before_) {
        // The filter step that used the fix saved it as the previous one.
        fixes_before_ = counters.fixes_used;
        fix_seen_ = true;
        last_fix_ = now;
        fix_quality_ = fix_quality(gps_fix_prev);
        fix_satellites_ = satellites_in_use(gps_fix_prev);
    }
    if (sent_before_ && now - last_sent_ < (line_stuck_ ? kStuckPauseMs : kSendEveryMs)) return;
    sent_before_ = true;
    last_sent_ = now;

    // The navigator's estimate now: north, east, up from the origin.
    const NavRow e = nav.estimate_at(nav.clock_ms());
    NmeaPosition p;
    platform::system_time(&p.utc);
    p.latitude = e.latitude;
    p.longitude = e.longitude;
    p.altitude = initial_position.altitude + e.pos[2];
    p.speed = std::hypot(e.vel[0], e.vel[1]);
    p.course = std::atan2(e.vel[1], e.vel[0]) * 180.0 / kPi;
    if (p.course < 0.0) p.course += 360.0;
    const bool backed = fix_seen_ && now - last_fix_ <= kGpsBackedMs;
    const bool reckoned = !backed && now - last_fix_ <= dr_limit_ms_;
    p.quality = backed ? fix_quality_ : reckoned ? 6 : 0;
    p.satellites = backed ? fix_satellites_ : 0;
    for (int k = 0; k < 3; ++k) p.sigma[k] = e.sd[k];

    const std::string text = nmea_position_sentences(p);
    std::uint32_t written = 0;
    const bool ok = platform::write_device(port_, text.data(),
                                           static_cast<std::uint32_t>(text.size()), &written);
    const bool stuck = !ok || written < text.size();
    if (stuck && !line_stuck_) {
        std::fprintf(
            stderr, "gpsins-nav: --nmea-out %s: the line takes %s; trying again every %u s\n",
            device_.c_str(), ok ? "nothing (nobody reading?)" : "no data", kStuckPauseMs / 1000);
    }
    if (!stuck && line_stuck_) {
        std::fprintf(stderr, "gpsins-nav: --nmea-out %s: the line takes the sentences again\n",
                     device_.c_str());
    }
    line_stuck_ = stuck;
}
