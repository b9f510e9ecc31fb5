// nav_cycles.txt as a round trip, both ways. Any start record and clock
// reading the navigator can hold (every byte of a hemisphere letter, any
// double) is written by the cycle log's writer and read back by the
// replay's reader as the same events, one line each. And any line the
// reader takes as an event is one the writer writes again as that event.
//
// Layout: the start (an int, six doubles, two letters), the clock (seven
// 16-bit fields), a cycle number (eight bytes), the fix variance and a row's
// time (doubles); the rest is lines for the reader. The length of
// ins_log.txt that ends every line is the writer's own (here always 0), so
// it is not compared.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/log_reader.h"
#include "filter/filter.h"
#include "fuzz_support.h"

namespace {

const char* const kLines = "fuzz_cycles.txt";

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_event(const CycleEvent& a, const CycleEvent& b) {
    const platform::SystemTime& x = a.clock;
    const platform::SystemTime& y = b.clock;
    if (a.kind != b.kind || a.number != b.number || a.gps_log_size != b.gps_log_size ||
        !same(a.valid_ms, b.valid_ms) || !same(a.fix_variance, b.fix_variance) ||
        x.wYear != y.wYear || x.wMonth != y.wMonth || x.wDay != y.wDay || x.wHour != y.wHour ||
        x.wMinute != y.wMinute || x.wSecond != y.wSecond || x.wMilliseconds != y.wMilliseconds) {
        return false;
    }
    if (a.kind != CycleEvent::initialisation) return true;
    const InitialPosition& s = a.start;
    const InitialPosition& t = b.start;
    return s.gpsFixUsed == t.gpsFixUsed && s.latDirection == t.latDirection &&
           s.lonDirection == t.lonDirection && same(s.latitude, t.latitude) &&
           same(s.longitude, t.longitude) && same(s.altitude, t.altitude) && same(s.posX, t.posX) &&
           same(s.posY, t.posY) && same(s.posZ, t.posZ);
}

// The events as the writer writes them, in a fresh nav_cycles.txt, read
// back through the replay's reader: each must come back as it was.
void round_trip(const CycleEvent* events, int count) {
    std::remove(kCycleLogFile);
    for (int i = 0; i < count; ++i) {
        const CycleEvent& e = events[i];
        step_end_time = e.clock;
        if (e.kind == CycleEvent::initialisation) {
            initial_position = e.start;
            nav_track.fix_variance = e.fix_variance;
            log_initialisation();
        } else if (e.kind == CycleEvent::cycle) {
            log_cycle(e.number);
        } else if (e.kind == CycleEvent::row) {
            log_row(e.number, e.valid_ms);
        } else {
            log_gps_read(e.pc_minus_gps_ms);  // gps_log.txt is the null device here: size 0
        }
    }
    LogLines lines;
    if (!lines.open(".", kCycleLogFile)) std::abort();
    std::string line;
    for (int i = 0; i < count; ++i) {
        CycleEvent back;
        if (lines.next(line) != LogLines::line || !parse_cycle_event(line.c_str(), back) ||
            !same_event(back, events[i])) {
            std::abort();
        }
    }
    if (lines.next(line) != LogLines::end) std::abort();
    std::remove(kCycleLogFile);
}

std::uint16_t u16(fuzz_support::Input& in) {
    const std::uint16_t high = in.byte();
    return static_cast<std::uint16_t>(high << 8 | in.byte());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    CycleEvent events[4];
    events[0].kind = CycleEvent::initialisation;
    InitialPosition& s = events[0].start;
    std::uint32_t fix = 0;
    for (int i = 0; i < 4; ++i) fix = fix << 8 | in.byte();
    s.gpsFixUsed = static_cast<int>(fix);
    for (double* v : {&s.latitude, &s.longitude, &s.altitude, &s.posX, &s.posY, &s.posZ}) {
        *v = in.number();
    }
    s.latDirection = static_cast<char>(in.byte());
    s.lonDirection = static_cast<char>(in.byte());
    platform::SystemTime& t = events[0].clock;
    for (std::uint16_t* f :
         {&t.wYear, &t.wMonth, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond, &t.wMilliseconds}) {
        *f = u16(in);
    }
    std::uint64_t number = 0;
    for (int i = 0; i < 8; ++i) number = number << 8 | in.byte();
    events[1].kind = CycleEvent::cycle;
    events[1].number = static_cast<long>(number);
    events[1].clock = t;
    events[0].fix_variance = in.number();
    events[2].kind = CycleEvent::gps_read;
    events[3].kind = CycleEvent::row;
    events[3].number = static_cast<long>(number);
    events[3].valid_ms = in.number();
    round_trip(events, 4);

    // The other way: what the reader takes, written again, reads the same.
    const std::string text = in.rest();
    std::FILE* f = std::fopen(kLines, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
    LogLines lines;
    if (!lines.open(".", kLines)) std::abort();
    std::string line;
    for (LogLines::Status status; (status = lines.next(line)) != LogLines::end;) {
        CycleEvent e;
        if (status != LogLines::line || !parse_cycle_event(line.c_str(), e)) continue;
        if (e.kind == CycleEvent::gps_read) {
            if (e.gps_log_size < 0) std::abort();
            continue;  // the writer logs the size of gps_log.txt, here always 0
        }
        if (e.kind == CycleEvent::cycle || e.kind == CycleEvent::row) e.start = InitialPosition{};
        round_trip(&e, 1);
    }
    std::remove(kLines);
    return 0;
}
