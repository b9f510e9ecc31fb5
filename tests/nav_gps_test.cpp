// The navigator's GPS read for one cycle, on a pseudo-terminal: nothing is
// read from a quiet line, a fix counts only for the cycle that read it, and a
// read that began inside a sentence pair is followed by a second one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "driver/driver.h"
#include "gps/gps.h"
#include "gps_sentences.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace {

using gps_test::kGga;
using gps_test::kVtg;

class NavGps : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PTY();
        gps_test::reset_gps_state();
        pty.map_as_com(2);
        gps_test::console_of([] { open_gps_port(2); });
    }

    // The receiver's bytes, once they wait on the program's side of the line.
    void arrive(const std::string& text) {
        pty.send(text);
        for (int i = 0; i < 200 && waiting() < text.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static std::uint32_t waiting() {
        std::uint32_t n = 0;
        platform::input_waiting(gps_port, &n);
        return n;
    }

    // nav_refresh_gps for one cycle, its console output dropped.
    bool refresh() {
        bool fix = false;
        gps_test::console_of([&] { fix = nav_refresh_gps(false, counters); });
        return fix;
    }

    testing_support::ScratchDir dir;
    testing_support::Pty pty;
    NavCounters counters;
};

// A quiet line: no read (which would wait 100 s for 500 bytes), and the fix
// of an earlier cycle does not count for this one.
TEST_F(NavGps, QuietLineIsNotReadAndLeavesNoFix) {
    gps_fix.positionFix = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(refresh());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(gps_fix.positionFix, 0);
    EXPECT_EQ(counters.gps_quiet_cycles, 1);
    EXPECT_EQ(counters.gps_reads_without_fix, 0);
    EXPECT_EQ(dir.read(kCycleLogFile), "gps 0\n");
}

// 500 bytes that begin inside a pair (the tail of a VTG, a GGA cut off by
// the end of the read), then a whole pair: the second read finds it.
TEST_F(NavGps, ReadInsideAPairIsFollowedByASecondRead) {
    std::string first = "6,K,A*2B\r\n";
    while (first.size() + kGga.size() < 500)
        first += gps_test::nmea("GPGSA,A,3,,,,,,,,,,,,,1.6,0.9,1.3");
    first += kGga.substr(0, 500 - first.size());
    ASSERT_EQ(first.size(), 500u);
    arrive(first + kGga + kVtg);

    EXPECT_TRUE(refresh());
    EXPECT_EQ(gps_fix.positionFix, 1);
    EXPECT_EQ(gps_fix.utcTime, 123519);
    EXPECT_EQ(counters.gps_reads_without_fix, 0);
    EXPECT_EQ(dir.read("gps_log.txt"), kGga + kVtg);
    EXPECT_EQ(waiting(), 0u);
}

// Sentences without a fix: one read, not ten.
TEST_F(NavGps, NoFixIsOneRead) {
    const std::string no_fix = gps_test::nmea("GPGGA,160000.000,,,,,0,00,,,M,,M,,") +
                               gps_test::nmea("GPVTG,,T,,M,,N,,K,N");
    std::string text;
    while (text.size() < 1000) text += no_fix;
    arrive(text);

    EXPECT_FALSE(refresh());
    EXPECT_EQ(counters.gps_reads_without_fix, 1);
    // One pair logged: the parse takes the first pair of the one read.
    EXPECT_EQ(dir.read("gps_log.txt"), no_fix);
    EXPECT_EQ(waiting(), text.size() - 500);
}

}  // namespace
