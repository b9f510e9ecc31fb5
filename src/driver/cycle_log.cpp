// nav_cycles.txt: the navigator's events in order, for the replay.
//
//   gps 10472 -800.5 61
//   init 2024 5 1 4 7 30 250 1 1.29001200046539307 N 103.850036621093750 E 15.2 0 0 0 2 61
//   cycle 1 2024 5 1 4 7 31 250 8113
//   row 1 14850300 8174
//
// "gps": a GPS read (during start-up gps_fix's fix quality cleared, then what
// was read parsed; in the cycles the epochs that came whole) left gps_log.txt
// that many bytes long; then, once it is known, the PC's clock minus GPS
// time in ms, by which the read's fixes are put on the PC's clock (older
// runs' lines do not have it). "init": the filter started, at the clock reading that
// follows (year month day hour minute second ms, UTC); then whether the start
// was a GPS fix, the starting latitude and its letter, longitude and its
// letter, altitude and x, y, z, and the variance of one horizontal axis of a
// fix (m^2, from --gps-sigma). "cycle": the filter step's number and its
// clock reading. "row": a trajectory row's number and its time of validity,
// ms on the navigator's continuous clock. The last number of every line is
// the size of ins_log.txt then: the packets read before the event.
// A hemisphere letter is written as it stands when it is a visible character
// other than a backslash; any other byte (the zero of an empty field, a
// space) as \xHH, so that every line is one line of fields and reads back.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "filter/filter.h"
#include "platform/platform.h"

const char* const kCycleLogFile = "nav_cycles.txt";

namespace {

void append(const char* format_line) {
    std::FILE* f = platform::open_log_file(kCycleLogFile, "a", platform::LogOpen::quiet);
    if (!f) {
        static bool reported = false;
        if (!reported)
            std::fprintf(stderr, "cannot write %s: no replay of this run\n", kCycleLogFile);
        reported = true;
        return;
    }
    std::fputs(format_line, f);
    platform::close_log_file(f);
}

long file_size(const char* name) {
    std::FILE* f = std::fopen(platform::log_path(name).c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size < 0 ? 0 : size;
}

int format_clock(char* out, std::size_t size, const platform::SystemTime& t) {
    return std::snprintf(out, size, "%d %d %d %d %d %d %d", t.wYear, t.wMonth, t.wDay, t.wHour,
                         t.wMinute, t.wSecond, t.wMilliseconds);
}

// A whole number after blanks, as strtol reads one; false when there is none
// or it does not fit a long.
bool scan_long(const char*& text, long& value) {
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    value = read;
    text = end;
    return true;
}

bool scan_int(const char*& text, int& value) {
    const char* at = text;
    long read = 0;
    if (!scan_long(at, read) || read < INT_MIN || read > INT_MAX) return false;
    value = static_cast<int>(read);
    text = at;
    return true;
}

// A number after blanks, as strtod reads one; false when there is none or it
// is too large for a double.
bool scan_double(const char*& text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(text, &end);
    if (end == text || (errno == ERANGE && std::isinf(read))) return false;
    value = read;
    text = end;
    return true;
}

bool scan_clock(const char*& text, platform::SystemTime& t) {
    const char* at = text;
    long v[7];
    for (long& value : v) {
        if (!scan_long(at, value) || value < 0 || value > 0xFFFF) return false;  // not a clock
    }
    text = at;
    t = platform::SystemTime{};
    t.wYear = static_cast<std::uint16_t>(v[0]);
    t.wMonth = static_cast<std::uint16_t>(v[1]);
    t.wDay = static_cast<std::uint16_t>(v[2]);
    t.wHour = static_cast<std::uint16_t>(v[3]);
    t.wMinute = static_cast<std::uint16_t>(v[4]);
    t.wSecond = static_cast<std::uint16_t>(v[5]);
    t.wMilliseconds = static_cast<std::uint16_t>(v[6]);
    return true;
}

// A hemisphere letter as one field.
void format_letter(char* out, std::size_t size, char letter) {
    const unsigned char byte = static_cast<unsigned char>(letter);
    if (std::isgraph(byte) && byte != '\\' && byte < 0x80) {
        std::snprintf(out, size, "%c", letter);
    } else {
        std::snprintf(out, size, "\\x%02x", byte);
    }
}

bool scan_letter(const char*& text, char& letter) {
    char field[8];
    int used = 0;
    if (std::sscanf(text, " %7s%n", field, &used) != 1) return false;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (std::strlen(field) == 1 && field[0] != '\\') {
        letter = field[0];
    } else if (std::strlen(field) == 4 && field[0] == '\\' && field[1] == 'x' && hex(field[2]) &&
               hex(field[3])) {
        letter = static_cast<char>(std::strtoul(field + 2, nullptr, 16));
    } else {
        return false;
    }
    text += used;
    return true;
}

// Nothing but blanks (and the line end) left.
bool at_end(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text == '\0';
}

long ins_log_size() {
    return file_size("ins_log.txt");
}

}  // namespace

void log_gps_read(double pc_minus_gps_ms) {
    char line[96];
    if (std::isfinite(pc_minus_gps_ms)) {
        std::snprintf(line, sizeof line, "gps %ld %.17g %ld\n", file_size("gps_log.txt"),
                      pc_minus_gps_ms, ins_log_size());
    } else {
        std::snprintf(line, sizeof line, "gps %ld %ld\n", file_size("gps_log.txt"), ins_log_size());
    }
    append(line);
}

void log_row(long row, double valid_ms) {
    char line[96];
    std::snprintf(line, sizeof line, "row %ld %.17g %ld\n", row, valid_ms, ins_log_size());
    append(line);
}

void log_initialisation() {
    const InitialPosition& o = initial_position;
    char clock[64];
    format_clock(clock, sizeof clock, step_end_time);
    char lat[8], lon[8];
    format_letter(lat, sizeof lat, o.latDirection);
    format_letter(lon, sizeof lon, o.lonDirection);
    char line[512];
    std::snprintf(line, sizeof line,
                  "init %s %d %.17g %s %.17g %s %.17g %.17g %.17g %.17g %.17g %ld\n", clock,
                  o.gpsFixUsed, o.latitude, lat, o.longitude, lon, o.altitude, o.posX, o.posY,
                  o.posZ, nav_track.fix_variance, ins_log_size());
    append(line);
}

void log_cycle(long cycle) {
    char clock[64];
    format_clock(clock, sizeof clock, step_end_time);
    char line[128];
    std::snprintf(line, sizeof line, "cycle %ld %s %ld\n", cycle, clock, ins_log_size());
    append(line);
}

bool parse_cycle_event(const char* line, CycleEvent& event) {
    event = CycleEvent{};
    char kind[8] = {0};
    int used = 0;
    if (std::sscanf(line, "%7s%n", kind, &used) != 1) return false;
    const char* rest = line + used;
    bool ok = false;
    if (std::strcmp(kind, "gps") == 0) {
        event.kind = CycleEvent::gps_read;
        ok = scan_long(rest, event.gps_log_size) && event.gps_log_size >= 0;
        // The clocks' offset, when a number follows it (the size of
        // ins_log.txt).
        const char* at = rest;
        double offset = 0.0;
        long follows = 0;
        if (ok && scan_double(at, offset) && std::isfinite(offset)) {
            const char* after = at;
            if (scan_long(after, follows)) {
                event.pc_minus_gps_ms = offset;
                rest = at;
            }
        }
    } else if (std::strcmp(kind, "cycle") == 0) {
        event.kind = CycleEvent::cycle;
        ok = scan_long(rest, event.number) && scan_clock(rest, event.clock);
    } else if (std::strcmp(kind, "row") == 0) {
        event.kind = CycleEvent::row;
        ok = scan_long(rest, event.number) && scan_double(rest, event.valid_ms);
    } else if (std::strcmp(kind, "init") == 0) {
        event.kind = CycleEvent::initialisation;
        InitialPosition& s = event.start;
        ok = scan_clock(rest, event.clock) && scan_int(rest, s.gpsFixUsed) &&
             scan_double(rest, s.latitude) && scan_letter(rest, s.latDirection) &&
             scan_double(rest, s.longitude) && scan_letter(rest, s.lonDirection) &&
             scan_double(rest, s.altitude) && scan_double(rest, s.posX) &&
             scan_double(rest, s.posY) && scan_double(rest, s.posZ) &&
             scan_double(rest, event.fix_variance);
    }
    if (!ok) return false;
    // The size of ins_log.txt, which logs of older runs do not have.
    long size = 0;
    if (scan_long(rest, size)) {
        if (size < 0) return false;
        event.ins_log_size = size;
    }
    return at_end(rest);
}
