// nav_cycles.txt read back: every line the navigator writes, with the empty
// and odd field values a run can give them (an empty hemisphere field, a
// space, a backslash, a byte above 127, NaN and infinities, the clock's
// extremes), comes back as the event that was written, one line each.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "filter/filter.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using testing_support::read_lines;
using testing_support::ScratchDir;

namespace {

// The same double: bit for bit, or both NaN of the same sign.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_clock(const platform::SystemTime& a, const platform::SystemTime& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

platform::SystemTime clock_of(std::uint16_t year, std::uint16_t rest) {
    platform::SystemTime t{};
    t.wYear = year;
    t.wMonth = t.wDay = t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = rest;
    return t;
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CycleLog, EveryLineReadsBackAsTheEventWritten) {
    ScratchDir dir;
    struct Start {
        char lat, lon;
        double value;  // every number of the start record
        int fix_used;
    };
    const std::vector<Start> starts = {
        {'N', 'E', 1.29001200046539307, 1},
        {'\0', '\0', 103.850036621093750, 1},  // empty hemisphere fields
        {' ', '\\', -0.0, 0},
        {'\n', '\x7f', DBL_MAX, INT_MAX},
        {'\xff', ',', -DBL_TRUE_MIN, INT_MIN},
        {'S', 'W', kNan, 0},
        {'x', '*', -kNan, 0},
        {'N', 'E', kInf, 0},
        {'N', 'E', -kInf, 0},
    };
    const std::vector<platform::SystemTime> clocks = {clock_of(0, 0), clock_of(65535, 65535),
                                                      clock_of(2024, 5)};
    const std::vector<long> numbers = {0, 1, -1, LONG_MAX, LONG_MIN};

    // Written in turn, each kind between the others, as a run writes them.
    std::vector<CycleEvent> written;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& s = starts[i];
        step_end_time = clocks[i % clocks.size()];
        InitialPosition& o = initial_position;
        o.gpsFixUsed = s.fix_used;
        o.latitude = o.longitude = o.altitude = s.value;
        o.posX = o.posY = o.posZ = s.value;
        o.latDirection = s.lat;
        o.lonDirection = s.lon;
        nav_track.fix_variance = s.value;
        // Every line ends with the length ins_log.txt has.
        const long ins_size = static_cast<long>(i * 11);
        dir.write("ins_log.txt", std::string(ins_size, 'i'));
        log_initialisation();
        CycleEvent init;
        init.kind = CycleEvent::initialisation;
        init.clock = step_end_time;
        init.start = o;
        init.fix_variance = s.value;
        init.ins_log_size = ins_size;
        written.push_back(init);

        const long number = numbers[i % numbers.size()];
        log_cycle(number);
        CycleEvent cycle;
        cycle.kind = CycleEvent::cycle;
        cycle.number = number;
        cycle.clock = step_end_time;
        cycle.ins_log_size = ins_size;
        written.push_back(cycle);

        log_row(number, s.value);
        CycleEvent row;
        row.kind = CycleEvent::row;
        row.number = number;
        row.valid_ms = s.value;
        row.ins_log_size = ins_size;
        written.push_back(row);

        dir.write("gps_log.txt", std::string(i * 37, 'g'));
        // The clocks' offset when known: a finite number.
        log_gps_read(s.value);
        CycleEvent gps;
        gps.kind = CycleEvent::gps_read;
        if (std::isfinite(s.value)) gps.pc_minus_gps_ms = s.value;
        gps.gps_log_size = static_cast<long>(i * 37);
        gps.ins_log_size = ins_size;
        written.push_back(gps);
    }

    const std::vector<std::string> lines = read_lines(dir.path() + "/" + kCycleLogFile);
    ASSERT_EQ(lines.size(), written.size()) << dir.read(kCycleLogFile);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        CycleEvent e;
        ASSERT_TRUE(parse_cycle_event(lines[i].c_str(), e));
        const CycleEvent& w = written[i];
        ASSERT_EQ(e.kind, w.kind);
        EXPECT_EQ(e.number, w.number);
        EXPECT_EQ(e.gps_log_size, w.gps_log_size);
        EXPECT_EQ(e.ins_log_size, w.ins_log_size);
        EXPECT_TRUE(same(e.valid_ms, w.valid_ms));
        EXPECT_TRUE(same(e.pc_minus_gps_ms, w.pc_minus_gps_ms));
        EXPECT_TRUE(same(e.fix_variance, w.fix_variance));
        EXPECT_TRUE(same_clock(e.clock, w.clock));
        if (w.kind != CycleEvent::initialisation) continue;
        const InitialPosition& a = e.start;
        const InitialPosition& b = w.start;
        EXPECT_EQ(a.gpsFixUsed, b.gpsFixUsed);
        EXPECT_EQ(a.latDirection, b.latDirection);
        EXPECT_EQ(a.lonDirection, b.lonDirection);
        for (auto field :
             {&InitialPosition::latitude, &InitialPosition::longitude, &InitialPosition::altitude,
              &InitialPosition::posX, &InitialPosition::posY, &InitialPosition::posZ}) {
            EXPECT_TRUE(same(a.*field, b.*field)) << a.*field << " for " << b.*field;
        }
    }
}

// How the navigator navigated, read back whole: the replay navigates the
// same way.
TEST(CycleLog, SetupReadsBackAsWritten) {
    ScratchDir dir;
    NavSetup a{InsAxes::unit};
    a.mount[0] = -1.25, a.mount[1] = 6.7, a.mount[2] = 0.1;
    a.mount_given = true;
    a.antenna[0] = 0.1, a.antenna[1] = -0.2, a.antenna[2] = 1.0 / 3.0;
    a.axle[0] = -1.1;
    a.platform = NavPlatform::person;
    a.gps_sigma = 2.2;
    NavSetup b;  // a levelled unit's, the defaults
    b.axle_given = true;
    b.platform = NavPlatform::boat;
    dir.write("ins_log.txt", std::string(48, 'i'));
    log_setup(a);
    log_setup(b);
    const std::vector<std::string> lines = read_lines(dir.path() + "/" + kCycleLogFile);
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const NavSetup& w = i == 0 ? a : b;
        CycleEvent e;
        ASSERT_TRUE(parse_cycle_event(lines[i].c_str(), e)) << lines[i];
        ASSERT_EQ(e.kind, CycleEvent::setup);
        EXPECT_EQ(e.ins_log_size, 48);
        const NavSetup& r = e.navigation;
        EXPECT_EQ(r.axes, w.axes);
        EXPECT_EQ(r.platform, w.platform);
        EXPECT_EQ(r.mount_given, w.mount_given);
        EXPECT_EQ(r.axle_given, w.axle_given);
        EXPECT_EQ(r.gps_sigma, w.gps_sigma);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.mount[k], w.mount[k]);
            EXPECT_EQ(r.antenna[k], w.antenna[k]);
            EXPECT_EQ(r.axle[k], w.axle[k]);
        }
    }
}

// Lines of no event the navigator writes: a cut field, a field too many,
// a clock reading out of range, a hemisphere field of two letters.
TEST(CycleLog, LinesOfAnotherFormAreNoEvent) {
    const char* const lines[] = {
        "",
        "gps",
        "gps -1",
        "gps 12 13 14 15",
        "gps 12 -800.5 14.5",
        "gps 12x",
        "cycle 1 2024 5 1 4 7 31",
        "cycle 1 2024 5 1 4 7 31 250 9 10",
        "row 1",
        "row 1 x 5",
        "row 1 14850300 -5",
        "cycle 1 2024 5 1 4 7 31 65536",
        "cycle 1 2024 5 1 4 -7 31 250",
        "init 2024 5 1 4 7 30 250 1 1.29 N 103.85 E 15.2 0 0",
        "init 2024 5 1 4 7 30 250 1 1.29 NS 103.85 E 15.2 0 0 0",
        "init 2024 5 1 4 7 30 250 1 1.29 \\x0 103.85 E 15.2 0 0 0",
        "init 2024 5 1 4 7 30 250 1 1.29 \\xzz 103.85 E 15.2 0 0 0",
        "init 2024 5 1 4 7 30 250 1 1.29 N 103.85 E 15.2 0 0 0 cycle 1 2024 5 1 4 7 31 250",
        "cycles 1 2024 5 1 4 7 31 250",
        "setup unit 1 0 5 0 0 0 0 0 0 0 0 car",
        "setup vehicle 1 0 5 0 0 0 0 0 0 0 0 car 2.2 61",
        "setup unit 2 0 5 0 0 0 0 0 0 0 0 car 2.2 61",
        "setup unit 1 0 5 0 0 0 0 0 0 0 0 train 2.2 61",
        "setup unit 1 0 5 0 0 0 0 0 0 0 0 car 2.2 61 62",
        // Numbers too large for their field.
        "gps 99999999999999999999 61",
        "row 1 1e999 5",
        "cycle 1 2024 5 1 4 7 31 250 99999999999999999999",
        "init 2024 5 1 4 7 30 250 4294967297 1.29 N 103.85 E 15.2 0 0 0",
    };
    for (const char* line : lines) {
        CycleEvent e;
        EXPECT_FALSE(parse_cycle_event(line, e)) << line;
    }
}

}  // namespace
