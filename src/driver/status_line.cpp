// The quiet mode's console: a banner naming each instrument's port, then a
// line once a second that a user at the bench can watch,
//
//   04:07:31.002 INS 100/s 0 rej  GPS 1.0/s 0 rej  accl 10.0/s  fix 1 sats 8 HDOP 0.9
//   age 0.4 s  1.2901830 103.8503418 1-sigma 1.4 m
//
// (one line): the instruments' rates over the last few seconds ("LOST" after
// one that is lost), the inertial packets and GPS sentences rejected since the
// start, the last GGA's fix quality, satellites and HDOP, the time since the
// last fix the navigator used, and its position now in degrees with the
// horizontal 1 sigma of its error model. When the unit's sample counter
// (word 7) shows that fewer than kSamplesWarn of its samples reached the
// navigator, the line ends with "  only 62 % of the unit's samples arrive":
// a USB adapter that holds replies for its latency timer, as a rule.
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "ins/ins.h"
#include "platform/platform.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMsPerDay = 86400000.0;
constexpr double kLineEveryMs = 1000.0;
constexpr double kGgaStaleMs = 3000.0;
constexpr double kSamplesWarn = 0.9;
constexpr long kCounterWrap = 65536;  // word 7 is 16 bits

// "hh:mm:ss.mmm" of a time on the continuous clock, the ms rounded down.
void print_time_of_day(std::FILE* f, double ms) {
    double day = std::fmod(ms, kMsPerDay);
    if (day < 0) day += kMsPerDay;
    const long long t = static_cast<long long>(day);
    std::fprintf(f, "%02lld:%02lld:%02lld.%03lld", t / 3600000, t / 60000 % 60, t / 1000 % 60,
                 t % 1000);
}

const char* lost(const Liveness& l) {
    return l.lost || !l.ever ? " LOST" : "";
}

// The latest valid sample's counter.
long sample_counter() {
    return static_cast<long>(ins_data.word7);
}

}  // namespace

void nav_degrees(const double pos[3], double& latitude, double& longitude) {
    const InitialPosition& o = initial_position;
    const double lat0 = o.latDirection == 'S' ? -o.latitude : o.latitude;
    const double lon0 = o.lonDirection == 'W' ? -o.longitude : o.longitude;
    latitude = lat0 + pos[0] / kEarthRadiusM * 180.0 / kPi;
    longitude = lon0 + pos[1] / (kEarthRadiusM * std::cos(lat0 * kPi / 180.0)) * 180.0 / kPi;
    longitude = std::remainder(longitude, 360.0);
}

void print_port_banner(std::FILE* out, const char* instrument, const std::string& given, int com,
                       std::uint32_t baud) {
    char com_path[16];
    std::snprintf(com_path, sizeof com_path, "\\\\.\\COM%d", com);
    char device[512];
    const char* opened = platform::resolve_device_path(com_path, device, sizeof device);
    const std::string port = "COM" + std::to_string(com);
    // A device path the user gave is named alone; a COM port with the device
    // it opens, where that is another name.
    if (!opened || given == opened) {
        std::fprintf(out, "gpsins-nav: %s %s, %u baud\n", instrument, given.c_str(), baud);
    } else if (std::string(opened) == com_path) {
        std::fprintf(out, "gpsins-nav: %s %s, %u baud\n", instrument, port.c_str(), baud);
    } else {
        std::fprintf(out, "gpsins-nav: %s %s -> %s, %u baud\n", instrument, port.c_str(), opened,
                     baud);
    }
    std::fflush(out);
}

void StatusLine::start(const NavCounters& c, double now_ms) {
    history_[0] = Sample{now_ms,          c.packets_received, c.gps_epochs,
                         c.accl_messages, c.samples_new,      sample_counter()};
    samples_ = 1;
    // The first line after half a second at least, so its rates mean something.
    next_ms_ = (std::floor((now_ms + kLineEveryMs / 2) / kLineEveryMs) + 1) * kLineEveryMs;
}

void StatusLine::update(std::FILE* out, const NavCounters& c, double now_ms,
                        const NavRow& position) {
    if (now_ms < next_ms_) return;
    next_ms_ = (std::floor(now_ms / kLineEveryMs) + 1) * kLineEveryMs;
    const Sample now{now_ms,          c.packets_received, c.gps_epochs,
                     c.accl_messages, c.samples_new,      sample_counter()};
    const Sample& from = history_[0];
    const double seconds = (now.ms - from.ms) / 1000.0;
    auto rate = [seconds](long a, long b) { return seconds > 0.0 ? (b - a) / seconds : 0.0; };

    print_time_of_day(out, now_ms);
    std::fprintf(out, " INS %.0f/s %ld rej%s  GPS %.1f/s %ld rej%s  accl %.1f/s%s ",
                 rate(from.ins, now.ins), c.packets_rejected, lost(c.ins), rate(from.gps, now.gps),
                 c.gps_rejected, lost(c.gps), rate(from.accl, now.accl), lost(c.accl));
    // A GGA older than the receiver's loss says nothing of it now.
    if (c.gga_quality < 0 || now_ms - c.gga_ms > kGgaStaleMs) {
        std::fprintf(out, " fix - sats - HDOP -");
    } else {
        std::fprintf(out, " fix %d sats %d HDOP ", c.gga_quality, c.gga_satellites);
        if (c.gga_hdop < 0) {
            std::fprintf(out, "-");
        } else {
            std::fprintf(out, "%.1f", c.gga_hdop);
        }
    }
    if (c.gps.ever) {
        std::fprintf(out, " age %.1f s", (now_ms - c.gps.heard) / 1000.0);
    } else {
        std::fprintf(out, " age -");
    }
    if (std::isfinite(c.pc_minus_gps_ms)) {
        std::fprintf(out, " PC-GPS %+.2f s", c.pc_minus_gps_ms / 1000.0);
    } else {
        std::fprintf(out, " PC-GPS -");
    }
    std::fprintf(out, "  %.7f %.7f 1-sigma %.1f m", position.latitude, position.longitude,
                 std::sqrt(position.pos_variance[0] + position.pos_variance[1]));
    // A unit whose counter stands still (or counts the polls) says nothing.
    const long sampled =
        ((now.counter - from.counter) % kCounterWrap + kCounterWrap) % kCounterWrap;
    const long used = now.used - from.used;
    if (sampled > 0 && used < kSamplesWarn * sampled) {
        std::fprintf(out, "  only %.0f %% of the unit's samples arrive", 100.0 * used / sampled);
    }
    std::fprintf(out, "\n");
    std::fflush(out);

    if (samples_ < kWindow) {
        history_[samples_++] = now;
    } else {
        for (int k = 1; k < kWindow; ++k) history_[k - 1] = history_[k];
        history_[kWindow - 1] = now;
    }
}
