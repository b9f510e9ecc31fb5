// nav_cycles.txt's events in their order: what the replay refuses to take
// as the record of one run (see CycleOrder in log_reader.h).
#include <cmath>
#include <string>

#include "driver/driver.h"
#include "driver/log_reader.h"

namespace {

// A clock step back the system's own time keeping can make (a correction
// of the clock); more is not the record of one run.
constexpr long long kClockBackMs = 1000;

// Century years are leap only when 400 divides them: 2000 is, 1900 and 2100 are not.
bool leap(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Empty when `t` is a date and time; else what is not.
std::string clock_fault(const platform::SystemTime& t) {
    // The month is checked before the day because it indexes this table. For 29 February 2023 the
    // limit stays 28 and the result is "day 29"; in 2024 the limit is 29 and the date passes.
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1970 || t.wYear > 9999) return "year " + std::to_string(t.wYear);
    if (t.wMonth < 1 || t.wMonth > 12) return "month " + std::to_string(t.wMonth);
    const int days = kDays[t.wMonth - 1] + (t.wMonth == 2 && leap(t.wYear) ? 1 : 0);
    if (t.wDay < 1 || t.wDay > days) return "day " + std::to_string(t.wDay);
    if (t.wHour > 23) return "hour " + std::to_string(t.wHour);
    if (t.wMinute > 59) return "minute " + std::to_string(t.wMinute);
    // Second 60 is let through for a leap second; utc_ms gives it the same value as second 0 of
    // the next minute.
    if (t.wSecond > 60) return "second " + std::to_string(t.wSecond);
    if (t.wMilliseconds > 999) return "ms " + std::to_string(t.wMilliseconds);
    return "";
}

// Milliseconds since 1970-01-01, for a clock that clock_fault has passed, since days_from_civil
// needs a month from 1 to 12. Day 1 at 00:00:01.005 gives 1440 * 60000 + 1000 + 5 = 86401005.
long long utc_ms(const platform::SystemTime& t) {
    const long long day = days_from_civil(t.wYear, t.wMonth, t.wDay);
    return ((day * 24 + t.wHour) * 60 + t.wMinute) * 60000LL + t.wSecond * 1000LL + t.wMilliseconds;
}

bool finite_start(const CycleEvent& e) {
    const InitialPosition& s = e.start;
    for (const double v : {s.latitude, s.longitude, s.altitude, s.posX, s.posY, s.posZ}) {
        if (!std::isfinite(v)) return false;
    }
    // A variance of zero is refused as well as a negative, infinite or NaN one.
    return std::isfinite(e.fix_variance) && e.fix_variance > 0.0;
}

bool finite_setup(const NavSetup& s) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(s.mount[k]) || !std::isfinite(s.antenna[k]) || !std::isfinite(s.axle[k]))
            return false;
    }
    return std::isfinite(s.gps_sigma) && s.gps_sigma > 0.0;
}

// The first of a log's counts that is less than before, by its name.
const char* shrunk(const CycleEvent& e, const CycleEvent& before) {
    if (e.ins_log_size < before.ins_log_size) return "ins_log.txt";
    // A line without tallies leaves these counts at 0, which would look like a shrunken log beside
    // a tallied line, so they are compared only when both lines have them. Equal counts pass: a
    // log need not grow between events.
    if (!e.tallied || !before.tallied) return nullptr;
    if (e.ins_log_lines < before.ins_log_lines) return "ins_log.txt";
    if (e.time_log_size < before.time_log_size || e.time_log_lines < before.time_log_lines)
        return "time.txt";
    if (e.gps_log_end < before.gps_log_end || e.gps_log_lines < before.gps_log_lines)
        return "gps_log.txt";
    return nullptr;
}

}  // namespace

// Returns the reason the event cannot follow those accepted so far, or an empty string once it is
// accepted. The members change only after every check has passed, so a refused event leaves the
// state as it was.
std::string CycleOrder::fault(const CycleEvent& e) {
    const bool clocked = e.kind == CycleEvent::initialisation || e.kind == CycleEvent::cycle;
    if (clocked) {
        const std::string bad = clock_fault(e.clock);
        if (!bad.empty()) return "a clock that is no date and time (" + bad + ")";
    }
    switch (e.kind) {
        case CycleEvent::initialisation:
            if (started_) return "a second start: the logs of more than one run";
            if (!finite_start(e)) return "a start with a number out of range";
            break;
        case CycleEvent::cycle:
            if (!started_) return "a cycle before the start";
            // Numbers run on by one; while cycle_gap_ is set, any higher number will do. After
            // cycle 4 only 5 is taken, or with the gap also 7, but never 4 again.
            if (e.number != cycles_ + 1 && !(cycle_gap_ && e.number > cycles_))
                return "cycle " + std::to_string(e.number) + " where cycle " +
                       std::to_string(cycles_ + 1) + " is due";
            break;
        case CycleEvent::row:
            if (!started_) return "a row before the start";
            if (e.number != rows_ + 1 && !(row_gap_ && e.number > rows_))
                return "row " + std::to_string(e.number) + " where row " +
                       std::to_string(rows_ + 1) + " is due";
            // NaN must be caught here, because the comparison below is false for it and would let
            // it through.
            if (!std::isfinite(e.valid_ms)) return "a row time that is no number";
            if (rows_ > 0 && e.valid_ms <= last_row_ms_)
                return "a row time not after the row before";
            break;
        case CycleEvent::setup:
            if (started_) return "a setup after the start";
            if (!finite_setup(e.navigation)) return "a setup with a number out of range";
            break;
        case CycleEvent::gps_read:
            if (last_.kind == CycleEvent::gps_read && e.gps_log_size < last_.gps_log_size)
                return "records less of gps_log.txt than the read before";
            break;
        case CycleEvent::none: break;
    }
    // With the last clock at 10000 ms, 9000 is still taken and 8999 is refused as 1.001 s before.
    // The first clock has nothing to be compared with.
    if (clocked && clocked_ && utc_ms(e.clock) < last_clock_ms_ - kClockBackMs) {
        char text[96];
        std::snprintf(text, sizeof text, "a clock %.3f s before the one before",
                      (last_clock_ms_ - utc_ms(e.clock)) / 1000.0);
        return text;
    }
    if (const char* log = shrunk(e, last_))
        return std::string("records less of ") + log + " than the line before";

    started_ = started_ || e.kind == CycleEvent::initialisation;
    // An accepted cycle or row clears its gap flag, so one gap excuses one jump and the count is
    // strict again from the new number.
    if (e.kind == CycleEvent::cycle) cycles_ = e.number, cycle_gap_ = false;
    if (e.kind == CycleEvent::row) rows_ = e.number, last_row_ms_ = e.valid_ms, row_gap_ = false;
    if (clocked) clocked_ = true, last_clock_ms_ = utc_ms(e.clock);
    const long gps_before = last_.gps_log_size;
    last_ = e;
    if (e.kind != CycleEvent::gps_read) last_.gps_log_size = gps_before;
    return "";
}
