// nav_cycles.txt: the navigator's events in order, for the replay.
//
//   gps 10472 61
//   init 2024 5 1 4 7 30 250 1 1.29001200046539307 N 103.850036621093750 E 15.2 0 0 0 2 61
//   cycle 1 2024 5 1 4 7 31 250 8113
//   row 1 14850300 8174
//
// "gps": a GPS read (during start-up gps_fix's fix quality cleared, then what
// was read parsed; in the cycles the pairs that came whole) left gps_log.txt
// that many bytes long. "init": the filter started, at the clock reading that
// follows (year month day hour minute second ms, UTC); then whether the start
// was a GPS fix, the starting latitude and its letter, longitude and its
// letter, altitude and x, y, z, and the variance of one horizontal axis of a
// fix (m^2, from --gps-sigma). "cycle": the filter step's number and its
// clock reading. "row": a trajectory row's number and its time of validity,
// ms on the navigator's continuous clock. The last number of every line is
// the size of ins_log.txt then: the packets read before the event.
#include <cstdio>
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
    std::FILE* f = std::fopen(name, "rb");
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

bool scan_clock(const char*& text, platform::SystemTime& t) {
    int v[7];
    int used = 0;
    if (std::sscanf(text, "%d %d %d %d %d %d %d%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &used) != 7) {
        return false;
    }
    text += used;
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

long ins_log_size() {
    return file_size("ins_log.txt");
}

}  // namespace

void log_gps_read() {
    char line[64];
    std::snprintf(line, sizeof line, "gps %ld %ld\n", file_size("gps_log.txt"), ins_log_size());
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
    char line[512];
    std::snprintf(line, sizeof line,
                  "init %s %d %.17g %c %.17g %c %.17g %.17g %.17g %.17g %.17g %ld\n", clock,
                  o.gpsFixUsed, o.latitude, o.latDirection, o.longitude, o.lonDirection, o.altitude,
                  o.posX, o.posY, o.posZ, nav_track.fix_variance, ins_log_size());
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
        ok = std::sscanf(rest, "%ld%n", &event.gps_log_size, &used) == 1;
    } else if (std::strcmp(kind, "cycle") == 0) {
        event.kind = CycleEvent::cycle;
        ok = std::sscanf(rest, "%ld%n", &event.number, &used) == 1;
        rest += ok ? used : 0;
        ok = ok && scan_clock(rest, event.clock);
        used = 0;
    } else if (std::strcmp(kind, "row") == 0) {
        event.kind = CycleEvent::row;
        ok = std::sscanf(rest, "%ld %lf%n", &event.number, &event.valid_ms, &used) == 2;
    } else if (std::strcmp(kind, "init") == 0) {
        event.kind = CycleEvent::initialisation;
        ok = scan_clock(rest, event.clock);
        InitialPosition& s = event.start;
        ok = ok &&
             std::sscanf(rest, "%d %lf %c %lf %c %lf %lf %lf %lf %lf%n", &s.gpsFixUsed, &s.latitude,
                         &s.latDirection, &s.longitude, &s.lonDirection, &s.altitude, &s.posX,
                         &s.posY, &s.posZ, &event.fix_variance, &used) == 10;
    }
    if (!ok) return false;
    rest += used;
    // The size of ins_log.txt, which logs of older runs do not have.
    if (std::sscanf(rest, "%ld", &event.ins_log_size) != 1) event.ins_log_size = -1;
    return true;
}
