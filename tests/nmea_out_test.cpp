// gpsins-nav --nmea-out: the real navigator against the simulator sends its
// fused position on a pseudo-terminal; what comes out is read back and
// parsed with the GPS link's own parser, as a receiver's sentences would be.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "gps/gps.h"
#include "support/console.h"
#include "support/process.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == separator) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// hhmmss.ss as seconds of the day.
double seconds_of(const std::string& time) {
    const double t = std::atof(time.c_str());
    const int hhmmss = static_cast<int>(t);
    return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100 + (t - hhmmss);
}

int exit_status(Program& program, int timeout_ms) {
    if (!program.process().wait(timeout_ms)) return -1;
    const int status = program.process().status();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The receiver's line drops 8 s into the run: first GPS-backed sentences
// (quality 1, RMC status A, mode A), then dead reckoning as a position of its
// own kind (quality 6, status A, mode E) up to --nmea-dr-limit after the last
// fix, then no position (quality 0, status V, mode N, the fields empty).
// While there is a position, GST and GBS carry its 1-sigma errors.
TEST(NmeaOut, FusedPositionComesOnceASecondAndParsesAsAReceiversSentences) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    Pty line;
    Simulator sim(dir, {"--seed", "4", "--gps-drop", "8"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet",    "--duration",     "18", "--nmea-dr-limit", "6",
              "--nmea-out", line.slave_path()};
    Program nav("gpsins-nav", dir, o);
    ASSERT_EQ(exit_status(nav, 60000), 0) << nav.console();
    const std::string text = line.receive(1 << 20, 1000, 300);

    struct Epoch {
        std::string gga, vtg, rmc, gst, gbs;
    };
    std::vector<Epoch> epochs;
    for (const std::string& s : split(text, '\n')) {
        if (s.empty()) continue;
        ASSERT_EQ(s.back(), '\r') << s;
        if (s.rfind("$GPGGA,", 0) == 0) epochs.push_back({s + "\n", "", "", "", ""});
        ASSERT_FALSE(epochs.empty()) << s;
        if (s.rfind("$GPVTG,", 0) == 0) epochs.back().vtg = s + "\n";
        if (s.rfind("$GPRMC,", 0) == 0) epochs.back().rmc = s + "\n";
        // Their fields without the checksum.
        if (s.rfind("$GPGST,", 0) == 0) epochs.back().gst = s.substr(0, s.find('*'));
        if (s.rfind("$GPGBS,", 0) == 0) epochs.back().gbs = s.substr(0, s.find('*'));
        // Every sentence's checksum holds, by the link's own check.
        std::vector<char> copy(s.begin(), s.end());  // with its CR LF
        copy.push_back('\n');
        copy.push_back('\0');
        int sum_holds = 0;
        {
            ConsoleCapture console;
            sum_holds = nmea_checksum(copy.data(), 'r');
        }
        EXPECT_EQ(sum_holds, 1) << s;
    }
    ASSERT_GE(epochs.size(), 8u) << text;

    // The epochs' kinds in order: 'B' GPS-backed, 'R' reckoned, 'N' none.
    std::string kinds;
    double previous_time = -1;
    for (const Epoch& e : epochs) {
        ASSERT_FALSE(e.vtg.empty() || e.rmc.empty()) << e.gga;
        const std::vector<std::string> gga = split(e.gga, ',');
        const std::vector<std::string> rmc = split(e.rmc, ',');
        ASSERT_EQ(gga.size(), 15u) << e.gga;
        ASSERT_EQ(rmc.size(), 13u) << e.rmc;
        EXPECT_EQ(rmc[1], gga[1]);
        EXPECT_EQ(rmc[9].size(), 6u) << e.rmc;
        const int quality = std::atoi(gga[6].c_str());
        if (quality == 0) {
            kinds += 'N';
            EXPECT_EQ(rmc[2], "V");
            EXPECT_EQ(rmc[12].substr(0, 1), "N");
            EXPECT_TRUE(gga[2].empty() && gga[4].empty() && rmc[3].empty()) << e.gga << e.rmc;
            EXPECT_TRUE(e.gst.empty() && e.gbs.empty()) << e.gst << e.gbs;
            continue;
        }
        // The GGA/VTG pair through the link's parser: the position and the
        // fix quality come out as sent.
        int parsed = 0;
        {
            ConsoleCapture console;
            parsed = parse_gps_sentences((e.gga + e.vtg).c_str());
        }
        EXPECT_EQ(gps_fix.positionFix, quality) << e.gga;
        EXPECT_NE(parsed, 0) << e.gga;
        const double lat =
            std::atoi(gga[2].substr(0, 2).c_str()) + std::atof(gga[2].substr(2).c_str()) / 60.0;
        EXPECT_NEAR(gps_fix.latitude, lat, 1e-5) << e.gga;
        EXPECT_EQ(gps_fix.latDirection[0], gga[3][0]);

        // RMC says the same place, as a position; GST and GBS the errors of
        // the same second, north, east and up.
        EXPECT_EQ(rmc[2], "A");
        EXPECT_EQ(rmc[3], gga[2]);
        EXPECT_EQ(rmc[5], gga[4]);
        const std::vector<std::string> gst = split(e.gst, ',');
        const std::vector<std::string> gbs = split(e.gbs, ',');
        ASSERT_EQ(gst.size(), 9u) << e.gst;
        ASSERT_EQ(gbs.size(), 9u) << e.gbs;
        EXPECT_EQ(gst[1], gga[1]);
        EXPECT_EQ(gbs[1], gga[1]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(std::atof(gst[6 + k].c_str()), 0.0) << e.gst;
            EXPECT_EQ(gst[6 + k], gbs[2 + k]) << e.gst << " " << e.gbs;
        }
        if (quality == 1) {
            kinds += 'B';
            EXPECT_EQ(rmc[12].substr(0, 1), "A");
        } else {
            kinds += 'R';
            EXPECT_EQ(quality, 6) << e.gga;
            EXPECT_EQ(rmc[12].substr(0, 1), "E");
            EXPECT_EQ(gga[7], "00");
        }
        // Once a second, from the clock.
        const double t = seconds_of(gga[1]);
        if (previous_time >= 0) {
            EXPECT_GE(t - previous_time, 0.95) << e.gga;
        }
        previous_time = t;
    }
    // Backed to 3 s after the last fix, reckoned to 6 s, then none: at one
    // a second, 2 to 4 reckoned.
    EXPECT_TRUE(std::regex_match(kinds, std::regex("B{2,}R{2,4}N{2,}"))) << kinds;
}

// The plotter's line drops mid-run: said once, and the cycle goes on
// without waiting on the line every second.
TEST(NmeaOut, LineThatDropsIsReportedOnceAndTheCycleGoesOn) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    Pty line;
    Simulator sim(dir, {"--seed", "4"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet", "--duration", "14", "--nmea-out", line.slave_path()};
    Program nav("gpsins-nav", dir, o);
    ASSERT_TRUE(eventually(10000, [&] { return !line.receive(1, 100).empty(); }));
    line.hang_up();
    const std::size_t before = nav.lines("trajectory.csv").size();
    EXPECT_LT(cpu_over(nav.process(), std::chrono::seconds(4)), 0.4);
    EXPECT_GE(nav.lines("trajectory.csv").size(), before + 4);
    ASSERT_EQ(exit_status(nav, 30000), 0) << nav.console();
    EXPECT_EQ(count_of(nav.console(), "--nmea-out " + line.slave_path() + ": the line takes"), 1u)
        << nav.console();
}

TEST(NmeaOut, PortThatCannotBeOpenedEndsTheRunNamingIt) {
    ScratchDir scratch;
    ProgramOptions o;
    o.args = {"--nmea-out", scratch.path() + "/no-plotter"};
    Program nav("gpsins-nav", scratch.path(), o);
    ASSERT_EQ(exit_status(nav, 10000), 1);
    const std::string console = nav.console();
    EXPECT_EQ(count_of(console, scratch.path() + "/no-plotter: No such file or directory\n"), 1u)
        << console;
    EXPECT_EQ(count_of(console, "gpsins-nav: --nmea-out " + scratch.path() +
                                    "/no-plotter cannot be opened\n"),
              1u)
        << console;
    EXPECT_FALSE(scratch.exists("ins_log.txt"));
}

// The sentences of one position, as a table of cases: hemisphere letters,
// minutes rounded into the next degree, the checksum of the whole body, the
// error ellipse along the larger of the north and east errors, dead
// reckoning as a position, and no position at all.
TEST(NmeaOut, SentencesOfAPosition) {
    NmeaPosition p;
    p.utc = {2024, 5, 3, 1, 4, 7, 31, 256};
    p.latitude = -33.8568;
    p.longitude = -151.2153;
    p.altitude = 21.94;
    p.speed = 10.0;
    p.course = 359.97;
    p.quality = 2;
    p.satellites = 9;
    p.sigma[0] = 1.2;
    p.sigma[1] = 3.4;
    p.sigma[2] = 5.0;
    EXPECT_EQ(nmea_position_sentences(p),
              "$GPGGA,040731.25,3351.40800,S,15112.91800,W,2,09,,21.9,M,,M,,*6B\r\n"
              "$GPVTG,0.0,T,,M,19.44,N,36.00,K,D*05\r\n"
              "$GPRMC,040731.25,A,3351.40800,S,15112.91800,W,19.44,0.0,010524,,,D*56\r\n"
              "$GPGST,040731.25,,3.4,1.2,90.0,1.2,3.4,5.0*43\r\n"
              "$GPGBS,040731.25,1.2,3.4,5.0,,,,*46\r\n");
    p.latitude = 1.99999999;  // 59.9999994' rounds to the next degree
    p.longitude = 103.5;
    p.quality = 6;
    p.satellites = 0;
    const std::string out = nmea_position_sentences(p);
    EXPECT_EQ(out.substr(0, 52), "$GPGGA,040731.25,0200.00000,N,10330.00000,E,6,00,,21");
    EXPECT_NE(out.find("$GPRMC,040731.25,A,0200.00000,N,10330.00000,E,"), std::string::npos);
    EXPECT_NE(out.find(",010524,,,E*"), std::string::npos) << out;
    EXPECT_NE(out.find("$GPGST,040731.25,,3.4,1.2,90.0,"), std::string::npos) << out;
    p.quality = 0;
    EXPECT_EQ(nmea_position_sentences(p),
              "$GPGGA,040731.25,,,,,0,00,,,M,,M,,*4E\r\n"
              "$GPVTG,,T,,M,,N,,K,N*2C\r\n"
              "$GPRMC,040731.25,V,,,,,,,010524,,,N*79\r\n");
}
