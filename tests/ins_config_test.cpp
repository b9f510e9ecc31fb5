// The configuration sequence: against the simulated unit on a real port for
// the byte stream, the console and the ping outcomes; through the test seam
// for failing calls and odd replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ins/ins.h"
#include "ins_test_support.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/scripted_backend.h"

using testing_support::Call;
using testing_support::configure_on_com8;
using testing_support::dump_lines;
using testing_support::ScriptedBackend;
using testing_support::SimulatedInsUnit;

namespace {

// The console text that follows an accepted ping when the simulated unit answers everything: two
// headed dumps, the two one-byte echoes A and Z, and the elapsed time. It has no newline at the
// end, so comparisons against it must not add one.
const std::string kAfterPing =
    "Ins Version Reply\n" + dump_lines("ins_version", sim::InsUnit::kVersion) +
    "Ins Serial No Reply\n" + dump_lines("ins_serial", sim::InsUnit::kSerial) +
    "Angled Mode Reply\nA\nZero Bias Delay Reply\nZ\nINS Configuration Time : 0 seconds";

// Joins n copies of one round of console text or bytes; n of 0 gives an empty string. The round is
// taken as a std::string, so one with zero bytes in it is repeated whole.
std::string rounds(int n, const std::string& round) {
    std::string out;
    for (int i = 0; i < n; ++i) out += round;
    return out;
}

}  // namespace

// Pins the order and the exact bytes of a run without faults. The literal needs its explicit
// length of 20 because it contains zero bytes: four two-byte requests (R, v, S, a) make 8, and z
// and T, each followed by five zeros, make 12 more.
TEST(InsConfigure, AnsweringUnitGetsTheWholeByteStreamAndTheConsoleShowsEveryReply) {
    SimulatedInsUnit sim;
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'P');
    EXPECT_EQ(out, "Ping Reply\nH\n" + kAfterPing);
    EXPECT_EQ(sim.received(20), std::string("R\0v\0S\0a\0z\0\0\0\0\0T\0\0\0\0\0", 20));
    EXPECT_EQ(sim.unit().pings(), 1);
}

// With no reply at all the ping loop has to stop by itself: twelve rounds, two bytes each, so 24
// bytes are written and nothing of the later sequence follows. The mode then comes back as 'e'
// instead of 'P'.
TEST(InsConfigure, SilentUnitGetsTwelvePingsAndGivesE) {
    sim::InstrumentConfig config;
    config.faults.silent = true;
    SimulatedInsUnit sim(config);
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'e');
    // Nothing came: the zeroed reply byte is echoed, shown as '.'.
    EXPECT_EQ(out, rounds(12, "Ping Reply\n.\nPing Error: Pinging Again\n"));
    EXPECT_EQ(sim.received(24), rounds(12, std::string("R\0", 2)));
}

// The upper edge of the retry limit: eleven unanswered pings are still followed by a twelfth, and
// an answer to that one counts. A loop that stopped one round early would give 'e' here while the
// silent-unit test could still look plausible.
TEST(InsConfigure, UnitAnsweringAtTheTwelfthPingIsConfigured) {
    sim::InstrumentConfig config;
    config.extra["answer-ping"] = "12";
    SimulatedInsUnit sim(config);
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'P');
    EXPECT_EQ(out, rounds(11, "Ping Reply\n.\nPing Error: Pinging Again\n") + "Ping Reply\nH\n" +
                       kAfterPing);
    EXPECT_EQ(sim.unit().pings(), 12);
}

TEST(InsConfigure, MissingUnitEndsWithE) {
    // The last argument makes setenv replace any value COM8 already has, so the open is sure to go
    // to a path that does not exist.
    setenv("COM8", "/dev/no-such-ins-unit", 1);
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'e');
    // Unlike a silent unit, where the read succeeds with no bytes, here the read itself fails. The
    // round therefore has two error lines and no "Ping Reply" echo, but it is still retried twelve
    // times.
    EXPECT_EQ(out, rounds(12,
                          "Ins Ping Serial Write Error\n"
                          "Ins Ping Reply Serial Read Error\n"
                          "Ping Error: Pinging Again\n"));
}

TEST(InsConfigure, FailedPingReadIsAnUnansweredPing) {
    ScriptedBackend seam;
    // Every ping queues an 'H', so the only reason for the first ping to go unanswered is the read
    // failure set up below.
    seam.on_write = [&](const std::string& bytes) {
        if (bytes == std::string("R\0", 2)) seam.input += "H";
    };
    // The count of 1 limits the failure to the first read; the second ping's read works and ends
    // the loop.
    seam.fail(Call::read, platform::kErrorGenFailure, 1);
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'P');
    // Only the part before the version reply is compared, since this device answers nothing but
    // pings. Should the heading be missing, find gives npos, substr returns the whole text and the
    // comparison fails.
    EXPECT_EQ(out.substr(0, out.find("Ins Version Reply")),
              "Ins Ping Reply Serial Read Error\nPing Error: Pinging Again\nPing Reply\nH\n");
    // Two pings and then the version request: a third ping would put an R in the fifth byte.
    EXPECT_EQ(seam.written.substr(0, 6), std::string("R\0R\0v\0", 6));
}

TEST(InsConfigure, RepliesOtherThanUpperHAreUnansweredAndOddBytesShowAsDots) {
    ScriptedBackend seam;
    // The second entry needs its length, because built from a plain literal it would be an empty
    // string, meaning no reply instead of a zero byte. The 'H' must stay last: it ends the
    // pinging, which keeps the index below within the array.
    const std::string replies[] = {"h", std::string("\0", 1), "\x1b", "H"};
    int ping = 0;
    seam.on_write = [&](const std::string& bytes) {
        if (bytes == std::string("R\0", 2)) seam.input += replies[ping++];
        // Five bytes, 1b 5b 32 4a 07, where the version dump has 23 lines. They include a terminal
        // control sequence, which must reach the console only as dots and printable characters.
        if (bytes == std::string("v\0", 2)) seam.input += std::string("\x1b[2J\x07", 5);  // short
        if (bytes == std::string("a\0", 2)) seam.input += "\x9b";
    };
    char mode = 0;
    const std::string out = configure_on_com8(&mode);
    EXPECT_EQ(mode, 'P');
    EXPECT_EQ(out.substr(0, out.find("Ins Version Reply")),
              "Ping Reply\nh\nPing Error: Pinging Again\n"
              "Ping Reply\n.\nPing Error: Pinging Again\n"
              "Ping Reply\n.\nPing Error: Pinging Again\n"
              "Ping Reply\nH\n");
    // A short version reply: the missing bytes are shown as zeros.
    EXPECT_NE(out.find("ins_version[00] = 1b . 027\nins_version[01] = 5b [ 091\n"),
              std::string::npos);
    // Index 4 holds the last byte that came and index 5 the first that did not.
    EXPECT_NE(out.find("ins_version[04] = 07 . 007\nins_version[05] = 00 . 000\n"),
              std::string::npos);
    // Index 22 is directly followed by the next heading, so the dump has its full 23 lines however
    // few bytes arrived.
    EXPECT_NE(out.find("ins_version[22] = 00 . 000\nIns Serial No Reply\n"), std::string::npos);
    EXPECT_NE(out.find("Angled Mode Reply\n.\n"), std::string::npos);
    // The zero-bias read got nothing: the angle-mode byte is echoed again.
    EXPECT_NE(out.find("Zero Bias Delay Reply\n.\nINS Configuration Time : 0 seconds"),
              std::string::npos);
}

// Two halves: first every write fails while the ping's reply is already waiting, then every read
// fails from the version request on. In both the mode stays 'P', because only the ping decides it.
TEST(InsConfigure, FailedWritesAndReadsAfterThePingAreReportedAndTheSequenceGoesOn) {
    const std::string zeros23(23, '\0'), zeros6(6, '\0');
    {
        ScriptedBackend seam;
        seam.input = "H";
        // Without a count the failure stays in force for every later write. The ping still
        // succeeds, since its outcome depends on the byte read and the 'H' was queued beforehand.
        seam.fail(Call::write, platform::kErrorGenFailure);
        char mode = 0;
        const std::string out = configure_on_com8(&mode);
        EXPECT_EQ(mode, 'P');
        // Replies that never came echo the ping's 'H' still in the buffer.
        EXPECT_EQ(out,
                  "Ins Ping Serial Write Error\nPing Reply\nH\n"
                  "Ins Ping Serial Request Write Error\nIns Version Reply\n" +
                      dump_lines("ins_version", zeros23) +
                      "Ins Ping Serial Request Write Error\nIns Serial No Reply\n" +
                      dump_lines("ins_serial", zeros6) +
                      "Ins Angled Mode Write Error\nAngled Mode Reply\nH\n"
                      "Ins Zero Bias Delay Write Error\nIns Zero Bias Delay Write Error\n"
                      "Zero Bias Delay Reply\nH\n"
                      "Ins Time Constant Delay Write Error\nIns Time Constant Delay Write Error\n"
                      "INS Configuration Time : 0 seconds");
    }
    {
        ScriptedBackend seam;
        seam.input = "H";
        seam.on_write = [&](const std::string& bytes) {
            // The failure is armed only when the version request goes out, so the ping's own read
            // has already worked.
            if (bytes == std::string("v\0", 2)) seam.fail(Call::read, platform::kErrorGenFailure);
        };
        char mode = 0;
        const std::string out = configure_on_com8(&mode);
        EXPECT_EQ(mode, 'P');
        // A failed read prints its error in place of the heading and the dump or echo, whereas a
        // read that merely comes back empty still prints them.
        EXPECT_EQ(out,
                  "Ping Reply\nH\nIns Version Reply Read Error\nIns Serial Reply  Read Error\n"
                  "Ins Angled Mode Serial Read Error\nIns Zero Bias Delay Read Error\n"
                  "INS Configuration Time : 0 seconds");
        // All twenty bytes go out even though no reply after the ping could be read.
        EXPECT_EQ(seam.written, std::string("R\0v\0S\0a\0z\0\0\0\0\0T\0\0\0\0\0", 20));
    }
}
