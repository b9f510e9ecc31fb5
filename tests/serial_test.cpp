// The three port openers: their console reports, the line settings they leave
// on a real pseudo-terminal, and the failure sequences.
#include <gtest/gtest.h>

#include <string>

#include "serial/serial.h"
#include "support/console.h"
#include "support/pty.h"
#include "support/scripted_backend.h"

using testing_support::Call;
using testing_support::ConsoleCapture;
using testing_support::Pty;
using testing_support::ScriptedBackend;

// The handles as the program starts, before any case (in whatever order
// the cases run) has opened a port.
const platform::Handle gps_port_at_start = gps_port;
const platform::Handle ins_port_at_start = ins_port;
const platform::Handle accl_port_at_start = accl_port;

// These constants were copied while the program's statics were being set up, so the case still
// holds after others have left real or invalid values in the handles themselves.
TEST(Openers, HandlesHoldZeroBeforeTheirOpenerRuns) {
    EXPECT_EQ(gps_port_at_start, 0);
    EXPECT_EQ(ins_port_at_start, 0);
    EXPECT_EQ(accl_port_at_start, 0);
}

TEST(Openers, InsPortOnAPtyIs38400EightNoneWithStopBitsKeptAndNoXonXoff) {
    SKIP_WITHOUT_PTY();
    Pty pty;
    // The mapping has to be in place before the opener runs, since the opener is told nothing but
    // the number 8.
    pty.map_as_com(8);
    ConsoleCapture console;
    open_ins_port(8);
    EXPECT_EQ(console.take(),
              "INS Connected to Serial\nINS Status Received\nINS Serial Parameters Set\n"
              "INS Timeouts Set\n");
    // An ASSERT, because the rest of the case queries and reads through this handle.
    ASSERT_NE(ins_port, platform::kInvalidHandle);
    platform::Dcb dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(platform::get_comm_state(ins_port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 38400u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, platform::kNoParity);
    // The opener does not choose this value: the pty already had one stop bit. The scripted case
    // further down starts from two to show that the field is left alone.
    EXPECT_EQ(dcb.StopBits, platform::kOneStopBit);
    EXPECT_EQ(dcb.fOutX, 0u);  // a new pty has XON/XOFF on: the opener turns it off
    EXPECT_EQ(dcb.fInX, 0u);

    // 0x11 and 0x13 in a binary packet reach the reader.
    pty.send(std::string("\x11\x13", 2));
    char in[2];
    std::uint32_t n = 0;
    // 0x11 is XON and 0x13 is XOFF. With software flow control still on, the terminal driver would
    // consume them as control characters and this read would not return both bytes.
    ASSERT_TRUE(platform::read_device(ins_port, in, 2, &n));
    EXPECT_EQ(std::string(in, n), std::string("\x11\x13", 2));
    platform::close_device(ins_port);
}

TEST(Openers, GpsAndAcclMembersPrintTheirOwnLinesAndTheGpsInitialisationTime) {
    SKIP_WITHOUT_PTY();
    Pty gps, accl;
    gps.map_as_com(2);
    accl.map_as_com(1);
    ConsoleCapture console;
    open_gps_port(2);
    EXPECT_EQ(console.take(),
              "Gps Connected to Serial\nGps Status Received\nSerial Parameters Set\n"
              "Gps Timeouts Set\nGPS initialisation time : 0 sec\n");
    open_accl_port(1);
    // The text holds the Accl lines alone, so the earlier take() must have emptied the capture.
    // The GPS opener ends with an initialisation time that this one does not print.
    EXPECT_EQ(console.take(),
              "Accl Connected to Serial\nAccl Status Received\nSerial Parameters Set\n"
              "Accl Timeouts Set\n");
    platform::Dcb dcb{};
    ASSERT_TRUE(platform::get_comm_state(gps_port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
    // The same structure is filled a second time. The differing rates, 4800 and then 9600, show
    // that each opener configured its own handle.
    ASSERT_TRUE(platform::get_comm_state(accl_port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    platform::close_device(gps_port);
    platform::close_device(accl_port);
}

TEST(Openers, MissingDeviceGivesEveryFailureMessageInOrder) {
    setenv("COM8", "/dev/no-such-ins", 1);
    ConsoleCapture console;
    // The failed open does not end the opener: it still tries the status, the parameters and the
    // time-outs on the invalid handle, which gives four error lines rather than one.
    open_ins_port(8);
    EXPECT_EQ(console.take(),
              "INS Handle Error\nINS Status Error\nINS Serial Parameter Set Error\n"
              "INS Timeouts Set Error\n");
    EXPECT_EQ(ins_port, platform::kInvalidHandle);
    // The variable belongs to the whole process, so leaving it set would send a later case that
    // opens COM8 to the missing device.
    unsetenv("COM8");
}

TEST(Openers, PortNotFoundIsToldOnlyWhenGetCommStateFailsWithError2) {
    ScriptedBackend seam;
    ConsoleCapture console;
    seam.fail(Call::get_state, platform::kErrorFileNotFound, 1);
    // The open itself succeeds here. Error 2 from the state query adds the "not found" line ahead
    // of the general status error, and the opener still goes on to set the parameters and
    // time-outs.
    open_accl_port(1);
    EXPECT_EQ(console.take(),
              "Accl Connected to Serial\nAccl Serial Port not found Error\nAccl Status Error\n"
              "Serial Parameters Set\nAccl Timeouts Set\n");
    // With another error code the "not found" line is absent. The state is set even though reading
    // it failed, so the second scripted failure is reached and reported too.
    seam.fail(Call::get_state, platform::kErrorAccessDenied, 1);
    seam.fail(Call::set_state, platform::kErrorInvalidParameter, 1);
    open_gps_port(2);
    EXPECT_EQ(console.take(),
              "Gps Connected to Serial\nGps Status Error\nSerial Parameter Set Error\n"
              "Gps Timeouts Set\nGPS initialisation time : 0 sec\n");
}

TEST(Openers, PathIsTheComPrefixAndTheNumberAndOnlyGpsAndAcclPurge) {
    struct Case {
        void (*open)(int);
        int port;
        // Once the C++ escapes are read, the first path is \\.\COM8. Windows needs this device
        // prefix for port numbers above 9, and the openers use it for single digits as well.
        const char* path;
        std::uint32_t baud;
        bool purges;
    };
    const Case cases[] = {
        {open_ins_port, 8, "\\\\.\\COM8", 38400, false},
        {open_gps_port, 12, "\\\\.\\COM12", 4800, true},
        {open_accl_port, 99, "\\\\.\\COM99", 9600, true},
    };
    for (const Case& c : cases) {
        // Notes the path and then hands over to the base class, so the open still behaves as
        // scripted. A new one is built for each case, so no purge flags or time-outs carry over
        // from the opener before.
        struct Recorder : ScriptedBackend {
            std::string path;
            platform::Handle open_device(const char* p) override {
                path = p;
                return ScriptedBackend::open_device(p);
            }
        } seam;
        // Starting values that differ from the expected result or from a usual default: two stop
        // bits must survive, while both flow control flags must be cleared.
        seam.dcb.StopBits = platform::kTwoStopBits;
        seam.dcb.fOutX = seam.dcb.fInX = 1;
        ConsoleCapture console;
        c.open(c.port);
        EXPECT_EQ(seam.path, c.path);
        EXPECT_EQ(seam.dcb.BaudRate, c.baud);
        EXPECT_EQ(seam.dcb.ByteSize, 8);
        EXPECT_EQ(seam.dcb.Parity, platform::kNoParity);
        EXPECT_EQ(seam.dcb.StopBits, platform::kTwoStopBits);  // kept as reported
        EXPECT_EQ(seam.dcb.fOutX + seam.dcb.fInX, 0u);
        // By the Win32 rule a read may last multiplier times bytes plus constant: 24 bytes give
        // 200 * 24 + 0 = 4800 ms. A write of 10 bytes may last 200 * 10 + 3000 = 5000 ms.
        EXPECT_EQ(seam.timeouts.ReadIntervalTimeout, 3000u);
        EXPECT_EQ(seam.timeouts.ReadTotalTimeoutMultiplier, 200u);
        EXPECT_EQ(seam.timeouts.ReadTotalTimeoutConstant, 0u);
        EXPECT_EQ(seam.timeouts.WriteTotalTimeoutMultiplier, 200u);
        EXPECT_EQ(seam.timeouts.WriteTotalTimeoutConstant, 3000u);
        EXPECT_EQ(seam.purge_flags,
                  c.purges ? platform::kPurgeTxClear | platform::kPurgeRxClear : 0u);
    }
}

TEST(Openers, PortNumbersOutsideOneTo99AreRefused) {
    for (int port : {0, 100, -1}) {
        ScriptedBackend seam;
        ConsoleCapture console;
        open_gps_port(port);
        // The number is checked before the device is touched: the backend sees no open call, yet
        // the handle still ends up invalid.
        EXPECT_EQ(seam.count(Call::open), 0) << port;
        EXPECT_EQ(gps_port, platform::kInvalidHandle);
        const std::string out = console.take();
        // rfind with position 0 can match at the start alone, so this tests a prefix. What the
        // opener prints after the handle error is left open.
        EXPECT_EQ(out.rfind("Gps Handle Error\n", 0), 0u) << out;
    }
}
