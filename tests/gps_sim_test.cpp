// The simulated GPS receiver: its epochs through the link's parse, and the
// read loop and the test command against it on a real port.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps_receiver.h"
#include "gps_sentences.h"
#include "serial/serial.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using sim::GpsReceiver;
using testing_support::ScratchDir;

namespace {

// Seconds since 1970; 34071 s into its day is 09:27:51, which the tests expect as 092751.00 in the
// sentences and as 92751 in the record, an integer that drops the leading zero.
constexpr double kUtc = 1734773271.0;  // 2024-12-21 09:27:51 UTC

// Adds no separators: each sentence brings its own CR LF, so the result reads as the byte stream
// of one epoch.
std::string joined(const std::vector<std::string>& sentences) {
    std::string text;
    for (const std::string& s : sentences) text += s;
    return text;
}

// Builds one epoch per case without a port or a running receiver and parses it into the global
// gps_fix. That record is cleared for each case, so no value can be left over from the case
// before.
TEST(GpsReceiverEpoch, ParsesBackToTheMotionsPositionCourseAndSpeed) {
    struct Case {
        const char* name;
        double latitude, longitude, vel_north, vel_east;
        const char* hemisphere;  // forced, or "" for the signs'
        const char* directions;
        double course;
    };
    // Course is clockwise from north: velocity (-3, -3) gives 225 degrees and (0, -1) gives 270. A
    // coordinate of exactly zero counts as N or E. In the mirrored case the forced letters change
    // while the magnitudes and the course stay.
    const Case cases[] = {
        {"north-east, heading east", 1.29, 103.85, 0.0, 10.0, "", "NE", 90.0},
        {"south-west, heading south-west", -22.0018, -17.9393, -3.0, -3.0, "", "SW", 225.0},
        {"mirrored into the south and west", 48.1173, 11.5167, 5.0, 0.0, "SW", "SW", 0.0},
        {"on the equator and the meridian", 0.0, 0.0, 0.0, -1.0, "", "NE", 270.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        gps_test::reset_gps_state();
        sim::Truth truth;
        truth.latitude = c.latitude;
        truth.longitude = c.longitude;
        truth.altitude = 21.5;
        truth.velNorth = c.vel_north;
        truth.velEast = c.vel_east;
        GpsReceiver::Settings settings;
        // For "" the first character is the terminating zero, which leaves the choice to the
        // signs. The second character may be read only when the first is set, since "" has none.
        settings.north_south = c.hemisphere[0];
        settings.east_west = c.hemisphere[0] ? c.hemisphere[1] : 0;
        settings.satellites = 12;
        const std::vector<std::string> epoch = GpsReceiver::epoch(truth, kUtc, true, settings, 0);

        // Must end the test on failure, as the lines below index the epoch up to its fifth
        // sentence.
        ASSERT_EQ(epoch.size(), 5u);
        EXPECT_EQ(epoch.front().rfind("$GPGGA,092751.00,", 0), 0u) << epoch.front();
        EXPECT_EQ(epoch.back().rfind("$GPVTG,", 0), 0u);
        // Within the bytes the line rates are chosen for (GSA and GSV second and third).
        EXPECT_LE(joined({epoch[0], epoch[3], epoch[4]}).size(),
                  static_cast<std::size_t>(GpsReceiver::kEpochBytes));
        EXPECT_LE(joined({epoch[1], epoch[2]}).size(),
                  static_cast<std::size_t>(GpsReceiver::kSatelliteBytes));

        int result = 0;
        gps_test::console_of([&] { result = parse_gps_sentences(joined(epoch).c_str()); });
        EXPECT_EQ(result, 1);
        // The record holds magnitudes, with the sign in the direction letters, hence the fabs. Its
        // fields are four-byte floats, which near 103.85 step by about 7.6e-6 degree, so the
        // longitude gets the wider tolerance.
        EXPECT_NEAR(gps_fix.latitude, std::fabs(c.latitude), 1e-5);
        EXPECT_NEAR(gps_fix.longitude, std::fabs(c.longitude), 2e-5);
        EXPECT_EQ(std::string(gps_fix.latDirection) + gps_fix.lonDirection, c.directions);
        EXPECT_EQ(gps_fix.utcTime, 92751);
        EXPECT_EQ(gps_fix.positionFix, 1);
        EXPECT_EQ(gps_fix.satelliteNo, 12);
        EXPECT_FLOAT_EQ(gps_fix.altitude, 21.5f);
        EXPECT_NEAR(gps_fix.arcDeg, c.course, 0.05);
        // The motion is in m/s and the record in km/h: 10 m/s east must come back as 36.
        EXPECT_NEAR(gps_fix.groundSpeed, std::hypot(c.vel_north, c.vel_east) * 3.6, 0.05);
    }
}

// The truth has a latitude of 1.29, so a position leaking into the sentences would show. The parse
// must return -1 and leave the latitude at the zero the reset gave it.
TEST(GpsReceiverEpoch, WithoutAFixTheTimeComesAndTheRestIsEmpty) {
    ScratchDir dir;
    gps_test::reset_gps_state();
    sim::Truth truth;
    truth.latitude = 1.29;
    const std::vector<std::string> epoch =
        GpsReceiver::epoch(truth, kUtc, false, GpsReceiver::Settings{}, 0);
    EXPECT_EQ(epoch.front(), gps_test::nmea("GPGGA,092751.00,,,,,0,00,99.99,,M,,M,,"));
    EXPECT_EQ(epoch.back(), gps_test::nmea("GPVTG,,T,,M,,N,,K,N"));
    int result = 0;
    gps_test::console_of([&] { result = parse_gps_sentences(joined(epoch).c_str()); });
    EXPECT_EQ(result, -1);
    EXPECT_FLOAT_EQ(gps_fix.latitude, 0.0f);
}

TEST(GpsReceiverEpoch, FixComesAfterTheStartAndGoesForEachOutage) {
    sim::InstrumentConfig config;
    // Each outage is a start and a length in seconds, parted by semicolons: 10,30 takes the fix
    // away from 10 up to 40, and 100,5 from 100 up to 105. The start belongs to the outage and the
    // end does not, as the cases at 10.0 and 40.0 check.
    config.extra = {{"fix-after", "2"}, {"outage", "10,30;100,5"}};  // --gps-outage twice
    const sim::Motion motion;
    const GpsReceiver receiver(config, motion);
    struct Case {
        double t;
        bool fixed;
    };
    const Case cases[] = {{0.0, false},   {1.99, false},  {2.0, true},   {9.9, true},
                          {10.0, false},  {39.9, false},  {40.0, true},  {99.9, true},
                          {100.0, false}, {104.9, false}, {105.0, true}, {400.0, true}};
    for (const Case& c : cases) EXPECT_EQ(receiver.fixed_at(c.t), c.fixed) << c.t;
}

// A receiver on its own pseudo-terminal, opened as COM2 by the link.
class GpsReceiverDevice : public ::testing::Test {
protected:
    void start(std::map<std::string, std::string> extra, sim::FaultOptions faults = {}) {
        gps_test::reset_gps_state();
        sim::InstrumentConfig config;
        config.com = GpsReceiver::kDefaultCom;
        config.extra = std::move(extra);
        config.faults = faults;
        receiver = std::make_unique<GpsReceiver>(config, motion);
        ASSERT_TRUE(receiver->ok());
        // Must come before open_gps_port(2), which finds the terminal through this variable. The
        // last argument replaces the path an earlier test set.
        setenv("COM2", receiver->slave_path().c_str(), 1);
        gps_test::console_of([] { open_gps_port(2); });
        ASSERT_NE(gps_port, platform::kInvalidHandle);
        receiver->start();
    }
    void TearDown() override {
        // A skipped test never calls start(), so there may be no receiver.
        if (receiver) receiver->stop();
        platform::close_device(gps_port);
    }

    // Whether a stored sentence came as the receiver built it: its text up to
    // the '*' is that of a sentence sent intact, or of one whose fault left
    // the text and its checksum agreeing (a changed digit case or line end).
    bool sent_as_built(const std::string& stored) const {
        const std::string text = stored.substr(0, stored.find('*'));
        for (const sim::SentItem& item : receiver->record().items()) {
            // Equal length and an equal prefix together mean the same text; a longer stored text
            // that merely begins like a sent one does not match.
            const std::size_t star = item.bytes.find('*');
            if (star == std::string::npos || item.bytes.compare(0, star, text) != 0 ||
                text.size() != star) {
                continue;
            }
            if (item.mark == sim::Mark::intact) return true;
            // The checksum covers what lies between '$' and '*', so the sum starts at index 1.
            // Reading the digits as base 16 accepts either case, 2a as well as 2A. Requiring two
            // digits keeps a sentence cut after its '*' from passing as checksum 0.
            unsigned sum = 0;
            for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(text[k]);
            const std::string digits = item.bytes.substr(star + 1, 2);
            if (digits.size() == 2 && std::strtoul(digits.c_str(), nullptr, 16) == sum) return true;
        }
        return false;
    }

    ScratchDir dir;
    const sim::Motion motion;
    // Declared after motion, so it is destroyed before the motion it was built with.
    std::unique_ptr<GpsReceiver> receiver;
};

TEST_F(GpsReceiverDevice, ReadLoopTakesAFixAtTheMotionsStartPoint) {
    SKIP_WITHOUT_PTY();
    // A fix from time zero, so the read loop need not wait for one.
    start({{"fix-after", "0"}});
    const std::string out = gps_test::console_of(read_gps);
    EXPECT_NE(out.find("GPS String processedBuffer\n"), std::string::npos) << out;
    EXPECT_EQ(gps_fix.positionFix, 1);
    EXPECT_EQ(gps_fix.satelliteNo, 8);
    // The reference drive starts at rest; the default receiver errs by metres
    // (1e-4 degree is 11 m).
    EXPECT_NEAR(gps_fix.latitude, motion.start().latitude, 1e-4);
    EXPECT_NEAR(gps_fix.longitude, motion.start().longitude, 1e-4);
    EXPECT_STREQ(gps_fix.latDirection, "N");
    EXPECT_STREQ(gps_fix.lonDirection, "E");
    EXPECT_TRUE(sent_as_built(gpgga_string)) << gpgga_string;
    EXPECT_TRUE(sent_as_built(gpvtg_string)) << gpvtg_string;
}

TEST_F(GpsReceiverDevice, CorruptedAndCutSentencesAreNeverTakenForAFix) {
    SKIP_WITHOUT_PTY();
    sim::FaultOptions faults;
    faults.corrupt_every = 3;
    faults.short_every = 4;
    start({{"fix-after", "0"}, {"hemisphere", "SW"}}, faults);
    const std::string out = gps_test::console_of(read_gps);
    ASSERT_EQ(gps_fix.positionFix, 1) << out;
    EXPECT_TRUE(sent_as_built(gpgga_string)) << gpgga_string;
    EXPECT_TRUE(sent_as_built(gpvtg_string)) << gpvtg_string;
    EXPECT_STREQ(gps_fix.latDirection, "S");
    EXPECT_STREQ(gps_fix.lonDirection, "W");
    // Shows that damaged sentences really were sent during the read; otherwise the checks above
    // would prove nothing.
    EXPECT_GT(receiver->record().count(sim::Mark::corrupted), 0u);
}

TEST_F(GpsReceiverDevice, TestCommandIsAcknowledged) {
    SKIP_WITHOUT_PTY();
    start({});
    const std::string out = gps_test::console_of(send_gps_command);
    // The command must open the output, hence the search at position 0 only. Its checksum is the
    // XOR of the body: PMTK gives 02 and the three zeros 30, together 32.
    EXPECT_EQ(out.rfind("50\nData to be sent to Gps: $PMTK000*32\r\n\n", 0), 0u) << out;
    // Searched for anywhere, because position sentences may arrive before and after the reply.
    EXPECT_NE(out.find("$PMTK001,0,3*30\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("$GPGGA,"), std::string::npos) << out;  // the stream goes on meanwhile
}

}  // namespace
