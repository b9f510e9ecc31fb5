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

// Comparing bit patterns is stricter than ==, which holds 0.0 and -0.0 equal, so the "-0.0" row
// also proves that the sign is kept.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// $GPGGA,100000.00,4807.0380,N,01131.0000,E,1,08,<hdop>,545.4,M,46.9,M,,*hh
TEST(NmeaNumbers, EveryFormTakenIsTheNearestDoubleAsStrtodGivesIt) {
    // The form counts as well as the value: "1.0e1" is 10 and "0.300000000000000" is 0.3, both
    // within the range of the taken rows, yet both are refused.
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
        if (!c.taken) {
            // The line itself split without error, so the refusal is the field check's, and a bad
            // form gets the same result as a value too large.
            EXPECT_EQ(check, gps::FieldCheck::out_of_range);
            continue;
        }
        ASSERT_EQ(check, gps::FieldCheck::ok);
        EXPECT_EQ(bits(v.hdop), bits(std::strtod(c.hdop, nullptr)));
    }
}

TEST(NmeaSentence, SplittingAgainKeepsNothingOfTheLineBefore) {
    // One Sentence serves all the splits below on purpose, so that anything left from an earlier
    // line would show.
    gps::Sentence s;
    const std::string gga =
        nmea("GPGGA,100000.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,", "");
    ASSERT_EQ(gps::split_sentence(gga, s), gps::SentenceStatus::ok);
    // The name is not counted among the fields, but the two empty ones at the end are.
    ASSERT_EQ(s.fields.size(), 14u);

    ASSERT_EQ(gps::split_sentence("$GPGSA,A,3", s), gps::SentenceStatus::ok);
    EXPECT_EQ(s.text, "$GPGSA,A,3");
    EXPECT_EQ(s.name, "GPGSA");
    EXPECT_EQ(s.talker, "GP");
    EXPECT_EQ(s.type, "GSA");
    EXPECT_EQ(s.fields, (std::vector<std::string>{"A", "3"}));
    EXPECT_FALSE(s.checksummed);

    // This name does not divide into talker and type, so both must be emptied of the GP and GSA
    // set before.
    ASSERT_EQ(gps::split_sentence("$PGRME,15.0,M", s), gps::SentenceStatus::ok);
    EXPECT_EQ(s.name, "PGRME");
    EXPECT_EQ(s.type, "");
    EXPECT_EQ(s.talker, "");

    // The characters between $ and * XOR to 30 in hexadecimal, not 00. A refused line must also
    // clear what the last good one left.
    ASSERT_EQ(gps::split_sentence("$GPGSA,A,3*00", s), gps::SentenceStatus::bad_checksum);
    EXPECT_EQ(s.text, "");
    EXPECT_TRUE(s.fields.empty());
}

}  // namespace
