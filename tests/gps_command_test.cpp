// The NMEA checksum and the receiver's test command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "serial/serial.h"
#include "support/pty.h"
#include "support/scripted_backend.h"

using testing_support::Call;
using testing_support::Pty;
using testing_support::ScriptedBackend;

namespace {

// Thirteen bytes with the checksum in place: the XOR of the characters between '$' and '*' is
// 0x32, since P^M^T^K leaves 0x02 and the three zeros leave 0x30.
const std::string kCommand = "$PMTK000*32\r\n";

// The sum is printed in decimal, so *32 shows as 50 and *2A as 42, and it is printed even when the
// tail is then refused or the mode is unknown. A text with no '*' past its first character prints
// nothing. Verifying needs two upper-case digits and CR LF with nothing after them.
TEST(NmeaChecksum, WritesOrVerifiesTheTailAfterTheStar) {
    struct Case {
        const char* text;
        char mode;
        int result;
        const char* printed;
        const char* after;  // the text afterwards
    };
    const Case cases[] = {
        {"$PMTK000*", 'w', 1, "50\n", "$PMTK000*32\r\n"},
        {"$PMTK000*32\r\n", 'r', 1, "50\n", "$PMTK000*32\r\n"},
        {"$PMTK000*32", 'r', 0, "50\n", "$PMTK000*32"},
        {"$PMTK000*32\r", 'r', 0, "50\n", "$PMTK000*32\r"},
        {"$PMTK000*33\r\n", 'r', 0, "50\n", "$PMTK000*33\r\n"},
        {"$PMTK000*32\r\nX", 'r', 0, "50\n", "$PMTK000*32\r\nX"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*2A\r\n", 'r', 1, "42\n",
         "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*2A\r\n"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*2a\r\n", 'r', 0, "42\n",
         "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*2a\r\n"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*", 'w', 1, "42\n",
         "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N*2A\r\n"},
        {"$*", 'w', 1, "0\n", "$*00\r\n"},
        {"*PMTK000*", 'w', 1, "50\n", "*PMTK000*32\r\n"},  // a leading '*' is not the tail
        {"$PMTK000", 'w', 0, "", "$PMTK000"},
        {"*PMTK000", 'r', 0, "", "*PMTK000"},
        {"", 'w', 0, "", ""},
        {"$PMTK000*32\r\n", 'x', 0, "50\n", "$PMTK000*32\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + c.mode);
        // Mode 'w' appends two digits, CR LF and the terminator in place, so the array needs room
        // beyond the input; the longest row ends at 45 characters.
        char sentence[64] = {0};
        std::strcpy(sentence, c.text);
        int result = 0;
        const std::string printed =
            gps_test::console_of([&] { result = nmea_checksum(sentence, c.mode); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, c.printed);
        EXPECT_STREQ(sentence, c.after);
    }
}

TEST(GpsCommand, SendsSixHundredBytesOverTheLineAndShowsTheReply) {
    SKIP_WITHOUT_PTY();
    Pty pty;
    pty.map_as_com(2);
    gps_test::console_of([] { open_gps_port(2); });

    const std::string ack = gps_test::nmea("PMTK001,0,3");
    std::string received;
    // The reply has to come from a second thread, because send_gps_command writes and then reads
    // within one call. The join below ensures `received` is complete before it is compared.
    std::thread receiver([&] {
        received = pty.receive(600, 5000, 1000);
        pty.send(ack);
    });
    const std::string out = gps_test::console_of(send_gps_command);
    receiver.join();

    // The 13-byte command goes out padded with zero bytes to 600: 13 + 587.
    EXPECT_EQ(received, kCommand + std::string(587, '\0'));
    EXPECT_EQ(out, "50\nData to be sent to Gps: " + kCommand + "\n" + ack + "\n");
    platform::close_device(gps_port);
}

TEST(GpsCommand, ReportsFailuresAndShowsOnlyTheBytesThatCame) {
    struct Case {
        const char* name;
        Call failing;  // Call::open: nothing fails
        std::string reply;
        const char* shown;  // after the "Data to be sent" line
    };
    // The last two replies pass their length explicitly; without it the string holding a zero byte
    // would stop at "$GP" and the row would test nothing.
    const Case cases[] = {
        {"write fails, read still made", Call::write, "", "Gps Serial Write Error\n\n"},
        {"read fails", Call::read, "$PMTK001,0,3*30\r\n", "Gps Serial Read Error\n"},
        {"no reply", Call::open, "", "\n"},
        {"odd bytes", Call::open, std::string("$GP\x01\xff,\r\n", 8), "$GP..,\r\n\n"},
        {"zero byte ends the text", Call::open, std::string("$GP\0xyz", 7), "$GP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend seam;
        // Filling the input from the write hook keeps the reply from being there before the
        // command goes out.
        seam.on_write = [&](const std::string&) { seam.input = c.reply; };
        if (c.failing != Call::open) seam.fail(c.failing, platform::kErrorGenFailure);
        gps_port = ScriptedBackend::kHandle;
        EXPECT_EQ(gps_test::console_of(send_gps_command),
                  "50\nData to be sent to Gps: " + kCommand + "\n" + c.shown);
        EXPECT_EQ(seam.purge_flags, platform::kPurgeTxClear | platform::kPurgeRxClear);
        // One read per command on each path, a failed write and a silent receiver included: there
        // is no retry.
        EXPECT_EQ(seam.count(Call::read), 1);
    }
}

}  // namespace
