// The packet rules on their own: checksum validity, word decoding and the
// three scales at their edge values.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ins/ins.h"
#include "support/scratch_dir.h"

namespace {

using Packet = std::array<unsigned char, kInsPacketSize>;

// Byte i holds the value i. The packet is invalid as it stands: bytes 2 to 21 sum to 230, but
// bytes 22 and 23 read as 0x1617, which is 5655.
Packet ascending() {
    Packet p{};
    for (int i = 0; i < kInsPacketSize; ++i) p[i] = static_cast<unsigned char>(i);
    return p;
}

// A packet whose words 1 to 9 are given, with a valid checksum.
Packet with_words(const std::vector<int>& words) {
    constexpr std::size_t kWords = 9;
    // EXPECT_LE reports a list that is too long but does not stop the function, so the loop below
    // has its own bound to keep from writing over the checksum bytes.
    EXPECT_LE(words.size(), kWords) << "a packet has nine words";
    Packet p{};
    for (std::size_t n = 0; n < words.size() && n < kWords; ++n) {
        // Words are stored high byte first, with word 1 at bytes 2 and 3. Negative values come out
        // in two's complement: -200 gives FF 38. Bytes 20 and 21 belong to no word and stay zero,
        // yet they are part of the sum.
        p[2 * (n + 1)] = static_cast<unsigned char>((words[n] >> 8) & 0xff);
        p[2 * (n + 1) + 1] = static_cast<unsigned char>(words[n] & 0xff);
    }
    // The sum must be taken after all the words are in place. At most 18 bytes of 255 can be set,
    // giving 4590, so it fits in two bytes and never reaches the sign bit.
    const int sum = static_cast<int>(ins_checksum(p.data()));
    p[22] = static_cast<unsigned char>(sum >> 8);
    p[23] = static_cast<unsigned char>(sum & 0xff);
    return p;
}

}  // namespace

// The rule under test: the sum of bytes 2 to 21 must equal bytes 22 and 23 read as one signed
// word, high byte first. Each row changes one side of that comparison or a byte outside it.
TEST(InsChecksum, ValidityRuleTable) {
    struct Case {
        const char* what;
        Packet packet;
        bool valid;
    };
    Packet ascending_e6 = ascending();
    ascending_e6[22] = 0x00;
    ascending_e6[23] = 0xE6;  // bytes 2 to 21 sum to 230
    Packet all_ff{};
    // Twenty bytes of 255 sum to 5100, or 0x13EC, the largest sum a packet body can have.
    for (int i = 2; i <= 21; ++i) all_ff[i] = 0xFF;
    Packet ff_13ec = all_ff;
    ff_13ec[22] = 0x13;
    ff_13ec[23] = 0xEC;  // 5100
    Packet ff_13ed = ff_13ec;
    ff_13ed[23] = 0xED;
    // An all-zero packet is valid, since its sum 0 matches its stored 0. The checksum alone
    // therefore cannot tell a buffer that was never filled from a real packet.
    Packet zero{};
    Packet high_80 = zero;
    high_80[22] = 0x80;  // never valid: a negative word
    Packet high_ff = zero;
    // FFFF reads as -1, which no sum of bytes can equal.
    high_ff[22] = 0xFF;
    high_ff[23] = 0xFF;
    // Bytes 0 and 1 are outside the sum, so changing them leaves the packet valid.
    Packet header_changed = ascending_e6;
    header_changed[0] = 0xFF;
    header_changed[1] = 0x7E;

    const std::vector<Case> cases = {
        {"ascending with 00 E6", ascending_e6, true},
        {"ascending as it is", ascending(), false},
        {"all-FF body with 13 EC", ff_13ec, true},
        {"all-FF body with 13 ED", ff_13ed, false},
        {"all zero", zero, true},
        {"byte 22 of 80", high_80, false},
        {"checksum FFFF", high_ff, false},
        {"bytes 0-1 changed", header_changed, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ins_packet_valid(c.packet.data()), c.valid) << c.what;
    }
    EXPECT_EQ(ins_checksum(ascending_e6.data()), 230.0);
    EXPECT_EQ(ins_checksum(ff_13ec.data()), 5100.0);
}

TEST(InsChecksum, AnySingleBodyByteChangedMakesAValidPacketInvalid) {
    // One packet with ordinary contents and one that is all zero, so that the additions are tried
    // both with and without carries from existing values.
    for (const Packet& valid : {with_words({1, 2, 3, 4, 5, 6, 7, 8, 9}), with_words({})}) {
        ASSERT_TRUE(ins_packet_valid(valid.data()));
        for (int i = 2; i <= 23; ++i) {
            for (int delta : {1, 0x80, 0xFF}) {
                Packet p = valid;
                // The addition wraps within the byte, so adding 0xFF is the same as subtracting 1:
                // 5 becomes 4 and 0 becomes 255. None of the three deltas can leave the byte as it
                // was. In bytes 2 to 21 the sum moves and the stored word does not; in bytes 22
                // and 23 it is the other way round.
                p[i] = static_cast<unsigned char>(p[i] + delta);
                EXPECT_FALSE(ins_packet_valid(p.data())) << "byte " << i << " + " << delta;
            }
        }
        for (int i = 0; i <= 1; ++i) {
            Packet p = valid;
            // XOR with a value other than zero changes the byte whatever it held, so the packet
            // really differs and must still pass.
            p[i] ^= 0xA5;
            EXPECT_TRUE(ins_packet_valid(p.data())) << "byte " << i;
        }
    }
}

TEST(InsDecode, EdgeValuesTable) {
    // decode_ins_sample creates ins_calc.txt as it runs, so the decoding tests work in a scratch
    // directory.
    testing_support::ScratchDir dir;
    struct Case {
        const char* what;
        std::vector<int> words;  // words 1 to 9
        // A pointer to member lets one table name a different field in each row; ins_data.*c.field
        // then reads it.
        double InsData::*field;
        double expected;
    };
    // Words are signed 16-bit counts over 32768. 0x8000 is -32768, which gives the full negative
    // range: -150 for a rate, -180 for roll or pitch, -80 for yaw. 0x7FFF stops one count short of
    // the positive end. Accelerations have a range of 3 and a bias taken off afterwards: 0x4000 in
    // word 6 is 16384 * 3 / 32768 = 1.5, less 0.99778 makes 0.50222. That is also why an all-zero
    // packet gives accelerations that are not zero.
    const std::vector<Case> cases = {
        {"all zero: rollRate", {}, &InsData::rollRate, 0.0},
        {"all zero: yaw", {}, &InsData::yaw, 0.0},
        {"all zero: word9", {}, &InsData::word9, 0.0},
        {"all zero: accelX", {}, &InsData::accelX, -0.008690823809524},
        {"all zero: accelY", {}, &InsData::accelY, -0.009368288461538},
        {"all zero: accelZ", {}, &InsData::accelZ, -0.997780065567734},
        {"word 1 8000: rollRate", {0x8000}, &InsData::rollRate, -150.0},
        {"word 1 8000: roll", {0x8000}, &InsData::roll, -180.0},
        {"word 3 8000: yaw", {0, 0, 0x8000}, &InsData::yaw, -80.0},
        {"word 3 8000: yawRate", {0, 0, 0x8000}, &InsData::yawRate, -150.0},
        {"word 1 7FFF: roll", {0x7FFF}, &InsData::roll, 179.9945068359375},
        {"word 1 7FFF: rollRate", {0x7FFF}, &InsData::rollRate, 149.99542236328125},
        {"word 2 7FFF: pitch", {0, 0x7FFF}, &InsData::pitch, 179.9945068359375},
        {"word 3 7FFF: yaw", {0, 0, 0x7FFF}, &InsData::yaw, 79.99755859375},
        {"word 6 4000: accelZ", {0, 0, 0, 0, 0, 0x4000}, &InsData::accelZ, 0.502219934432266},
        {"word 4 FFFF: accelX",
         {0, 0, 0, 0xFFFF},
         &InsData::accelX,
         -3.0 / 32768.0 - 0.008690823809524},
        {"word 7 FFFF: word7", {0, 0, 0, 0, 0, 0, 0xFFFF}, &InsData::word7, -1.0},
        {"word 7 FFFF: word7Copy", {0, 0, 0, 0, 0, 0, 0xFFFF}, &InsData::word7Copy, -1.0},
        {"word 8 8000: word8", {0, 0, 0, 0, 0, 0, 0, 0x8000}, &InsData::word8, -32768.0},
        {"word 9 7FFF: word9", {0, 0, 0, 0, 0, 0, 0, 0, 0x7FFF}, &InsData::word9, 32767.0},
    };
    for (const Case& c : cases) {
        ins_data = InsData{};
        // Without this mark the rows that expect 0.0 would pass even if the decoder never touched
        // the field.
        ins_data.*c.field = 12345.0;  // every field is overwritten
        const Packet p = with_words(c.words);
        decode_ins_sample(p.data());
        // The expected values are partly rounded decimals, so the comparison allows a few units in
        // the last place.
        EXPECT_DOUBLE_EQ(ins_data.*c.field, c.expected) << c.what;
    }
}

TEST(InsDecode, EveryFieldComesFromItsWord) {
    testing_support::ScratchDir dir;
    // The words all differ, and each group of three has its own signs and sizes, so a swapped word
    // or a lost sign shows up in some field. Words 1 to 3 are each used twice, as a rate and as an
    // angle; word 7 fills both word7 and word7Copy.
    const Packet p = with_words({100, -200, 300, 400, -500, 600, 7, 8, 9});
    decode_ins_sample(p.data());
    // Exact equality is meant here: the expected value is written as the same product and
    // quotient, with no decimal rounded by hand.
    EXPECT_EQ(ins_data.rollRate, 100 * 150.0 / 32768.0);
    EXPECT_EQ(ins_data.pitchRate, -200 * 150.0 / 32768.0);
    EXPECT_EQ(ins_data.yawRate, 300 * 150.0 / 32768.0);
    EXPECT_EQ(ins_data.roll, 100 * 180.0 / 32768.0);
    EXPECT_EQ(ins_data.pitch, -200 * 180.0 / 32768.0);
    EXPECT_EQ(ins_data.yaw, 300 * 80.0 / 32768.0);
    EXPECT_EQ(ins_data.accelX, 400 * 3.0 / 32768.0 - kInsAccelBiasX);
    EXPECT_EQ(ins_data.accelY, -500 * 3.0 / 32768.0 - kInsAccelBiasY);
    EXPECT_EQ(ins_data.accelZ, 600 * 3.0 / 32768.0 - kInsAccelBiasZ);
    EXPECT_EQ(ins_data.word7, 7.0);
    EXPECT_EQ(ins_data.word8, 8.0);
    EXPECT_EQ(ins_data.word7Copy, 7.0);
    EXPECT_EQ(ins_data.word9, 9.0);
}

// 16384 is half of full scale, so a recognised axis gives half its range: 90 for 'r' and 'p', 40
// for 'y'. The axis is case-sensitive, and an unknown one gives 0 without any error, so a mistyped
// letter at a call would look like a level reading.
TEST(InsDecode, ScaleAngleAxesOtherThanLowerRPYGiveZero) {
    for (char axis : {'R', 'P', 'Y', 'x', '\0', 'a'}) {
        EXPECT_EQ(scale_angle(16384.0, axis), 0.0) << axis;
    }
    EXPECT_EQ(scale_angle(16384.0, 'r'), 90.0);
    EXPECT_EQ(scale_angle(16384.0, 'p'), 90.0);
    EXPECT_EQ(scale_angle(16384.0, 'y'), 40.0);
}

TEST(InsDecode, RecordsStartAtZeroAndCopyWhole) {
    // Declared without an initializer on purpose: the zeros have to come from the type itself.
    const InsData fresh;
    EXPECT_EQ(fresh.rollRate, 0.0);
    EXPECT_EQ(fresh.word9, 0.0);
    EXPECT_EQ(ins_data_prev.accelZ, 0.0);
    InsData a;
    a.word7Copy = 3.5;
    a.yaw = -1.25;
    const InsData b = a;
    EXPECT_EQ(b.word7Copy, 3.5);
    EXPECT_EQ(b.yaw, -1.25);
}

TEST(InsDecode, InsCalcIsCreatedEmptyAndNeverGrows) {
    testing_support::ScratchDir dir;
    const Packet p = with_words({1, 2, 3});
    decode_ins_sample(p.data());
    EXPECT_TRUE(dir.exists("ins_calc.txt"));
    EXPECT_EQ(dir.read("ins_calc.txt"), "");
    // Existing text shows whether the second decode truncates the file or adds to it; it must do
    // neither.
    dir.write("ins_calc.txt", "kept\n");
    decode_ins_sample(p.data());
    EXPECT_EQ(dir.read("ins_calc.txt"), "kept\n");
}
