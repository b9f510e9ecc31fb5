// The receiver session on sentence streams: talkers, the epoch a course
// sentence belongs to, fix qualities, cut and damaged sentences, values out
// of range, and what it says of a receiver it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "support/scratch_dir.h"

namespace {

using gps_test::nmea;

struct Outcome {
    std::vector<GpsEpoch> epochs;
    std::string console;
};

// The stream through a fresh session, in one read, then its end.
Outcome run(const std::string& stream) {
    gps_test::reset_gps_state();
    GpsSession session;
    Outcome r;
    r.console = gps_test::console_of([&] {
        session.feed(stream.data(), stream.size(), 0);
        r.epochs = session.take_epochs();
        session.end_epoch();
        for (GpsEpoch& e : session.take_epochs()) r.epochs.push_back(e);
    });
    return r;
}

std::string gga(const std::string& talker, const std::string& utc, int quality = 1,
                const std::string& satellites = "08") {
    return nmea(talker + "GGA," + utc + ",4807.0380,N,01131.0000,E," + std::to_string(quality) +
                "," + satellites + ",0.9,545.4,M,46.9,M,,");
}
std::string vtg(const std::string& talker, const std::string& course, const std::string& kmh) {
    return nmea(talker + "VTG," + course + ",T,,M,,N," + kmh + ",K,A");
}
std::string rmc(const std::string& talker, const std::string& utc, const std::string& knots,
                const std::string& course) {
    return nmea(talker + "RMC," + utc + ",A,4807.0380,N,01131.0000,E," + knots + "," + course +
                ",230394,003.1,W,A");
}
const std::string kGsv = nmea("GPGSV,1,1,01,05,40,083,46");
const std::string kGsa = nmea("GPGSA,A,3,05,,,,,,,,,,,,1.6,0.9,1.3");

class GpsSessionTest : public ::testing::Test {
protected:
    testing_support::ScratchDir dir;
};

// Any talker's GGA, VTG and RMC; the log keeps the sentences as they came.
TEST_F(GpsSessionTest, EveryTalkerIsRead) {
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "IN"}) {
        SCOPED_TRACE(talker);
        std::remove("gps_log.txt");
        const std::string stream = gga(talker, "123519.00") + vtg(talker, "054.7", "010.2");
        const Outcome r = run(stream);
        ASSERT_EQ(r.epochs.size(), 1u);
        EXPECT_TRUE(r.epochs[0].usable);
        EXPECT_FLOAT_EQ(r.epochs[0].fix.arcDeg, 54.7f);
        EXPECT_EQ(dir.read("gps_log.txt"), stream);
    }
}

// Course and speed are the same epoch's, whatever order the receiver
// sends its sentences in. (Before the receiver is known to send VTG, an
// epoch with GGA and RMC is complete without it: the first epoch of the
// last order takes the RMC's.)
TEST_F(GpsSessionTest, CourseComesFromTheGgasOwnEpoch) {
    // The epoch of second k: course 10 + k degrees at 1 + k km/h.
    using Epoch = std::string (*)(int k, const std::string& course, const std::string& kmh);
    const struct {
        const char* order;
        Epoch epoch;
    } cases[] = {
        {"GGA VTG GSV",
         [](int k, const std::string& c, const std::string& v) {
             return gga("GP", "10000" + std::to_string(k) + ".00") + vtg("GP", c, v) + kGsv;
         }},
        {"RMC VTG GGA GSA GSV (VTG before its GGA)",
         [](int k, const std::string& c, const std::string& v) {
             const std::string utc = "10000" + std::to_string(k) + ".00";
             return rmc("GN", utc, "0.1", c) + vtg("GN", c, v) + gga("GN", utc) + kGsa + kGsv;
         }},
        {"VTG GGA GSA GSV, no RMC",
         [](int k, const std::string& c, const std::string& v) {
             return vtg("GN", c, v) + gga("GN", "10000" + std::to_string(k) + ".00") + kGsa + kGsv;
         }},
        {"GGA GSA GSV RMC VTG",
         [](int k, const std::string& c, const std::string& v) {
             const std::string utc = "10000" + std::to_string(k) + ".00";
             return gga("GP", utc) + kGsa + kGsv + rmc("GP", utc, "0.1", c) + vtg("GP", c, v);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::string stream;
        for (int k = 0; k < 3; ++k) {
            stream += c.epoch(k, std::to_string(10 + k) + ".0", std::to_string(1 + k) + ".0");
        }
        const Outcome r = run(stream);
        ASSERT_EQ(r.epochs.size(), 3u);
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(r.epochs[k].fix.utcTime, 100000 + k);
            EXPECT_FLOAT_EQ(r.epochs[k].fix.arcDeg, 10.0f + k);
            EXPECT_FLOAT_EQ(r.epochs[k].fix.groundSpeed, 1.0f + k);
        }
    }
}

// Without a VTG, the RMC's knots become km/h as a VTG would hold them; a
// damaged VTG leaves the GGA's fix, with no course or speed.
TEST_F(GpsSessionTest, RmcStandsInForVtgAndNoCourseKeepsTheFix) {
    Outcome r = run(gga("GP", "100000.00") + rmc("GP", "100000.00", "10.0", "200.5"));
    ASSERT_EQ(r.epochs.size(), 1u);
    EXPECT_TRUE(r.epochs[0].usable);
    EXPECT_FLOAT_EQ(r.epochs[0].fix.groundSpeed, 18.52f);
    EXPECT_FLOAT_EQ(r.epochs[0].fix.arcDeg, 200.5f);
    EXPECT_STREQ(r.epochs[0].fix.groundSpeedUnit, "K");

    std::string damaged = vtg("GP", "054.7", "010.2");
    damaged[8] = '9';
    r = run(gga("GP", "100000.00") + damaged + kGsv + gga("GP", "100001.00"));
    EXPECT_NE(r.console.find("GPVTG checksum error"), std::string::npos);
    ASSERT_EQ(r.epochs.size(), 2u);
    EXPECT_TRUE(r.epochs[0].usable);
    EXPECT_EQ(r.epochs[0].course, "");
    EXPECT_EQ(r.epochs[0].fix.arcDeg, 0.0f);
    EXPECT_STREQ(r.epochs[0].fix.arcDegRef, "");
    EXPECT_EQ(r.epochs[0].fix.groundSpeed, 0.0f);
    EXPECT_STREQ(r.epochs[0].fix.groundSpeedUnit, "");
}

TEST_F(GpsSessionTest, FixQualitiesThatArePositions) {
    for (int q = 0; q <= 9; ++q) {
        SCOPED_TRACE(q);
        const Outcome r = run(gga("GP", "100000.00", q) + vtg("GP", "1.0", "1.0"));
        ASSERT_EQ(r.epochs.size(), 1u);
        const bool position = (q >= 1 && q <= 5) || q == 9;
        EXPECT_EQ(r.epochs[0].usable, position);
        EXPECT_EQ(r.epochs[0].fix.positionFix, q);  // as the receiver sent it
    }
    // One or two satellites cannot fix; 00 or none is a count not given.
    for (const char* sats : {"01", "02"}) {
        EXPECT_FALSE(run(gga("GP", "100000.00", 2, sats)).epochs.at(0).usable) << sats;
    }
    for (const char* sats : {"00", "", "03"}) {
        EXPECT_TRUE(run(gga("GP", "100000.00", 2, sats)).epochs.at(0).usable) << sats;
    }
}

// Sentences that no fix may come from, each between two good epochs: the
// message names the sentence as it came, and neither its quality nor any
// value of it reaches the record.
TEST_F(GpsSessionTest, CutDamagedAndAbsurdSentencesGiveNoFix) {
    const std::string whole_without_checksum =
        "$GPGGA,100001.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,\r\n";
    const struct {
        const char* what;
        std::string sentence;
        const char* message;
    } cases[] = {
        {"cut after the latitude", "$GPGGA,100001.00,4807.0380,N\r\n", "GPGGA string incomplete"},
        {"cut before the quality", "$GPGGA,100001.00,4807.0380,N,01131.0000,E\r\n",
         "GPGGA string incomplete"},
        {"no quality", "$GNGGA,100001.00,4807.0380,N,01131.0000,E,,08,0.9,545.4,M,46.9,M,,\r\n",
         "GNGGA string incomplete"},
        {"hemisphere not a letter",
         "$GPGGA,100001.00,4807.0380,X,01131.0000,E,1,08,0.9,545.4,M,,M,,\r\n",
         "GPGGA string incomplete"},
        {"number not numeric",
         "$GPGGA,100001.00,4807.0380,N,01131.00x0,E,1,08,0.9,545.4,M,,M,,\r\n",
         "GPGGA field out of range"},
        {"a '$' inside", "$GPGGA,100001.00,4807.0380,N,011$GPGSA,A,3\r\n",
         "GPGGA string incomplete"},
        {"a binary burst", "$GPGGA,100001.00,48\x01\x9c\x07,N,01131.0000,E,1,08,0.9,5,M,,M,,\r\n",
         "GPGGA string incomplete"},
        {"a wrong checksum", gga("GN", "100001.00").replace(7, 1, "2"), "GNGGA checksum error"},
        {"nan", "$GPGGA,112433.00,nan,N,10351.0000,E,1,08,0.9,15.0,M,46.9,M,,*1D\r\n",
         "GPGGA field out of range"},
        {"inf", nmea("GPGGA,100001.00,inf,N,10351.0000,E,1,08,0.9,15.0,M,46.9,M,,"),
         "GPGGA field out of range"},
        {"9e30", nmea("GPGGA,100001.00,4807.0380,N,10351.0000,E,1,08,0.9,9e30,M,46.9,M,,"),
         "GPGGA field out of range"},
        {"9000.0000 N", nmea("GPGGA,100001.00,9000.0000,N,18000.0000,E,1,08,0.9,15.0,M,46.9,M,,"),
         "GPGGA field out of range"},
        {"60 minutes", nmea("GPGGA,100001.00,8960.0000,N,00000.0000,E,1,08,0.9,15.0,M,46.9,M,,"),
         "GPGGA field out of range"},
        {"altitude of a satellite",
         nmea("GPGGA,100001.00,4807.0380,N,01131.0000,E,1,08,0.9,"
              "20200000.0,M,46.9,M,,"),
         "GPGGA field out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(gga("GP", "100000.00") + vtg("GP", "1.0", "1.0") + c.sentence +
                              gga("GP", "100002.00") + vtg("GP", "1.0", "1.0"));
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        ASSERT_EQ(r.epochs.size(), 2u);
        EXPECT_EQ(r.epochs[1].fix.utcTime, 100002);
    }
    // Whole and well formed, a sentence without a checksum is taken.
    const Outcome r = run(whole_without_checksum);
    ASSERT_EQ(r.epochs.size(), 1u);
    EXPECT_TRUE(r.epochs[0].usable);
}

// The filter's position comes from the text in double precision; the
// record keeps its four-byte fields.
TEST_F(GpsSessionTest, PositionIsKeptInDoublePrecision) {
    const Outcome r =
        run(nmea("GNGGA,100000.00,0117.400723,N,10351.000721,E,4,12,0.5,15.0,M,,M,,"));
    ASSERT_EQ(r.epochs.size(), 1u);
    const GpsEpoch& e = r.epochs[0];
    EXPECT_DOUBLE_EQ(gps_latitude(e.fix, e.position), 1.0 + 17.400723 / 60.0);
    EXPECT_DOUBLE_EQ(gps_longitude(e.fix, e.position), 103.0 + 51.000721 / 60.0);
    EXPECT_EQ(e.fix.longitude, static_cast<float>(e.fix.longitude));
    EXPECT_GT(std::fabs(e.fix.longitude - (103.0 + 51.000721 / 60.0)), 1e-7);
    EXPECT_EQ(dir.read("gps_data.txt").substr(0, 16), "18 0 0 1.290012 ");
}

TEST_F(GpsSessionTest, SaysOnceWhatAReceiverWithoutAFixSends) {
    const struct {
        const char* what;
        std::string epoch;  // with %d for the second
        const char* message;
    } cases[] = {
        {"RMC and GSV", rmc("GP", "1000%02d.00", "1.0", "1.0") + kGsv,
         "GPS: receiving RMC and GSV, no GGA"},
        {"fix quality 0", nmea("GPGGA,1000%02d.00,,,,,0,00,,,M,,M,,") + kGsv,
         "GPS: GGA with fix quality 0 only (no fix yet)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stream;
        for (int s = 0; s < 10; ++s) {
            std::string e = c.epoch;
            const std::size_t at = e.find("%02d");
            char second[3];
            std::snprintf(second, sizeof second, "%02d", s);
            e.replace(at, 4, second);
            // The checksum was made over the pattern: make it again.
            const std::size_t star = e.find('*');
            stream += nmea(e.substr(1, star - 1)) + e.substr(e.find("\r\n") + 2);
        }
        const Outcome r = run(stream);
        const std::size_t first = r.console.find(c.message);
        EXPECT_NE(first, std::string::npos) << r.console;
        EXPECT_EQ(r.console.find(c.message, first + 1), std::string::npos);
    }
    // Another line rate: bytes, but never a sentence.
    std::string noise;
    for (int k = 0; k < 3000; ++k) noise += static_cast<char>("$\x9c\xe1,*\r\n\x13"[k % 8]);
    EXPECT_NE(run(noise).console.find("GPS: no NMEA sentences in what the receiver sends"),
              std::string::npos);
}

}  // namespace
