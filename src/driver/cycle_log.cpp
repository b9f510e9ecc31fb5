// nav_cycles.txt: the navigator's events in order, for the replay.
//
//   gps 10472 pc-gps -800.5 61 1 11 1 10472 36
//   setup unit 1 0 5 0 0.2 0 0.9 1 -1.1 0 -0.3 car 2.2 61 1 11 1 10472 36
//   init 2024 5 1 4 7 30 250 1 1.29001200046539307 N 103.850036621093750 E 15.2 0 0 0 2 61 1 11 1
//   10472 36 cycle 1 2024 5 1 4 7 31 250 8113 133 1463 133 10472 36 row 1 14850300 8174 134 1474
//   134 10472 36
//
// "gps": a GPS read (during start-up gps_fix's fix quality cleared, then what
// was read parsed; in the cycles the epochs that came whole) left gps_log.txt
// that many bytes long; "pc-gps" and the PC's clock minus GPS time in ms
// follow once that is known, by which the read's fixes are put on the PC's
// clock (older runs' lines do not have them). "setup": how the navigator
// navigates (NavSetup): unit or earth; whether the mounting was given, and
// its roll, pitch and yaw; the antenna's lever arm; whether the axle's was
// given, and it; car, boat or person; the receiver's horizontal RMS per
// unit of HDOP. A run's logs without one are a levelled unit's. "init": the filter started, at the
// clock reading that follows (year month day hour minute second ms, UTC); then whether the start
// was a GPS fix, the starting latitude and its letter, longitude and its
// letter, altitude and x, y, z, and the variance of one horizontal axis of a
// fix (m^2, from --gps-sigma). "cycle": the filter step's number and its
// clock reading. "row": a trajectory row's number and its time of validity,
// ms on the navigator's continuous clock. Every line ends with what the
// replay reads had been logged then: the size and the line count of
// ins_log.txt (the packets read before the event), of its times (the
// arrival log, or time.txt: ins_times_log) and of gps_log.txt, so that the
// replay can tell a log that is not the one the run wrote. Logs of older runs end with the size of
// ins_log.txt alone. A hemisphere letter is written as it stands when it is a visible character
// other than a backslash; any other byte (the zero of an empty field, a
// space) as \xHH, so that every line is one line of fields and reads back.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"
#include "filter/filter.h"
#include "platform/platform.h"

const char* const kCycleLogFile = "nav_cycles.txt";

namespace {

// The tag of a GPS read's clock offset.
constexpr const char* kPcMinusGps = "pc-gps";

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

// How far a log has been counted: its size then and the lines up to there.
// Each event counts only what came since the one before, so a long run
// reads each log once over. The logs being emptied starts the counts anew.
struct Tally {
    std::string path;
    long size = 0;
    long lines = 0;
    std::uint32_t hash = kLogHashStart;
};
std::vector<Tally> tallies;

// A log's size and line count now.
Tally tally(const char* name) {
    const std::string path = platform::log_path(name);
    Tally* t = nullptr;
    for (Tally& known : tallies) {
        if (known.path == path) t = &known;
    }
    if (!t) {
        tallies.push_back(Tally{path});
        t = &tallies.back();
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *t = Tally{path};
    if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < t->size) *t = Tally{path};
    std::fseek(f, t->size, SEEK_SET);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        t->size += static_cast<long>(got);
        t->lines += static_cast<long>(std::count(chunk, chunk + got, '\n'));
        t->hash = log_hash(t->hash, chunk, got);
    }
    std::fclose(f);
    return *t;
}

}  // namespace

const char* ins_times_log(const std::string& folder) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(folder) / kInsArrivalLog, error)
               ? kInsArrivalLog
               : "time.txt";
}

namespace {

// The end of every line: the three logs the replay reads, as they are now.
std::string log_tallies() {
    const Tally ins = tally("ins_log.txt");
    const std::filesystem::path arrival = platform::log_path(kInsArrivalLog);
    const Tally time = tally(ins_times_log(arrival.parent_path().string()));
    const Tally gps = tally("gps_log.txt");
    char text[192];
    std::snprintf(text, sizeof text, " %ld %ld %08lx %ld %ld %08lx %ld %ld %08lx\n", ins.size,
                  ins.lines, static_cast<unsigned long>(ins.hash), time.size, time.lines,
                  static_cast<unsigned long>(time.hash), gps.size, gps.lines,
                  static_cast<unsigned long>(gps.hash));
    return text;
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

// A fingerprint: eight hex digits after a blank.
bool scan_hash(const char*& text, std::uint32_t& hash) {
    if (*text != ' ') return false;
    const char* at = text + 1;
    std::uint32_t value = 0;
    for (int i = 0; i < 8; ++i, ++at) {
        const char c = *at;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    hash = value;
    text = at;
    return true;
}

// Nothing but blanks (and the line end) left.
bool at_end(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text == '\0';
}

}  // namespace

void forget_log_tallies() {
    tallies.clear();
}

std::uint32_t log_hash(std::uint32_t hash, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    }
    return hash;
}

void log_gps_read(double pc_minus_gps_ms) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "gps %ld", tally("gps_log.txt").size);
    if (std::isfinite(pc_minus_gps_ms)) {
        std::snprintf(line + n, sizeof line - n, " %s %.17g", kPcMinusGps, pc_minus_gps_ms);
    }
    append((line + log_tallies()).c_str());
}

void log_row(long row, double valid_ms) {
    char line[96];
    std::snprintf(line, sizeof line, "row %ld %.17g", row, valid_ms);
    append((line + log_tallies()).c_str());
}

namespace {

const char* const kAxesNames[] = {"unit", "earth"};
const char* const kPlatformNames[] = {"car", "boat", "person"};

// One of `names` as a field; its index, or -1.
int scan_name(const char*& text, const char* const* names, int count) {
    char field[16];
    int used = 0;
    if (std::sscanf(text, " %15s%n", field, &used) != 1) return -1;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(field, names[i]) == 0) {
            text += used;
            return i;
        }
    }
    return -1;
}

bool scan_flag(const char*& text, bool& flag) {
    int value = 0;
    if (!scan_int(text, value) || (value != 0 && value != 1)) return false;
    flag = value == 1;
    return true;
}

bool scan_triple(const char*& text, double* v) {
    return scan_double(text, v[0]) && scan_double(text, v[1]) && scan_double(text, v[2]);
}

bool scan_setup(const char*& text, NavSetup& s) {
    const int axes = scan_name(text, kAxesNames, 2);
    if (axes < 0) return false;
    s.axes = static_cast<InsAxes>(axes);
    if (!scan_flag(text, s.mount_given) || !scan_triple(text, s.mount) ||
        !scan_triple(text, s.antenna) || !scan_flag(text, s.axle_given) ||
        !scan_triple(text, s.axle)) {
        return false;
    }
    const int platform = scan_name(text, kPlatformNames, 3);
    if (platform < 0) return false;
    s.platform = static_cast<NavPlatform>(platform);
    return scan_double(text, s.gps_sigma);
}

}  // namespace

void log_setup(const NavSetup& s) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "setup %s %d %.17g %.17g %.17g %.17g %.17g %.17g %d %.17g %.17g %.17g %s %.17g",
                  kAxesNames[static_cast<int>(s.axes)], s.mount_given ? 1 : 0, s.mount[0],
                  s.mount[1], s.mount[2], s.antenna[0], s.antenna[1], s.antenna[2],
                  s.axle_given ? 1 : 0, s.axle[0], s.axle[1], s.axle[2],
                  kPlatformNames[static_cast<int>(s.platform)], s.gps_sigma);
    append((line + log_tallies()).c_str());
}

void log_initialisation() {
    const InitialPosition& o = initial_position;
    char clock[64];
    format_clock(clock, sizeof clock, step_end_time);
    char lat[8], lon[8];
    format_letter(lat, sizeof lat, o.latDirection);
    format_letter(lon, sizeof lon, o.lonDirection);
    char line[512];
    std::snprintf(line, sizeof line, "init %s %d %.17g %s %.17g %s %.17g %.17g %.17g %.17g %.17g",
                  clock, o.gpsFixUsed, o.latitude, lat, o.longitude, lon, o.altitude, o.posX,
                  o.posY, o.posZ, nav_track.fix_variance);
    append((line + log_tallies()).c_str());
}

void log_cycle(long cycle) {
    char clock[64];
    format_clock(clock, sizeof clock, step_end_time);
    char line[128];
    std::snprintf(line, sizeof line, "cycle %ld %s", cycle, clock);
    append((line + log_tallies()).c_str());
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
        const std::size_t tag = std::strlen(kPcMinusGps);
        if (ok && rest[0] == ' ' && std::strncmp(rest + 1, kPcMinusGps, tag) == 0) {
            rest += 1 + tag;
            ok = scan_double(rest, event.pc_minus_gps_ms) && std::isfinite(event.pc_minus_gps_ms);
        }
    } else if (std::strcmp(kind, "cycle") == 0) {
        event.kind = CycleEvent::cycle;
        ok = scan_long(rest, event.number) && scan_clock(rest, event.clock);
    } else if (std::strcmp(kind, "row") == 0) {
        event.kind = CycleEvent::row;
        ok = scan_long(rest, event.number) && scan_double(rest, event.valid_ms);
    } else if (std::strcmp(kind, "setup") == 0) {
        event.kind = CycleEvent::setup;
        ok = scan_setup(rest, event.navigation);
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
    // The size of ins_log.txt, which logs of older runs do not have, and
    // then, in a newer run's, all three logs' sizes and line counts.
    long size = 0;
    if (scan_long(rest, size)) {
        if (size < 0) return false;
        event.ins_log_size = size;
        if (!at_end(rest)) {
            const auto counts = [&rest](long& lines, std::uint32_t& hash, long* next_size) {
                if (!scan_long(rest, lines) || lines < 0 || !scan_hash(rest, hash)) return false;
                return !next_size || (scan_long(rest, *next_size) && *next_size >= 0);
            };
            if (!counts(event.ins_log_lines, event.ins_log_hash, &event.time_log_size) ||
                !counts(event.time_log_lines, event.time_log_hash, &event.gps_log_end) ||
                !counts(event.gps_log_lines, event.gps_log_hash, nullptr)) {
                return false;
            }
            event.tallied = true;
        }
    }
    return at_end(rest);
}
