// GGA/VTG extraction: the console report, the GpsFix record, the two logs and
// the receive buffers, on hand-made sentences that show each rule.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "support/scratch_dir.h"

using gps_test::kGga;
using gps_test::kVtg;
using gps_test::nmea;
using testing_support::ConsoleCapture;
using testing_support::ScratchDir;

namespace {

// The full report of an accepted pair. The local hour is 12 + 8 = 20, minutes are shown to four
// decimals and longitude degrees are padded to three digits. The closing "GPS String processed" is
// printed for an accepted fix; a pair without a fix ends after the satellite count.
const std::string kWorkedConsole =
    "\nProcessing GPS string"
    "\nExtracted\n" +
    kGga + kVtg +
    "12:35:19 UTC = 20:35:19 SGT\n"
    "\t48 DEG\t7.0381 MIN\n"
    " N\n"
    "\t011 DEG\t31.0000 MIN\n"
    " E\n"
    " Position Fix : 1\n"
    " Number of Satellites : 8\n"
    "\nGPS String processed";

// Local time, then latitude and longitude each as decimal degrees, whole degrees and minutes, then
// course and speed cut to whole numbers: 54.7 gives 54 and 10.2 gives 10. The minutes read
// 7.038086 rather than 7.0380 because 4807.0380 goes through single precision, where the nearest
// value is about 4807.038086.
const char kWorkedDataLine[] = "20 35 19 48.117302 48 7.038086 11.516666 11 31.000000 54 10\n";

// A GGA with the worked example's position and the given time, fix quality
// and satellites.
std::string gga(const char* time, const char* quality, const char* satellites) {
    // nmea() adds the '$', a matching checksum and the line end, so a test can vary a field
    // without the sentence being refused for its checksum.
    return nmea(std::string("GPGGA,") + time + ",4807.0380,N,01131.0000,E," + quality + "," +
                satellites + ",0.9,545.4,M,46.9,M,,");
}

// The parse works on globals: the fix record, the stored sentences and the receive buffer. SetUp
// clears them so that no test sees another's position. The logs land in the scratch directory made
// last, which is why table tests create a fresh one per row and can then expect empty files.
class GpsParse : public ::testing::Test {
protected:
    void SetUp() override { gps_test::reset_gps_state(); }
    // The parse with its console output captured into `out`; checks run
    // after the capture ends, so failure reports stay out of it.
    int parse(const std::string& text) {
        // The text is taken before returning, so the capture is over by the time a caller's EXPECT
        // prints anything.
        ConsoleCapture console;
        const int result = parse_gps_sentences(text.c_str());
        out = console.take();
        return result;
    }

    // Still as reset_gps_state left it.
    bool fix_unchanged() const {
        // Compares the whole record as bytes, so it holds only while nothing has been stored since
        // the last reset. A test that parses an accepted pair first cannot use it.
        static const char zeros[sizeof(GpsFix)] = {};
        return std::memcmp(&gps_fix, zeros, sizeof zeros) == 0;
    }

    ScratchDir dir;
    std::string out;  // what the last parse printed
};

TEST_F(GpsParse, WorkedExampleGivesTheFixTheReportAndBothLogs) {
    // The unfinished $GPGSA after the pair stands for the start of the next read; it must survive
    // in gps_buffer, as checked below.
    EXPECT_EQ(parse(kGga + kVtg + "$GPGSA,A,3"), 1);
    EXPECT_EQ(out, kWorkedConsole);

    EXPECT_EQ(gps_fix.utcTime, 123519);
    // 20 * 3600 + 35 * 60 + 19 = 74119, counted from local midnight, not from UTC midnight.
    EXPECT_EQ(gps_fix.localSeconds, 74119);
    EXPECT_EQ(gps_fix.utcHour, 12);
    EXPECT_EQ(gps_fix.localHour, 20);
    EXPECT_EQ(gps_fix.utcMinute, 35);
    EXPECT_EQ(gps_fix.localMinute, 35);
    EXPECT_EQ(gps_fix.utcSecond, 19);
    EXPECT_EQ(gps_fix.localSecond, 19);
    EXPECT_FLOAT_EQ(gps_fix.latitude, 48.117302f);
    EXPECT_EQ(gps_fix.latDegrees, 48);
    EXPECT_FLOAT_EQ(gps_fix.latMinutes, 7.038086f);
    EXPECT_STREQ(gps_fix.latDirection, "N");
    EXPECT_FLOAT_EQ(gps_fix.longitude, 11.516666f);
    EXPECT_EQ(gps_fix.lonDegrees, 11);
    EXPECT_FLOAT_EQ(gps_fix.lonMinutes, 31.0f);
    EXPECT_STREQ(gps_fix.lonDirection, "E");
    EXPECT_EQ(gps_fix.positionFix, 1);
    EXPECT_EQ(gps_fix.satelliteNo, 8);
    EXPECT_FLOAT_EQ(gps_fix.arcDeg, 54.7f);
    EXPECT_STREQ(gps_fix.arcDegRef, "T");
    EXPECT_FLOAT_EQ(gps_fix.groundSpeed, 10.2f);
    EXPECT_STREQ(gps_fix.groundSpeedUnit, "K");
    EXPECT_FLOAT_EQ(gps_fix.altitude, 545.4f);
    EXPECT_STREQ(gps_fix.altitudeUnit, "M");

    EXPECT_EQ(dir.read("gps_data.txt"), kWorkedDataLine);
    EXPECT_EQ(dir.read("gps_log.txt"), kGga + kVtg);
    EXPECT_STREQ(gpgga_string, kGga.c_str());
    EXPECT_STREQ(gpvtg_string, kVtg.c_str());
    // gpvtg_end is the index of the VTG's last character, its LF, so the unused text starts at
    // gpvtg_end + 1. That is the text gps_buffer is left with.
    EXPECT_EQ(gpvtg_end, static_cast<int>(kGga.size() + kVtg.size()) - 1);
    EXPECT_STREQ(gps_buffer, "$GPGSA,A,3");

    // The logs are appended to, call after call.
    EXPECT_EQ(parse(kGga + kVtg), 1);
    EXPECT_EQ(dir.read("gps_data.txt"), std::string(kWorkedDataLine) + kWorkedDataLine);
    EXPECT_EQ(dir.read("gps_log.txt"), kGga + kVtg + kGga + kVtg);
    EXPECT_STREQ(gps_buffer, "");
}

TEST_F(GpsParse, PairIsAGgaAndTheFirstGoodVtgAfterIt) {
    // The early sentences carry values that differ from the worked example, so picking one of them
    // would show up in both the console text and the log.
    const std::string early_vtg = nmea("GPVTG,111.1,T,,M,1.0,N,1.9,K,A");
    const std::string early_gga = gga("101010.00", "1", "05");
    struct Case {
        const char* name;
        std::string text;
        std::string pair;  // the GGA and VTG used, or "" for no pair
    };
    // Of several GGAs before a VTG the last one counts, and a VTG ahead of the GGA is ignored.
    // Sentences of the GN talker are not taken for either half. Each row with a pair uses kGga and
    // kVtg, so one expected console text serves them all.
    const Case cases[] = {
        {"GGA then VTG", kGga + kVtg, kGga + kVtg},
        {"VTG, GGA, VTG", early_vtg + kGga + kVtg, kGga + kVtg},
        {"two GGAs", early_gga + kGga + kVtg, kGga + kVtg},
        {"other sentences between", kGga + nmea("GPRMC,123519,A") + kVtg, kGga + kVtg},
        {"GGA without VTG", kGga + nmea("GPGSA,A,3"), ""},
        {"VTG only", kVtg, ""},
        {"GN talker",
         nmea("GNGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,") +
             nmea("GNVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"),
         ""},
        {"GP GGA, GN VTG", kGga + nmea("GNVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"), ""},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir fresh_dir;
        gps_test::reset_gps_state();
        const int result = parse(c.text);
        // Without a pair nothing is consumed: the buffer keeps the text, while both log files are
        // created but stay empty.
        if (c.pair.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, "\nProcessing GPS string");
            EXPECT_TRUE(fix_unchanged());
            EXPECT_TRUE(fresh_dir.exists("gps_log.txt"));
            EXPECT_TRUE(fresh_dir.exists("gps_data.txt"));
            EXPECT_EQ(fresh_dir.read("gps_log.txt"), "");
            EXPECT_STREQ(gps_buffer, c.text.c_str());
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(out, kWorkedConsole);
            EXPECT_EQ(fresh_dir.read("gps_log.txt"), c.pair);
        }
    }
}

TEST_F(GpsParse, IncompleteSentenceIsReportedAndNothingIsLoggedOrChanged) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The cuts fall inside the body and inside the checksum: find('*') + 2 keeps the star and one
    // digit, find('*') + 1 the star alone. A sentence whose tail has not fully arrived counts as
    // incomplete, not as a checksum error.
    const Case cases[] = {
        {"text ends inside the GGA", kGga.substr(0, 40), "GPGGA string incomplete\n"},
        {"text ends inside the GGA's checksum", kGga.substr(0, kGga.find('*') + 2),
         "GPGGA string incomplete\n"},
        {"VTG cut off", kGga + kVtg.substr(0, 20), "GPVTG string incomplete\n"},
        {"VTG cut inside its checksum", kGga + kVtg.substr(0, kVtg.find('*') + 1),
         "GPVTG string incomplete\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir fresh_dir;
        gps_test::reset_gps_state();
        EXPECT_EQ(parse(c.text), 0);
        // The heading ends without a newline, so the message follows it on the same console line.
        EXPECT_EQ(out, std::string("\nProcessing GPS string") + c.message);
        EXPECT_EQ(fresh_dir.read("gps_log.txt"), "");
        EXPECT_EQ(fresh_dir.read("gps_data.txt"), "");
        // This holds for the rows with a whole GGA too: no field is stored until the VTG is
        // complete as well.
        EXPECT_TRUE(fix_unchanged());
    }
}

TEST_F(GpsParse, NoFixIsLoggedAndParsedButKeepsThePositionAndEmptiesTheBuffer) {
    // A good pair first, so that there is a position to keep; starting from a cleared record,
    // keeping and zeroing would look the same.
    ASSERT_EQ(parse(kGga + kVtg), 1);
    const std::string no_fix = "$GPGGA,160000.000,,,,,0,00,,,M,,M,,*7F\r\n";
    const std::string vtg = nmea("GPVTG,,T,,M,,N,,K,N");
    // Ties the hand-written *7F to the helper's checksum, so that the -1 below comes from the
    // missing fix and not from a refused sentence.
    ASSERT_EQ(no_fix, nmea("GPGGA,160000.000,,,,,0,00,,,M,,M,,"));

    EXPECT_EQ(parse(no_fix + vtg + "$GPGSA,A,1"), -1);
    // Numbers and texts treat an empty field differently: an empty number keeps its last value, an
    // empty text is stored as empty. Hence the old degrees and minutes appear with blank
    // directions. The time was sent and is updated: 16 + 8 = 24 wraps to 00.
    EXPECT_EQ(out, "\nProcessing GPS string\nExtracted\n" + no_fix + vtg +
                       "16:00:00 UTC = 00:00:00 SGT\n"
                       "\t48 DEG\t7.0381 MIN\n"
                       " \n"
                       "\t011 DEG\t31.0000 MIN\n"
                       " \n"
                       " Position Fix : 0\n"
                       " Number of Satellites : 0\n");
    EXPECT_EQ(gps_fix.localSeconds, 0);
    EXPECT_STREQ(gps_fix.latDirection, "");
    EXPECT_STREQ(gps_fix.lonDirection, "");
    EXPECT_EQ(gps_fix.positionFix, 0);
    EXPECT_EQ(gps_fix.satelliteNo, 0);
    // An empty coordinate leaves the last position as it was.
    EXPECT_FLOAT_EQ(gps_fix.latitude, 48.117302f);
    EXPECT_EQ(gps_fix.latDegrees, 48);
    EXPECT_FLOAT_EQ(gps_fix.latMinutes, 7.038086f);
    EXPECT_FLOAT_EQ(gps_fix.longitude, 11.516666f);
    EXPECT_EQ(gps_fix.lonDegrees, 11);
    EXPECT_FLOAT_EQ(gps_fix.lonMinutes, 31.0f);
    EXPECT_FLOAT_EQ(gps_fix.altitude, 545.4f);  // empty too: kept
    EXPECT_STREQ(gps_fix.altitudeUnit, "M");

    // Both pairs reach gps_log.txt, but only the accepted one adds a line to gps_data.txt.
    EXPECT_EQ(dir.read("gps_log.txt"), kGga + kVtg + no_fix + vtg);
    EXPECT_EQ(dir.read("gps_data.txt"), kWorkedDataLine);
    // Unlike after an accepted fix, the trailing $GPGSA is not kept here. A caller that wants it
    // must cut its own text after gpvtg_end.
    EXPECT_STREQ(gps_buffer, "");
}

TEST_F(GpsParse, FixNeedsANonZeroQualityAndThreeSatellites) {
    struct Case {
        const char* quality;
        const char* satellites;
        int result;
    };
    // The limit lies between 2 and 3 satellites, and quality 0 fails however many there are. Any
    // of the non-zero qualities tried passes, and a count without its leading zero is read the
    // same way.
    const Case cases[] = {
        {"1", "02", -1}, {"1", "03", 1}, {"0", "08", -1}, {"2", "12", 1}, {"6", "3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quality) + "/" + c.satellites);
        ScratchDir fresh_dir;
        EXPECT_EQ(parse(gga("123519", c.quality, c.satellites) + kVtg), c.result);
        // The data file is written only for an accepted fix, the sentence log for each complete
        // pair.
        EXPECT_EQ(fresh_dir.read("gps_data.txt").empty(), c.result != 1);
        EXPECT_EQ(fresh_dir.read("gps_log.txt").empty(), false);
    }
}

TEST_F(GpsParse, LocalTimeIsUtcPlusEightHoursWithinTheDay) {
    struct Case {
        const char* time;
        const char* line;
        int local_seconds;
    };
    // The rows stand on both sides of the wrap: 15:59:59 gives the day's last second, 86399, and
    // 16:00:00 gives 0. 23:59:59.999 becomes (23 + 8) % 24 = 7 o'clock, 28799 seconds, with the
    // fraction dropped rather than rounded up.
    const Case cases[] = {
        {"155959.000", "15:59:59 UTC = 23:59:59 SGT\n", 86399},
        {"160000.000", "16:00:00 UTC = 00:00:00 SGT\n", 0},
        {"235959.999", "23:59:59 UTC = 07:59:59 SGT\n", 28799},
        {"000000", "00:00:00 UTC = 08:00:00 SGT\n", 28800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(parse(gga(c.time, "1", "08") + kVtg), 1);
        EXPECT_NE(out.find(c.line), std::string::npos);
        EXPECT_EQ(gps_fix.localSeconds, c.local_seconds);
    }
}

TEST_F(GpsParse, SentenceWithAWrongChecksumIsPassedOverAndTheScanLooksOn) {
    std::string bad_gga = gga("101010.00", "1", "05");
    // Alters the second checksum digit and leaves the body and the length alone.
    bad_gga[bad_gga.find('*') + 2] ^= 1;
    std::string bad_vtg = nmea("GPVTG,222.2,T,,M,2.0,N,3.7,K,A");
    // Index 10 is the decimal point of 222.2, so the field becomes 22292 under the old checksum.
    bad_vtg[10] = '9';  // the text changed on the line; the checksum did not

    struct Case {
        const char* name;
        std::string text;
        const char* messages;  // printed during the scan
        int result;
        std::string logged;
    };
    // A refused sentence acts as if it had not been there: a bad GGA does not displace the good
    // one before it, and a bad VTG does not end the search for a later one. A VTG after nothing
    // but a bad GGA has no partner, so the result is 0. A star with no digits counts as a wrong
    // checksum, since its line end did arrive.
    const Case cases[] = {
        {"bad GGA, then a good pair", bad_gga + kVtg + kGga + kVtg, "GPGGA checksum error\n", 1,
         kGga + kVtg},
        {"good GGA, bad VTG, good VTG", kGga + bad_vtg + kVtg, "GPVTG checksum error\n", 1,
         kGga + kVtg},
        {"good GGA, bad GGA, VTG", kGga + bad_gga + kVtg, "GPGGA checksum error\n", 1, kGga + kVtg},
        {"bad GGA only", bad_gga + kVtg, "GPGGA checksum error\n", 0, ""},
        {"the checksum form of the no-fix example",
         "$GPGGA,160000.000,,,,,0,00,,,M,,M,,*46\r\n" + kVtg, "GPGGA checksum error\n", 0, ""},
        {"no hex digits after the star", kGga.substr(0, kGga.find('*') + 1) + "\r\n" + kVtg,
         "GPGGA checksum error\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir fresh_dir;
        gps_test::reset_gps_state();
        EXPECT_EQ(parse(c.text), c.result);
        // rfind with position 0 is a prefix test: the refusals must come right after the heading,
        // before any report of a pair found later.
        EXPECT_EQ(out.rfind(std::string("\nProcessing GPS string") + c.messages, 0), 0u) << out;
        EXPECT_EQ(fresh_dir.read("gps_log.txt"), c.logged);
        if (c.result == 0) {
            EXPECT_TRUE(fix_unchanged());
        }
    }
}

// The parse is more lenient than nmea_checksum in mode 'r', which refuses *2a for this same
// sentence.
TEST_F(GpsParse, LowerCaseChecksumDigitsAreAccepted) {
    const std::string vtg = nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N");  // *2A
    std::string lower = vtg;
    for (std::size_t k = lower.find('*') + 1; k < lower.find('*') + 3; ++k) {
        lower[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[k])));
    }
    // If the checksum had no letter, lower-casing would change nothing and the test would prove
    // nothing.
    ASSERT_NE(lower, vtg);
    EXPECT_EQ(parse(kGga + lower), 1);
}

TEST_F(GpsParse, SentencesWithoutAChecksumAreTakenAsTheyCome) {
    // Without a '*', a GGA stops one character before its CR and a VTG at its
    // CR; the three characters from the stop on are kept, then CR LF.
    const std::string text =
        "$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,\r\n"
        "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A\r\n$GPGSA";
    // For the GGA the three kept characters are its last comma, CR and LF; for the VTG they are
    // CR, LF and the '$' of the next sentence. That '$' is copied but not consumed: gps_buffer
    // still starts with it.
    EXPECT_EQ(parse(text), 1);
    EXPECT_STREQ(gpgga_string,
                 "$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,\r\n\r\n");
    EXPECT_STREQ(gpvtg_string, "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A\r\n$\r\n");
    EXPECT_STREQ(gps_fix.groundSpeedUnit, "K");
    EXPECT_STREQ(gps_buffer, "$GPGSA");
}

TEST_F(GpsParse, LfOnlyLinesLeaveTheWholeNextSentenceInTheBuffer) {
    // substr strips the '$' and the tail from each worked sentence, and nmea() builds them again
    // with a bare LF.
    const std::string text = nmea(kGga.substr(1, kGga.find('*') - 1), "\n") +
                             nmea(kVtg.substr(1, kVtg.find('*') - 1), "\n") + "$GPGSA,A,3\n";
    EXPECT_EQ(parse(text), 1);
    EXPECT_STREQ(gpvtg_string, kVtg.c_str());  // stored with CR LF
    // The '$' must still be there: a parse that assumed a two-character line end would swallow it.
    EXPECT_STREQ(gps_buffer, "$GPGSA,A,3\n");
}

TEST_F(GpsParse, TextAndSentencesLongerThanTheirBuffersAreCut) {
    // A text longer than gps_buffer is cut at its capacity.
    const std::string pair = kGga + kVtg;
    EXPECT_EQ(parse(pair + std::string(3000, 'x')), 1);
    // One byte of the buffer goes to the terminator, so what is left after the pair is the
    // capacity less one, less the pair.
    EXPECT_EQ(std::strlen(gps_buffer), kGpsBufferSize - 1 - pair.size());

    // A pair that begins beyond the capacity is not seen; one cut by it is
    // incomplete.
    const std::string filler(kGpsBufferSize - 1 - 30, 'x');
    EXPECT_EQ(parse(filler + std::string(40, 'x') + pair), 0);
    EXPECT_EQ(out, "\nProcessing GPS string");
    EXPECT_EQ(parse(filler + pair), 0);
    EXPECT_EQ(out,
              "\nProcessing GPS string"
              "GPGGA string incomplete\n");

    // 594 characters before the '*' fill a 600-byte sentence buffer exactly;
    // one more does not fit and the sentence counts as incomplete.
    const std::string head = kGga.substr(1, kGga.find('*') - 1) + ",";
    // The extra 1 is the '$' that nmea() puts in front, which places the star at index 594. Star,
    // two digits and CR LF bring the length to 599, and the terminator fills the 600th byte.
    const std::string longest = nmea(head + std::string(594 - 1 - head.size(), 'p'));
    ASSERT_EQ(longest.find('*'), 594u);
    EXPECT_EQ(parse(longest + kVtg), 1);
    EXPECT_EQ(std::strlen(gpgga_string), 599u);
    // One 'p' more moves the star to index 595, and the whole pair is given up even though the VTG
    // is good.
    const std::string too_long = nmea(head + std::string(594 - head.size(), 'p'));
    EXPECT_EQ(parse(too_long + kVtg), 0);
    EXPECT_NE(out.find("GPGGA string incomplete\n"), std::string::npos);
    const std::string vtg_head = kVtg.substr(1, kVtg.find('*') - 1) + ",";
    const std::string long_vtg = nmea(vtg_head + std::string(700, 'q'));
    EXPECT_EQ(parse(kGga + long_vtg), 0);
    EXPECT_NE(out.find("GPVTG string incomplete\n"), std::string::npos);
}

TEST_F(GpsParse, FieldsLongerThanTheirBuffersAreCut) {
    // The altitude buffer holds 13 characters, fix quality 3, satellites 5;
    // text fields keep 3 characters and end at the checksum's '*'.
    const std::string long_fields = nmea(
        "GPGGA,123519.000,4807.0380,NORTH,01131.0000,EAST,0001,0000000008,0.9,"
        "1234567890123456.5,METRES,46.9,M,,");
    const std::string vtg_without_mode = nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    // A value the sentence does not carry, so the 0 expected below must have been stored by the
    // parse and not left from the reset.
    gps_fix.positionFix = 7;
    // The cut decides the result: quality 0001 is read as 000 and 0000000008 satellites as 00000,
    // so the pair counts as having no fix.
    EXPECT_EQ(parse(long_fields + vtg_without_mode), -1);
    EXPECT_STREQ(gps_fix.latDirection, "NOR");
    EXPECT_STREQ(gps_fix.lonDirection, "EAS");
    EXPECT_EQ(gps_fix.positionFix, 0);  // "000"
    EXPECT_EQ(gps_fix.satelliteNo, 0);  // "00000"
    EXPECT_FLOAT_EQ(gps_fix.altitude, 1234567890123.0f);
    EXPECT_STREQ(gps_fix.altitudeUnit, "MET");
    EXPECT_STREQ(gps_fix.groundSpeedUnit, "K");

    // Numbers no field of the record can hold do not overflow.
    const std::string huge = nmea("GPGGA,99999999999999999999,9e30,N,-9e30,E,1,99999,,1e39,M,,");
    EXPECT_EQ(parse(huge + nmea("GPVTG,nan,T,,M,,N,-1e20,K,A")), 1);
    EXPECT_EQ(gps_fix.utcTime, 2147483647);
    EXPECT_EQ(gps_fix.latDegrees, 2147483647);
    EXPECT_EQ(gps_fix.lonDegrees, -2147483647 - 1);
    EXPECT_EQ(gps_fix.satelliteNo, 99999);
}

TEST_F(GpsParse, ReceivedBytesOutsidePrintableAsciiAreShownAsDots) {
    // The checksum is computed over the odd bytes too, so the sentence passes and only its display
    // differs.
    const std::string odd = nmea(
        "GPGGA,123519.000,4807.0380,N\x01,01131.0000,E,1,08,0.9,545.4,M,"
        "46.9,M,,\x7f\xb0");
    EXPECT_EQ(parse(odd + kVtg), 1);
    std::string shown = odd;
    // Repeats the expected replacement on the sentence itself; CR and LF stay as they are.
    for (char& c : shown) {
        if (c == '\x01' || c == '\x7f' || c == '\xb0') c = '.';
    }
    EXPECT_NE(out.find("\nExtracted\n" + shown + kVtg), std::string::npos) << out;
    // The direction in the report is masked the same way, while the record keeps the raw byte.
    EXPECT_NE(out.find(" N.\n"), std::string::npos);
    EXPECT_EQ(dir.read("gps_log.txt"), odd + kVtg);  // the log keeps the bytes as received
    EXPECT_STREQ(gps_fix.latDirection, "N\x01");
}

TEST_F(GpsParse, SentenceWithoutCommasReadsEveryFieldAsEmpty) {
    // Set by hand to show that a missing number leaves the record alone. Quality and satellites
    // stay at the reset's 0, which makes the result -1 rather than 0: the pair itself was found.
    gps_fix.altitude = 12.5f;
    EXPECT_EQ(parse(nmea("GPGGA") + nmea("GPVTG")), -1);
    EXPECT_EQ(gps_fix.utcTime, 0);
    EXPECT_FLOAT_EQ(gps_fix.altitude, 12.5f);
    EXPECT_STREQ(gps_fix.latDirection, "");
    EXPECT_STREQ(gps_fix.arcDegRef, "");
}

}  // namespace
