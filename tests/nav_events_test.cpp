// The navigator's events without any port: a read's fix waits for the next
// step and is fused by it alone, a read that ends without one leaves none,
// before the start a fix counts only for its own read, and a packet's time
// of day is put in the day of the navigator's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "support/console.h"
#include "support/filter_globals.h"
#include "support/scratch_dir.h"

namespace {

class NavEvents : public testing_support::FilterTest {
protected:
    // What the GPS session did for a read of one epoch: its fields in
    // gps_fix, on `satellites` satellites.
    static GpsRead read_of(int satellites) {
        gps_fix.positionFix = 1;
        gps_fix.satelliteNo = satellites;
        gps_fix.latitude = 1.0f;
        gps_fix.longitude = 10.0f;
        GpsEpoch epoch;
        epoch.fix = gps_fix;
        return GpsRead{{epoch}};
    }

    // Field `index` of trajectory.csv's row `row` (1 is the first after the
    // header).
    std::string field(int row, int index) const {
        std::istringstream lines(dir.read(kTrajectoryFile));
        std::string line;
        for (int r = 0; r <= row; ++r) std::getline(lines, line);
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i <= index; ++i) std::getline(fields, f, ',');
        return f;
    }

    testing_support::ScratchDir dir;
    testing_support::ConsoleCapture console;
    Navigator nav;
};

TEST_F(NavEvents, AReadsFixIsFusedByTheNextStepAloneAndShownByTheRowAfterIt) {
    write_trajectory_header(kTrajectoryFile, std::nan(""));
    nav.begin_cycles(10.0);
    nav.apply(read_of(8));
    EXPECT_TRUE(nav.fix_waiting());
    nav.apply(StepDue{});
    EXPECT_FALSE(nav.fix_waiting());
    nav.apply(RowDue{100.0});
    nav.apply(StepDue{});
    nav.apply(RowDue{200.0});
    EXPECT_EQ(nav.counters.steps, 2);
    EXPECT_EQ(nav.counters.fixes_used, 1);
    EXPECT_EQ(nav_track.fixes, 1);
    EXPECT_EQ(field(1, 3), "1");  // the fix's quality
    EXPECT_EQ(field(1, 4), "8");  // and satellites
    EXPECT_EQ(field(2, 3), "0");  // none since the row before
}

TEST_F(NavEvents, AReadThatEndsWithoutAFixLeavesNoneForTheStep) {
    nav.begin_cycles(10.0);
    nav.apply(read_of(8));
    nav.apply(read_of(2));  // too few satellites for a position
    EXPECT_FALSE(nav.fix_waiting());
    nav.apply(GpsRead{});  // nothing came whole: still none
    EXPECT_FALSE(nav.fix_waiting());
    nav.apply(StepDue{});
    EXPECT_EQ(nav.counters.fixes_used, 0);
    EXPECT_EQ(nav.counters.gps_reads_without_fix, 2);
    EXPECT_EQ(nav.counters.gps.unusable, 1);
    EXPECT_EQ(nav.counters.gps_epochs, 2);
}

// Before the start a read clears the fix of the reads before it; in the
// cycles a waiting fix stays for the step.
TEST_F(NavEvents, BeforeTheStartAFixCountsOnlyForItsOwnRead) {
    nav.apply(read_of(8));
    EXPECT_TRUE(nav.fix_waiting());
    nav.before_gps_read();
    EXPECT_FALSE(nav.fix_waiting());

    nav.begin_cycles(10.0);
    nav.apply(read_of(8));
    nav.before_gps_read();
    EXPECT_TRUE(nav.fix_waiting());
}

// A packet just after midnight, the clock just before it: the packet is
// in the next day, not a day back.
TEST_F(NavEvents, APacketsTimeOfDayIsPutInTheDayOfTheClock) {
    step_end_time.wHour = 23;
    step_end_time.wMinute = 59;
    step_end_time.wSecond = 59;
    step_end_time.wMilliseconds = 950;
    nav.begin_cycles(10.0);
    InsData sample;
    sample.accelX = 0.1;
    nav.apply(InertialPacket{30.0, sample});
    EXPECT_EQ(nav_track.ms, 86400030.0);
    EXPECT_EQ(nav.counters.packets_used, 1);
    EXPECT_GT(nav_track.axis[0].vel, 0.0);
}

// The unit's sample counter over its packets (counter, ms of the day): a
// packet is used unless the counter, having advanced, has stood still for
// more than a second. A poll faster than the unit repeats a sample within
// that time, and a unit whose counter never moves is not told by it.
TEST_F(NavEvents, PacketsOfAFrozenSampleCounterAreNotUsed) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> packets;
        long used, repeated;
    };
    const Case cases[] = {
        {"polled faster than it samples", {{1, 0}, {1, 5}, {2, 10}, {2, 15}, {3, 20}}, 5, 0},
        {"a counter that never moved", {{7, 0}, {7, 1500}, {7, 3000}}, 3, 0},
        {"frozen for more than a second, then moving again",
         {{1, 0}, {2, 10}, {2, 500}, {2, 1010}, {2, 1011}, {2, 2500}, {3, 2510}, {3, 2520}},
         6,
         2},
        {"frozen across midnight", {{1, 86399000}, {2, 86399500}, {2, 600}, {3, 700}}, 3, 1},
    };
    for (const Case& c : cases) {
        Navigator fresh;
        fresh.begin_cycles(10.0);
        for (const auto& [counter, ms] : c.packets) {
            InsData sample;
            sample.word7 = counter;
            fresh.apply(InertialPacket{ms, sample});
        }
        EXPECT_EQ(fresh.counters.packets_used, c.used) << c.what;
        EXPECT_EQ(fresh.counters.packets_repeated, c.repeated) << c.what;
    }
}

}  // namespace
