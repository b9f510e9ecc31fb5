// The navigator's GPS read for one cycle, on a pseudo-terminal: nothing is
// read from a quiet line, a fix counts only for the cycle that read it, and
// every epoch that came is applied, a sentence cut by a read's end or by the
// hand-over from the start-up to the cycles included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

    // The navigator's GPS read for one cycle (or a round of the start-up),
    // its console output dropped.
    bool refresh(bool acquire = false) {
        bool fix = false;
        gps_test::console_of([&] { fix = nav->refresh_gps(acquire); });
        return fix;
    }

    testing_support::ScratchDir dir;
    testing_support::Pty pty;
    std::unique_ptr<Navigator> nav = std::make_unique<Navigator>();
    const NavCounters& counters() const { return nav->counters; }
};

// A quiet line: no read (which would wait 100 s for 500 bytes), and the fix
// of an earlier cycle does not count for this one.
TEST_F(NavGps, QuietLineIsNotReadAndLeavesNoFix) {
    gps_fix.positionFix = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(refresh());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(gps_fix.positionFix, 0);
    EXPECT_EQ(counters().gps_quiet_cycles, 1);
    EXPECT_EQ(counters().gps_reads_without_fix, 0);
    EXPECT_EQ(dir.read(kCycleLogFile),
              "gps 0 0 0 811c9dc5 0 0 811c9dc5 0 0 811c9dc5\n");  // no gps_log.txt, no ins_log.txt
}

// The receiver's epoch at `utc` (hhmmss): GGA with a fix, GSA, VTG.
std::string epoch(int utc) {
    return gps_test::nmea("GPGGA," + std::to_string(utc) +
                          ".000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,") +
           gps_test::nmea("GPGSA,A,3,,,,,,,,,,,,,1.6,0.9,1.3") +
           gps_test::nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A");
}

// The local times (hour minute second) of gps_data.txt's lines.
std::string data_times(const std::string& data) {
    std::string times;
    std::size_t line = 0;
    while (line < data.size()) {
        int h = 0, m = 0, sec = 0;
        std::sscanf(data.c_str() + line, "%d %d %d", &h, &m, &sec);
        times += std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(sec) + " ";
        line = data.find('\n', line);
        line = line == std::string::npos ? data.size() : line + 1;
    }
    return times;
}

// Several epochs waited since the last cycle (more than one 500-byte read):
// each intact pair is its gps_data.txt line, in order, the damaged one none,
// and the last is the cycle's fix.
TEST_F(NavGps, EveryWaitingPairBecomesItsDataLine) {
    std::string damaged = epoch(123521);
    damaged[20] = '9';                  // the GGA's checksum no longer holds
    std::string text = "6,K,A*2B\r\n";  // the end of an epoch read before
    for (int utc : {123519, 123520}) text += epoch(utc);
    text += damaged;
    for (int utc : {123522, 123523}) text += epoch(utc);
    ASSERT_GT(text.size(), 500u);
    arrive(text);

    EXPECT_TRUE(refresh());
    EXPECT_EQ(gps_fix.utcTime, 123523);
    EXPECT_EQ(data_times(dir.read("gps_data.txt")), "20:35:19 20:35:20 20:35:22 20:35:23 ");
    EXPECT_EQ(counters().gps_reads_without_fix, 0);
    EXPECT_EQ(waiting(), 0u);
}

// A read that ends inside a sentence: the part that came waits for the rest,
// and the pair is parsed whole at the next cycle, wherever the cut falls.
TEST_F(NavGps, SentenceCutAcrossTwoReadsIsParsedWhole) {
    const std::string next = epoch(123520);
    const struct {
        const char* where;
        std::size_t cut;
    } cuts[] = {
        {"in the GGA's name", 4},
        {"in the GGA", 30},
        {"in the VTG", next.size() - 10},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.where);
        gps_test::reset_gps_state();
        nav = std::make_unique<Navigator>();
        std::remove("gps_data.txt");
        arrive(epoch(123519) + next.substr(0, c.cut));
        EXPECT_TRUE(refresh(true));  // the start-up's read, then the first cycle's
        EXPECT_EQ(gps_fix.utcTime, 123519);

        arrive(next.substr(c.cut));
        EXPECT_TRUE(refresh());
        EXPECT_EQ(gps_fix.utcTime, 123520);
        EXPECT_EQ(data_times(dir.read("gps_data.txt")), "20:35:19 20:35:20 ");
    }
}

// Sentences without a fix: every epoch applied and logged, no data line,
// the cycle has no fix, and the status stream says why.
TEST_F(NavGps, PairsWithoutAFixGiveNoFix) {
    const std::string no_fix = gps_test::nmea("GPGGA,160000.000,,,,,0,00,,,M,,M,,") +
                               gps_test::nmea("GPVTG,,T,,M,,N,,K,N");
    std::string text;
    while (text.size() < 1000) text += no_fix;
    arrive(text);

    std::FILE* status = std::tmpfile();
    bool fix = true;
    gps_test::console_of([&] { fix = nav->refresh_gps(false, status); });
    EXPECT_FALSE(fix);
    EXPECT_EQ(counters().gps_reads_without_fix, 1);
    EXPECT_EQ(dir.read("gps_log.txt"), text);
    EXPECT_EQ(dir.read("gps_data.txt"), "");
    EXPECT_EQ(waiting(), 0u);

    // What the link sees is said on the status stream too, once.
    std::rewind(status);
    char said[200] = {0};
    ASSERT_NE(std::fgets(said, sizeof said, status), nullptr);
    EXPECT_STREQ(said, "gpsins-nav: GPS: GGA with fix quality 0 only (no fix yet)\n");
    EXPECT_EQ(std::fgets(said, sizeof said, status), nullptr);
    std::fclose(status);
}

}  // namespace
