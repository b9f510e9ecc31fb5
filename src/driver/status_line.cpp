// The quiet mode's console: a banner naming each instrument's port, then a
// line once a second that a user at the bench can watch. The short line fits
// a terminal's 80 columns,
//
//   04:07:31 INS 100/s  GPS fix, 8 sats  accl 10/s  12.3 m/s hdg 087  +/-1.4 m
//   04:07:52 INS 100/s  GPS no fix 6 s, 0 sats  accl 10/s  12.1 m/s hdg 088  +/-5.2 m
//   04:07:02 INS 100/s  GPS no fix yet, 3 sats  accl 10/s  waiting for a GPS fix
//
// the instruments' rates over the last few seconds, what the last GGA says
// of the fix (and since when there has been none), the navigator's speed and
// heading (the GPS course until the navigator estimates one) and the
// horizontal 1 sigma of its error model. The wide line,
//
//   04:07:31.002 INS 100/s 0 rej  GPS 1.0/s 0 rej  accl 10.0/s  fix 1 sats 8 HDOP 0.9
//   age 0.4 s  12.3 m/s hdg 087  1.2901830 103.8503418 1-sigma 1.4 m
//
// (one line), adds what was rejected since the start, the HDOP, the age of
// the last fix used and the position in degrees. "LOST" follows an
// instrument that sends nothing usable; a receiver that sends GGAs without a
// fix is "no fix", as its fix quality says. When the unit's sample counter
// (word 7) shows that fewer than kSamplesWarn of its samples reached the
// navigator, the wide line ends with "  only 62 % of the unit's samples
// arrive" and the short one gives the share beside the unit's rate: a USB
// adapter that holds replies for its latency timer, as a rule.
#include <cmath>
#include <cstdarg>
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

void status_message(std::FILE* out, const char* format, ...) {
    // Spaces over the line being rewritten: a terminal needs no escape codes.
    if (platform::is_terminal(out)) std::fprintf(out, "\r%*s\r", kStatusShortWidth, "");
    std::fputs("gpsins-nav: ", out);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fflush(out);
}

namespace {

// What the receiver's last GGA says now.
enum class GpsState { fix, no_fix, silent };
GpsState gps_state(const NavCounters& c, double now_ms) {
    // A GGA older than the receiver's loss says nothing of it now.
    if (c.gga_quality < 0 || now_ms - c.gga_ms > kGgaStaleMs) return GpsState::silent;
    return c.gga_quality > 0 ? GpsState::fix : GpsState::no_fix;
}

// The navigator's heading, else the course of a GPS fix while moving (at
// rest a receiver's course is noise); negative when there is neither.
constexpr double kCourseSpeed = 0.5;  // m/s
double heading_now(const NavCounters& c, const NavRow& p, double now_ms) {
    if (p.heading_known) return std::remainder(p.heading - 180.0, 360.0) + 180.0;
    if (gps_state(c, now_ms) != GpsState::fix || c.gps_speed < kCourseSpeed) return -1.0;
    return c.gps_course;
}

// The fix quality of a GGA in a word.
const char* fix_name(int quality) {
    switch (quality) {
        case 2: return "DGPS fix";
        case 4: return "RTK fix";
        case 5: return "RTK float";
        case 6: return "estimate";
        default: return "fix";
    }
}

void append(std::string& line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void append(std::string& line, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line += text;
}

std::string time_of_day(double ms, bool with_ms) {
    double day = std::fmod(ms, kMsPerDay);
    if (day < 0) day += kMsPerDay;
    const long long t = static_cast<long long>(day);
    std::string text;
    append(text, "%02lld:%02lld:%02lld", t / 3600000, t / 60000 % 60, t / 1000 % 60);
    if (with_ms) append(text, ".%03lld", t % 1000);
    return text;
}

// The navigator's horizontal speed (m/s) and 1 sigma (m) in its row.
double speed_of(const NavRow& p) {
    return std::hypot(p.vel[0], p.vel[1]);
}
double sigma_of(const NavRow& p) {
    return std::sqrt(p.pos_variance[0] + p.pos_variance[1]);
}

void append_heading(std::string& line, double heading) {
    if (heading < 0) {
        line += "hdg -";
    } else {
        append(line, "hdg %03.0f", std::fmod(std::round(heading), 360.0));
    }
}

}  // namespace

void StatusLine::start(const NavCounters& c, double now_ms, const char* waiting_for) {
    waiting_for_ = waiting_for;
    history_[0] = Sample{now_ms,          c.packets_received, c.gps_epochs,
                         c.accl_messages, c.samples_new,      sample_counter()};
    samples_ = 1;
    // The first line after half a second at least, so its rates mean something.
    next_ms_ = (std::floor((now_ms + kLineEveryMs / 2) / kLineEveryMs) + 1) * kLineEveryMs;
}

// The share (%) of the unit's samples, by its counter, that were
// dead-reckoned since `from`, when it is below kSamplesWarn; else -1. A unit
// whose counter stands still (or counts the polls) says nothing.
double StatusLine::samples_arriving(const Sample& now, const Sample& from) {
    const long sampled =
        ((now.counter - from.counter) % kCounterWrap + kCounterWrap) % kCounterWrap;
    const long used = now.used - from.used;
    if (sampled > 0 && used < kSamplesWarn * sampled) return 100.0 * used / sampled;
    return -1.0;
}

std::string StatusLine::short_line(const NavCounters& c, const Sample& now, const Sample& from,
                                   const NavRow& p) const {
    const double now_ms = now.ms;
    const double seconds = (now_ms - from.ms) / 1000.0;
    auto rate = [seconds](long a, long b) { return seconds > 0.0 ? (b - a) / seconds : 0.0; };
    std::string line = time_of_day(now_ms, false);
    if (c.ins.lost) {
        line += " INS lost";
    } else {
        append(line, " INS %.0f/s", rate(from.ins, c.packets_received));
        // Start-up's polling dead-reckons nothing: the share means nothing there.
        const double arriving = waiting_for_ ? -1.0 : samples_arriving(now, from);
        if (arriving >= 0) append(line, ", %.0f %% arrive", arriving);
    }
    line += "  GPS ";
    switch (gps_state(c, now_ms)) {
        case GpsState::fix: append(line, "%s", fix_name(c.gga_quality)); break;
        case GpsState::no_fix: line += "no fix"; break;
        case GpsState::silent: line += "silent"; break;
    }
    if (gps_state(c, now_ms) != GpsState::fix) {
        // How long without a fix, from the last one the navigator used.
        if (!c.gps.ever) {
            if (gps_state(c, now_ms) == GpsState::no_fix) line += " yet";
        } else if (c.gps.lost) {
            append(line, " %.0f s", (now_ms - c.gps.heard) / 1000.0);
        }
    }
    std::string sats;
    if (gps_state(c, now_ms) != GpsState::silent) append(sats, ", %d sats", c.gga_satellites);
    std::string rest;
    if (c.accl.lost) {
        rest += "  accl lost";
    } else {
        append(rest, "  accl %.0f/s", rate(from.accl, c.accl_messages));
    }
    if (waiting_for_) {
        rest = rest + "  " + waiting_for_;
    } else {
        append(rest, "  %.1f m/s ", speed_of(p));
        append_heading(rest, heading_now(c, p, now_ms));
        append(rest, "  +/-%.1f m", sigma_of(p));
    }
    // The satellites give way first where the line would not fit.
    const std::size_t width = kStatusShortWidth;
    return line + (line.size() + sats.size() + rest.size() <= width ? sats : "") + rest;
}

std::string StatusLine::wide_line(const NavCounters& c, const Sample& now, const Sample& from,
                                  const NavRow& p) const {
    const double now_ms = now.ms;
    const double seconds = (now_ms - from.ms) / 1000.0;
    auto rate = [seconds](long a, long b) { return seconds > 0.0 ? (b - a) / seconds : 0.0; };
    auto lost = [](const Liveness& l) { return l.lost || !l.ever ? " LOST" : ""; };
    const GpsState gps = gps_state(c, now_ms);
    // The receiver is heard while its GGAs come, with a fix or without.
    const char* gps_word = gps == GpsState::silent   ? lost(c.gps)
                           : gps == GpsState::no_fix ? " no fix"
                                                     : "";
    std::string line = time_of_day(now_ms, true);
    append(line, " INS %.0f/s %ld rej%s  GPS %.1f/s %ld rej%s  accl %.1f/s%s ",
           rate(from.ins, c.packets_received), c.packets_rejected, lost(c.ins),
           rate(from.gps, c.gps_epochs), c.gps_rejected, gps_word, rate(from.accl, c.accl_messages),
           lost(c.accl));
    if (gps == GpsState::silent) {
        line += " fix - sats - HDOP -";
    } else {
        append(line, " fix %d sats %d HDOP ", c.gga_quality, c.gga_satellites);
        if (c.gga_hdop < 0) {
            line += "-";
        } else {
            append(line, "%.1f", c.gga_hdop);
        }
    }
    if (c.gps.ever) {
        append(line, " age %.1f s", (now_ms - c.gps.heard) / 1000.0);
    } else {
        line += " age -";
    }
    if (std::isfinite(c.pc_minus_gps_ms)) {
        append(line, " PC-GPS %+.2f s", c.pc_minus_gps_ms / 1000.0);
    } else {
        line += " PC-GPS -";
    }
    if (waiting_for_) return line + "  " + waiting_for_;
    append(line, "  %.1f m/s ", speed_of(p));
    append_heading(line, heading_now(c, p, now_ms));
    append(line, "  %.7f %.7f 1-sigma %.1f m", p.latitude, p.longitude, sigma_of(p));
    const double arriving = samples_arriving(now, from);
    if (arriving >= 0) append(line, "  only %.0f %% of the unit's samples arrive", arriving);
    return line;
}

void StatusLine::update(std::FILE* out, const NavCounters& c, double now_ms,
                        const NavRow& position) {
    if (now_ms < next_ms_) return;
    next_ms_ = (std::floor(now_ms / kLineEveryMs) + 1) * kLineEveryMs;
    const Sample now{now_ms,          c.packets_received, c.gps_epochs,
                     c.accl_messages, c.samples_new,      sample_counter()};
    const Sample& from = history_[0];

    if (style_ == StatusStyle::wide) {
        std::fprintf(out, "%s\n", wide_line(c, now, from, position).c_str());
    } else {
        std::string line = short_line(c, now, from, position);
        if (line.size() > static_cast<std::size_t>(kStatusShortWidth))
            line.resize(kStatusShortWidth);
        // In place: over the last line, spaces where it was longer.
        if (in_place_) {
            std::fprintf(out, "\r%-*s", kStatusShortWidth, line.c_str());
        } else {
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    std::fflush(out);

    if (samples_ < kWindow) {
        history_[samples_++] = now;
    } else {
        for (int k = 1; k < kWindow; ++k) history_[k - 1] = history_[k];
        history_[kWindow - 1] = now;
    }
}
