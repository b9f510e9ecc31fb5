// The pure sentence parse: numbers are the double nearest their text, as the
// C library reads it, and a Sentence split again holds only the new line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gps/nmea.h"
#include "gps_sentences.h"

namespace {

using gps_test::nmea;

// Comparing the bytes rather than the values tells -0.0 from 0.0, which == on doubles would call
// equal, and shows a difference in the last bit.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// $GPGGA,100000.00,4807.0380,N,01131.0000,E,1,08,<hdop>,545.4,M,46.9,M,,*hh
TEST(NmeaNumbers, EveryFormTakenIsTheNearestDoubleAsStrtodGivesIt) {
    // `taken` says whether check_gga accepts the text as an HDOP. Value alone does not decide it:
    // 1.0e1 is 10 and 0.300000000000000 is 0.3, both within the range of the accepted rows, yet
    // their form is refused. -0.0 passes where -0.1 does not.
    const struct {
        const char* hdop;
        bool taken;
    } cases[] = {
        {"0.9", true},
        {"+0.9", true},
        {"-0.0", true},
        {"0", true},
        {"12.", true},
        {".5", true},
        {"0012.50", true},
        {"99.99", true},
        {"0.1", true},
        {"9.99999999999999", true},
        {"0.00000000000001", true},
        {"1.0e1", false},
        {"0x1p3", false},
        {"0.300000000000000", false},
        {"100.5", false},
        {"-0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hdop);
        const std::string line =
            nmea(std::string("GPGGA,100000.00,4807.0380,N,01131.0000,E,1,08,") + c.hdop +
                     ",545.4,M,46.9,M,,",
                 "");
        gps::Sentence s;
        ASSERT_EQ(gps::split_sentence(line, s), gps::SentenceStatus::ok);
        gps::GgaValues v;
        const gps::FieldCheck check = gps::check_gga(s, v);
        // The split above has already succeeded, so the refusal comes from the field check. A
        // malformed number gets the same out_of_range as one too large, and `v` is not looked at
        // afterwards.
        if (!c.taken) {
            EXPECT_EQ(check, gps::FieldCheck::out_of_range);
            continue;
        }
        ASSERT_EQ(check, gps::FieldCheck::ok);
        EXPECT_EQ(bits(v.hdop), bits(std::strtod(c.hdop, nullptr)));
    }
}

// One Sentence goes through four splits, each lacking something that the line before it had, so a
// member that is not reset shows up as a stale value.
TEST(NmeaSentence, SplittingAgainKeepsNothingOfTheLineBefore) {
    gps::Sentence s;
    const std::string gga =
        nmea("GPGGA,100000.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,", "");
    ASSERT_EQ(gps::split_sentence(gga, s), gps::SentenceStatus::ok);
    // The name is not counted, but the two empty fields at the end are.
    ASSERT_EQ(s.fields.size(), 14u);

    // A line without a checksum is still ok, and only `checksummed` tells it apart. The fields
    // must shrink from 14 to 2.
    ASSERT_EQ(gps::split_sentence("$GPGSA,A,3", s), gps::SentenceStatus::ok);
    EXPECT_EQ(s.text, "$GPGSA,A,3");
    EXPECT_EQ(s.name, "GPGSA");
    EXPECT_EQ(s.talker, "GP");
    EXPECT_EQ(s.type, "GSA");
    EXPECT_EQ(s.fields, (std::vector<std::string>{"A", "3"}));
    EXPECT_FALSE(s.checksummed);

    // A name starting with P is not cut into talker and type: both must become empty, not stay GP
    // and GSA.
    ASSERT_EQ(gps::split_sentence("$PGRME,15.0,M", s), gps::SentenceStatus::ok);
    EXPECT_EQ(s.name, "PGRME");
    EXPECT_EQ(s.type, "");
    EXPECT_EQ(s.talker, "");

    // A failed checksum also clears the text and fields, so nothing of the PGRME line can be taken
    // for this one.
    ASSERT_EQ(gps::split_sentence("$GPGSA,A,3*00", s), gps::SentenceStatus::bad_checksum);
    EXPECT_EQ(s.text, "");
    EXPECT_TRUE(s.fields.empty());
}

// The checked values fill the record exactly as the field walk of the same
// sentences does, a field not given keeping what the fix before it left.
TEST(NmeaSentence, CheckedValuesFillTheRecordAsTheFieldWalkDoes) {
    const std::string vtg = nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A");
    const struct {
        const char* name;
        std::string gga;
    } cases[] = {
        {"worked example", gps_test::kGga},
        {"south and west",
         nmea("GPGGA,022021.00,3644.759368,S,17444.072860,W,2,12,1.1,-56.1,M,37.0,M,,")},
        {"many digits", nmea("GPGGA,235959.999,0000.00000001,N,17959.9999999,E,4,03,0.6,"
                             "12345.678,M,,,,")},
        {"no fix, nothing given", nmea("GPGGA,160000.000,,,,,0,00,,,M,,M,,")},
        {"no time, no altitude", nmea("GPGGA,,4807.0380,N,01131.0000,E,1,08,0.9,,F,46.9,M,,")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start from the worked fix, so that what is kept shows.
        GpsFix before;
        // Run inside console_of only to keep the printing of these two walks out of the test's
        // output.
        gps_test::console_of([&] {
            gps::parse_gga_fields(gps_test::kGga.c_str(), before);
            gps::parse_vtg_fields(vtg.c_str(), before);
        });
        GpsFix walked = before;
        GpsFix set = before;
        gps::Sentence gga;
        gps::Sentence course;
        // The split gets the line without its two-character ending, while the field walk below
        // takes the string whole.
        ASSERT_EQ(gps::split_sentence(c.gga.substr(0, c.gga.size() - 2), gga),
                  gps::SentenceStatus::ok);
        ASSERT_EQ(gps::split_sentence(vtg.substr(0, vtg.size() - 2), course),
                  gps::SentenceStatus::ok);
        gps::GgaValues gga_values;
        gps::CourseValues course_values;
        ASSERT_EQ(gps::check_gga(gga, gga_values), gps::FieldCheck::ok);
        ASSERT_EQ(gps::check_vtg(course, course_values), gps::FieldCheck::ok);

        // This holds what both walks print, yet it is matched below against print_gga_fields
        // alone, so the VTG walk may add no line of its own.
        const std::string walk_lines = gps_test::console_of([&] {
            gps::parse_gga_fields(c.gga.c_str(), walked);
            gps::parse_vtg_fields(vtg.c_str(), walked);
        });
        gps::set_fix(gga_values, &course_values, set);
        EXPECT_EQ(gps_test::console_of([&] { gps::print_gga_fields(set); }), walk_lines);
        // memcmp also covers padding and what follows a short text in its array, so both records
        // have to start as copies of the same `before`.
        EXPECT_EQ(std::memcmp(&walked, &set, sizeof set), 0);
    }
}

}  // namespace
