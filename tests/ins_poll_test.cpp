// Polling: dump and log lines, validation and its messages, failed and short
// reads, the modes, unopenable logs (through the test seam), and polling the
// simulated unit on a real port with its faults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "ins/ins.h"
#include "ins/ins_wire.h"
#include "ins_test_support.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/scratch_dir.h"
#include "support/scripted_backend.h"

using testing_support::Call;
using testing_support::console_of;
using testing_support::dump_lines;
using testing_support::ScratchDir;
using testing_support::ScriptedBackend;
using testing_support::SimulatedInsUnit;

namespace {

// The polled request as the port sees it, two commands of two bytes each. The length is given
// because of the zero bytes.
const std::string kRequest("P\0G\0", 4);

// Byte i holds i, so the body sums to 230 while the last two bytes read as 0x1617; the checksum
// rejects it.
std::string ascending() {
    std::string p(kInsPacketSize, '\0');
    for (int i = 0; i < kInsPacketSize; ++i) p[i] = static_cast<char>(i);
    return p;
}

// A valid packet with some printable bytes: words 1-9 are "AB" ... "QR".
std::string valid_packet() {
    // The literal is split after \xaa because a hex escape takes in every hex digit that follows,
    // and the A, B and C of the text would be read as part of it.
    std::string p = "\x55\xaa" + std::string("ABCDEFGHIJKLMNOPQR") + std::string(2, '\0');
    int sum = 0;
    // The letters A to R are 65 to 82 and sum to 1323, or 0x052B, so the packet ends in 05 2b.
    for (int i = 2; i <= 21; ++i) sum += static_cast<unsigned char>(p[i]);
    p += static_cast<char>(sum >> 8);
    p += static_cast<char>(sum & 0xff);
    return p;
}

// A seam device that answers each request with the next of `replies`, and
// every request after them with the last one.
struct ScriptedUnit {
    ScriptedBackend seam;
    std::vector<std::string> replies;
    // Counts the requests answered so far; it goes on rising after the last reply has been
    // reached.
    std::size_t next = 0;

    // Fixes the clock at 9:05:07.123, so the lines in time.txt can be compared exactly, and points
    // the global ins_port at the seam, so polling works without configuring first. The write
    // handler captures this, so the object must stay where it was built and not be copied or
    // moved.
    explicit ScriptedUnit(std::vector<std::string> r) : replies(std::move(r)) {
        seam.fixed_clock = true;
        seam.now.wHour = 9;
        seam.now.wMinute = 5;
        seam.now.wSecond = 7;
        seam.now.wMilliseconds = 123;
        seam.on_write = [this](const std::string& bytes) {
            // Only the G or C write brings a packet. The P that goes out before G is left
            // unanswered; otherwise each polled request would queue two.
            if (bytes == std::string("G\0", 2) || bytes == std::string("C\0", 2)) {
                // The index is held at the last reply once the list runs out. At least one reply
                // is required, because with an empty list size() - 1 wraps round and the index is
                // no longer limited.
                seam.input += replies[std::min(next++, replies.size() - 1)];
            }
        };
        ins_port = ScriptedBackend::kHandle;
    }
};

// Counts the places where the text occurs. The search moves on by one character at a time, so
// overlapping matches count separately: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// One poll_ins call keeps requesting until a packet is valid, so the refused packet and the good
// one both show in the console, the log and the time file. "Invalid INS data" has no newline,
// which is why the next "Data Read" follows it directly.
TEST(InsPoll, DumpLogAndTimeLinesOfAnInvalidAndAValidPacket) {
    ScratchDir dir;
    ScriptedUnit unit({ascending(), valid_packet()});
    const std::string out = console_of([] { poll_ins('P'); });
    EXPECT_EQ(out, "Data Read\n" + dump_lines("ins_data_sample", ascending()) + "Invalid INS data" +
                       "Data Read\n" + dump_lines("ins_data_sample", valid_packet()));
    EXPECT_EQ(dir.read("ins_log.txt"),
              "0001 0203 0405 0607 0809 0a0b 0c0d 0e0f 1011 1213 1415 1617 \n"
              "55aa 4142 4344 4546 4748 494a 4b4c 4d4e 4f50 5152 0000 052b \n");
    EXPECT_EQ(dir.read("time.txt"), "9 5 7 123\n9 5 7 123\n");
    EXPECT_EQ(unit.seam.written, kRequest + kRequest);
    // Word 9 is the bytes Q and R, 0x51 and 0x52, decoded without a scale.
    EXPECT_EQ(ins_data.word9, 0x5152);
}

TEST(InsPoll, DumpLinesShowEachByteInHexCharacterAndDecimal) {
    ScratchDir dir;
    std::string packet = valid_packet();
    ScriptedUnit unit({packet});
    const std::string out = console_of([] { poll_ins('P'); });
    EXPECT_NE(out.find("ins_data_sample[00] = 55 U 085\n"), std::string::npos);
    EXPECT_NE(out.find("ins_data_sample[01] = aa . 170\n"), std::string::npos);
    EXPECT_NE(out.find("ins_data_sample[02] = 41 A 065\n"), std::string::npos);
    EXPECT_NE(out.find("ins_data_sample[20] = 00 . 000\n"), std::string::npos);
    // The checksum 0x052b as it appears in the dump: 05 is not printable and shows as a dot, 2b is
    // a plus sign.
    EXPECT_NE(out.find("ins_data_sample[22] = 05 . 005\nins_data_sample[23] = 2b + 043\n"),
              std::string::npos);
}

// Every byte value, and indexes past two digits, as printf's format has them.
TEST(InsPoll, DumpLinesOfEveryByteValueAreThoseOfTheFormat) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string out = console_of([&] {
        // The length is passed separately because the first byte is zero and would end a C string
        // at once.
        print_ins_dump("ins_version", reinterpret_cast<const unsigned char*>(bytes.data()), 256);
    });
    EXPECT_EQ(out, dump_lines("ins_version", bytes));
}

// Eleven invalid packets and a valid one make the first call; one invalid and one valid make the
// second. If the count of invalid packets were carried over between calls, the second call would
// print the longer message as well.
TEST(InsPoll, TenthInvalidPacketAddsTheSecondMessageAndEachCallCountsAfresh) {
    ScratchDir dir;
    std::vector<std::string> replies(11, ascending());
    replies.push_back(valid_packet());
    replies.push_back(ascending());
    replies.push_back(valid_packet());
    ScriptedUnit unit(replies);
    const std::string first = console_of([] { poll_ins('P'); });
    const std::string second = console_of([] { poll_ins('P'); });
    // Invalid packets 1 to 9 have one message, the 10th and 11th both.
    const std::string both = "Invalid INS dataNo proper incoming INS data";
    EXPECT_EQ(occurrences(first, "Invalid INS data"), 11u);
    EXPECT_EQ(occurrences(first, both), 2u);
    // The first place where both messages stand together belongs to the tenth invalid packet, so
    // exactly nine invalid ones must come before it.
    const std::size_t tenth = first.find(both);
    EXPECT_EQ(occurrences(first.substr(0, tenth), "Invalid INS data"), 9u);
    EXPECT_EQ(occurrences(second, "Invalid INS data"), 1u);
    EXPECT_EQ(occurrences(second, "No proper incoming INS data"), 0u);
    // Twelve attempts in the first call and two in the second, each logged whether valid or not.
    EXPECT_EQ(occurrences(dir.read("ins_log.txt"), "\n"), 14u);
    EXPECT_EQ(occurrences(dir.read("time.txt"), "\n"), 14u);
}

TEST(InsPoll, ShortAndFailedReadsAreInvalidEvenWhenTheirZerosPassTheChecksum) {
    struct Case {
        const char* what;
        std::string first_reply;  // what the first request gets
        Call failing;             // a call that fails once, or Call::open for none
        const char* console_start;
        const char* log;
        std::uint32_t slept_at_least;
    };
    // A timed-out read is dumped and logged as zeros. A failed read is neither, so the log of that
    // case starts with the valid packet, 55aa 4142. After a failed write the read is still made
    // and finds nothing, so zeros are logged. The two failing calls share one message text and
    // both must be followed by a pause, hence the 4800.
    const std::vector<Case> cases = {
        {"read timed out empty", "", Call::open, "Data Read\n", "0000 0000", 0},
        {"read timed out after 12 zeros", std::string(12, '\0'), Call::open, "Data Read\n",
         "0000 0000", 0},
        {"read failed", "", Call::read,
         "Ins Polled Mode Serial read errorInvalid INS dataData Read\n", "55aa 4142", 4800},
        {"write failed", "", Call::write, "Ins Polled Mode Serial read errorData Read\n",
         "0000 0000", 4800},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ScriptedUnit unit({c.first_reply, valid_packet()});
        // Call::open stands for "no failure" in the table. The count of 1 lets the next attempt
        // succeed and end the call.
        if (c.failing != Call::open) unit.seam.fail(c.failing, platform::kErrorGenFailure, 1);
        ins_data = InsData{};
        const std::string out = console_of([] { poll_ins('P'); });
        EXPECT_EQ(out.substr(0, std::string(c.console_start).size()), c.console_start) << c.what;
        EXPECT_EQ(occurrences(out, "Invalid INS data"), 1u) << c.what;
        // Nine characters of the log are the first four bytes, enough to tell a line of zeros from
        // the valid packet.
        EXPECT_EQ(dir.read("ins_log.txt").substr(0, 9), std::string(c.log).substr(0, 9)) << c.what;
        EXPECT_EQ(ins_data.word9, 0x5152) << c.what;  // the valid packet, not the zeros
        EXPECT_GE(unit.seam.slept_ms, c.slept_at_least) << c.what;
    }
}

// A packet whose last byte is zero, cut before it: the zero the buffer holds
// would complete it. The log must not read back as a valid packet, or a
// replay would take a sample the run refused.
TEST(InsPoll, ReadCutBeforeAZeroLastByteIsLoggedAsTheInvalidPacketItWas) {
    // The two 0x80 bytes sum to 256, stored as 01 00, so the valid checksum ends in a zero byte.
    // Cutting that byte off leaves a buffer that looks complete if it was zeroed beforehand.
    std::string whole = "\x55\xaa\x80\x80" + std::string(18, '\0') + std::string("\x01\x00", 2);
    // The test shows nothing unless the uncut packet is valid, so this is checked first.
    ASSERT_TRUE(ins_packet_valid(reinterpret_cast<const unsigned char*>(whole.data())));
    ScratchDir dir;
    ScriptedUnit unit({whole.substr(0, kInsPacketSize - 1), valid_packet()});
    ins_data = InsData{};
    const std::string out = console_of([] { poll_ins('P'); });
    EXPECT_EQ(occurrences(out, "Invalid INS data"), 1u);
    EXPECT_EQ(ins_data.word9, 0x5152);
    const std::string log = dir.read("ins_log.txt");
    // The last byte is logged as 01, not as the 00 in the buffer. Read back, the stored checksum
    // is 0x0101, or 257, against a sum of 256, so the line fails the check just as the short read
    // did. Sixty characters are the twelve groups of five.
    EXPECT_EQ(log.substr(0, 60), "55aa 8080 0000 0000 0000 0000 0000 0000 0000 0000 0000 0101 ");
}

// The mode 'e', which configuration gives for a unit that never answered, still polls in full like
// 'P'. 'C' sends a single two-byte command and leaves time.txt without a line. Any other mode must
// not write to the port, create a log, print, or touch ins_data.
TEST(InsPoll, ModesERequestLikePAndCWithoutTimeLinesAnyOtherDoesNothing) {
    struct Case {
        char mode;
        std::string written;
        bool time_line;
        bool decoded;
    };
    const std::vector<Case> cases = {
        {'P', kRequest, true, true},
        {'e', kRequest, true, true},
        {'C', std::string("C\0", 2), false, true},
        {'x', "", false, false},
        {'\0', "", false, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ScriptedUnit unit({valid_packet()});
        // Cleared for each mode, so a value left by the previous one cannot pass for a decoded
        // sample.
        ins_data = InsData{};
        const std::string out = console_of([&] { poll_ins(c.mode); });
        EXPECT_EQ(unit.seam.written, c.written) << c.mode;
        EXPECT_EQ(dir.read("time.txt"), c.time_line ? "9 5 7 123\n" : "") << c.mode;
        EXPECT_EQ(dir.exists("ins_log.txt"), c.decoded) << c.mode;
        EXPECT_EQ(ins_data.word9, c.decoded ? 0x5152 : 0.0) << c.mode;
        EXPECT_EQ(out.empty(), !c.decoded) << c.mode;
    }
}

TEST(InsPoll, LogsThatCannotBeOpenedAreReportedOnceAndPollingGoesOn) {
    ScratchDir dir;
    mkdir("ins_log.txt", 0755);  // a directory: fopen fails
    mkdir("time.txt", 0755);
    ScriptedUnit unit({valid_packet(), valid_packet()});
    const std::string out = console_of([] {
        poll_ins('P');
        poll_ins('P');
    });
    // Two calls give a single report for each log, so the fact that it was reported has to outlive
    // one poll_ins call.
    EXPECT_EQ(occurrences(out, "Log file ins_log.txt cannot be opened"), 1u);
    EXPECT_EQ(occurrences(out, "Log file time.txt cannot be opened"), 1u);
    EXPECT_EQ(occurrences(out, "Data Read\n"), 2u);
    EXPECT_EQ(ins_data.word9, 0x5152);
}

namespace {

// Configures the simulated unit on COM8; true when it answered.
bool configure() {
    char mode = 0;
    testing_support::configure_on_com8(&mode);
    return mode == 'P';
}

}  // namespace

TEST(InsPollSimulated, DecodedSamplesGiveTheTrueMotionAndEveryPacketIsLogged) {
    ScratchDir dir;
    SimulatedInsUnit sim;
    ASSERT_TRUE(configure());
    std::vector<InsData> decoded;
    const std::string out = console_of([&] {
        for (int i = 0; i < 40; ++i) {
            poll_ins('P');
            // Stores a copy, because the next poll overwrites the global record.
            decoded.push_back(ins_data);
        }
    });
    // The motion is at rest at this stage, so one truth value serves for all forty samples.
    const sim::Truth truth = sim.motion().at(0.5);  // standing still at the start
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const InsData& d = decoded[i];
        // The decoded accelerations are multiples of gravity and are scaled before the comparison.
        // The tolerance leaves room for the word's resolution: one count of yaw is 80 / 32768,
        // about 0.0024.
        EXPECT_NEAR(d.accelX * kGravity, truth.accNorth, 0.01);
        EXPECT_NEAR(d.accelY * kGravity, truth.accEast, 0.01);
        EXPECT_NEAR(d.accelZ * kGravity, truth.accUp, 0.01);
        EXPECT_NEAR(d.yaw, truth.yaw, 0.01);             // angle mode
        // The counter must rise by one with each sample, which shows that no packet was lost,
        // repeated or read out of order.
        EXPECT_EQ(d.word7, static_cast<double>(i + 1));  // the unit's packet counter
        EXPECT_EQ(d.word8, 2850);
    }
    // Taken only after the last poll, so the record is complete when it is counted.
    const sim::Record& record = sim.record_when_stopped();
    for (const sim::SentItem& item : record.items()) EXPECT_EQ(item.mark, sim::Mark::intact);
    EXPECT_EQ(record.count(sim::Mark::intact), 40u);
    EXPECT_EQ(occurrences(dir.read("ins_log.txt"), "\n"), 40u);
    EXPECT_EQ(occurrences(out, "Invalid INS data"), 0u);
}

TEST(InsPollSimulated, CorruptedShortAndGarbledPacketsCostOnlyThemselves) {
    struct Case {
        const char* what;
        sim::FaultOptions faults;
        bool exact;  // line noise may hit bytes 0-1, which no check sees
    };
    // Each case starts with default faults and switches on a single one, so a wrong count points
    // to that fault.
    std::vector<Case> cases(4);
    cases[0] = {"one in 4 corrupted", {}, true};
    cases[0].faults.corrupt_every = 4;
    cases[1] = {"garbage before one in 5", {}, true};
    cases[1].faults.garbage_every = 5;
    cases[2] = {"one in 13 short", {}, true};
    cases[2].faults.short_every = 13;
    cases[3] = {"noise", {}, false};
    cases[3].faults.noise_rate = 0.01;
    for (const Case& c : cases) {
        ScratchDir dir;
        sim::InstrumentConfig config;
        config.faults = c.faults;
        // A fixed seed, so that each run meets the same faults.
        config.seed = 7;
        SimulatedInsUnit sim(config);
        ASSERT_TRUE(configure());
        int valid = 0;
        console_of([&] {
            // The attempts are driven one by one between begin and end. poll_ins would repeat
            // until a packet was valid, and the number of requests could not be held at forty.
            InsPoll poll;
            ins_poll_begin(poll);
            for (int i = 0; i < 40; ++i) valid += ins_poll_attempt(poll, 'P') ? 1 : 0;
            ins_poll_end(poll);
        });
        // Every intact packet is decoded, except the one each garbage burst
        // runs into; every other one is rejected. All are logged.
        const sim::Record& record = sim.record_when_stopped();
        const std::size_t garbage = record.count(sim::Mark::garbage);
        const std::size_t intact = record.count(sim::Mark::intact);
        const std::size_t invalid = static_cast<std::size_t>(40 - valid);
        if (c.exact) {
            // A garbage burst spoils one packet that was sent intact, so it is taken off the
            // intact ones and added to the rejected ones. With 40 intact packets and 8 bursts, 32
            // are decoded and 8 rejected.
            EXPECT_EQ(static_cast<std::size_t>(valid), intact - garbage) << c.what;
            EXPECT_EQ(invalid, record.count(sim::Mark::corrupted) + garbage) << c.what;
        } else {
            // Noise on bytes 0 and 1 means a packet is no longer intact, yet the checksum still
            // passes it, so more packets may be decoded than were sent intact.
            EXPECT_GE(static_cast<std::size_t>(valid), intact) << c.what;
        }
        // Guards against an empty success: a run in which nothing was intact and nothing decoded
        // would meet the conditions above.
        EXPECT_GT(valid, 25) << c.what;
        EXPECT_EQ(occurrences(dir.read("ins_log.txt"), "\n"), 40u) << c.what;
    }
}

TEST(InsPollSimulated, DroppedLineIsAReadErrorThenAPauseNotAHotLoop) {
    ScratchDir dir;
    sim::InstrumentConfig config;
    config.faults.drop_after = 0.5;
    SimulatedInsUnit sim(config);
    ASSERT_TRUE(configure());
    // Declared outside the lambda so that line_failed can still be read once the console capture
    // is over.
    InsPoll poll;
    int attempts = 0;
    const std::string out = console_of([&] {
        ins_poll_begin(poll);
        // Attempts made before the line drops leave the flag unset, so the loop runs until it
        // appears. The limit of 1000 ends the test with a failure instead of a hang if it never
        // does.
        while (!poll.line_failed && attempts < 1000) {
            ins_poll_attempt(poll, 'P');
            ++attempts;
        }
        ins_poll_end(poll);
    });
    EXPECT_TRUE(poll.line_failed);
    // The read error directly followed by the invalid message shows that the failed attempt was
    // counted as an invalid packet, with no "Data Read" dump between them.
    EXPECT_NE(out.find("Ins Polled Mode Serial read errorInvalid INS data"), std::string::npos);
}

// Requests ahead of replies: three go out before the first read, one more
// as soon as a packet is valid; an invalid packet leaves none in flight (what
// came is discarded), and a unit that answers nothing has let them go.
TEST(InsPollAhead, RequestsInFlightAreToppedUpAndDroppedAfterAnInvalidOrMissingReply) {
    ScratchDir dir;
    const std::string c("C\0", 2);
    ScriptedUnit unit({valid_packet(), valid_packet(), ascending(), valid_packet()});
    InsPoll poll;
    poll.requests.ahead = 3;
    struct Step {
        bool valid;
        std::string written;  // by the attempt
        int in_flight;        // after it
    };
    const Step steps[] = {
        {true, c + c + c + c, 3},  // three, then the next before the packet is worked on
        {true, c, 3},
        {false, "", 0},  // invalid: the two replies that waited are purged
        {true, c + c + c + c, 3},
    };
    console_of([&] {
        ins_poll_begin(poll);
        for (const Step& s : steps) {
            unit.seam.written.clear();
            EXPECT_EQ(ins_poll_attempt(poll, 'C'), s.valid);
            EXPECT_EQ(unit.seam.written, s.written);
            EXPECT_EQ(poll.requests.in_flight, s.in_flight);
        }
        unit.seam.input.clear();
        unit.replies = {""};  // the unit falls silent
        unit.next = 0;
        EXPECT_FALSE(ins_poll_attempt(poll, 'C'));
        EXPECT_EQ(poll.requests.in_flight, 0);
        ins_poll_end(poll);
    });
}

// The arrival log beside ins_log.txt: a line per packet logged, valid or
// not, in time.txt's form, and no time.txt line in mode 'C'.
TEST(InsPollAhead, ArrivalLogHasALinePerLoggedPacket) {
    ScratchDir dir;
    ScriptedUnit unit({ascending(), valid_packet()});
    console_of([] {
        InsPoll poll;
        poll.log_arrivals = true;
        ins_poll_begin(poll);
        while (!ins_poll_attempt(poll, 'C')) {
        }
        ins_poll_end(poll);
    });
    EXPECT_EQ(occurrences(dir.read("ins_log.txt"), "\n"), 2u);
    EXPECT_EQ(dir.read(kInsArrivalLog), "9 5 7 123\n9 5 7 123\n");
    EXPECT_EQ(dir.read("time.txt"), "");
}

// Mode 'C' with three requests in flight on the simulated unit, with and
// without a USB adapter holding its replies, and with damaged, cut and
// garbled packets: every packet decoded is one the unit sent intact, in the
// order it sent them (the levelled unit counts its replies in word 7); on
// a clean line every reply is decoded; and every packet is logged with its
// arrival.
TEST(InsPollAheadSimulated, EveryDecodedPacketIsAnIntactReplyInOrder) {
    struct Case {
        const char* what;
        const char* adapter_ms;
        sim::FaultOptions faults;
    };
    std::vector<Case> cases = {{"clean", "0", {}},          {"adapter", "16", {}},
                               {"corrupted", "0", {}},      {"short", "0", {}},
                               {"garbage", "0", {}},        {"corrupted, adapter", "16", {}},
                               {"short, adapter", "16", {}}};
    cases[2].faults.corrupt_every = 4;
    cases[3].faults.short_every = 7;
    cases[4].faults.garbage_every = 5;
    cases[5].faults.corrupt_every = 4;
    cases[6].faults.short_every = 7;
    constexpr int kAttempts = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        sim::InstrumentConfig config;
        config.faults = c.faults;
        config.seed = 11;
        config.extra["adapter-latency"] = c.adapter_ms;
        SimulatedInsUnit sim(config);
        ASSERT_TRUE(configure());
        std::vector<std::string> decoded;
        console_of([&] {
            InsPoll poll;
            poll.log_arrivals = true;
            poll.requests.ahead = 3;
            ins_poll_begin(poll);
            for (int i = 0; i < kAttempts; ++i) {
                if (ins_poll_attempt(poll, 'C')) {
                    decoded.emplace_back(reinterpret_cast<const char*>(poll.ins_data_sample),
                                         kInsPacketSize);
                }
            }
            ins_poll_end(poll);
        });
        std::vector<std::string> intact;
        for (const sim::SentItem& item : sim.record_when_stopped().items()) {
            if (item.mark == sim::Mark::intact) intact.push_back(item.bytes);
        }
        // In order: each decoded packet is found after the one before.
        auto at = intact.begin();
        for (const std::string& d : decoded) {
            at = std::find(at, intact.end(), d);
            ASSERT_NE(at, intact.end()) << "a packet the unit did not send intact";
        }
        const bool faulty = c.faults.corrupt_every + c.faults.short_every + c.faults.garbage_every;
        if (!faulty) {
            EXPECT_EQ(decoded.size(), static_cast<std::size_t>(kAttempts));
        }
        EXPECT_GT(decoded.size(), 25u);
        const std::string log = dir.read("ins_log.txt");
        EXPECT_EQ(occurrences(log, "\n"), static_cast<std::size_t>(kAttempts));
        EXPECT_EQ(occurrences(dir.read(kInsArrivalLog), "\n"), occurrences(log, "\n"));
    }
}
