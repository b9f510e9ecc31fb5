// The Win32 backend, run under Wine: the records against the API's own, the
// error codes of a missing port, console keys from a file, the clocks, and on
// a real line the port set-up, the read time-outs and the count of bytes
// waiting. The line is two COM ports joined by a null-modem pair of
// pseudo-terminals, which the test stage provides as
// GPSINS_TEST_LINE="<port>,<peer port>".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "serial/serial.h"
#include "support/console.h"

using testing_support::ConsoleCapture;
using testing_support::ConsoleInput;

namespace {

// The steady clock keeps the figure right when the system time is set during a test. The cast
// drops the fraction, so 199.9 ms counts as 199.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

}  // namespace

// Fills a platform::Dcb, copies its bytes over the API's DCB and reads every listed member back.
// With 14 fields that makes 14 * 14 checks, so a field that lands on a neighbour's bits fails as
// surely as one that is lost.
TEST(Win32Records, EveryDcbFieldLandsOnTheApisMember) {
    struct Field {
        const char* name;
        void (*set)(platform::Dcb&);
        // Gives 1 when the API's member holds the value that set stored, and 0 while it is still
        // zero. Wide members are compared with the whole value, so a truncated copy reads as 0.
        unsigned long (*get)(const DCB&);
    };
    // Each case sets one field to its largest value and no other.
    const Field fields[] = {
        {"BaudRate", [](platform::Dcb& d) { d.BaudRate = 0xffffffffu; },
         [](const DCB& d) { return static_cast<unsigned long>(d.BaudRate == 0xffffffffu); }},
        {"fBinary", [](platform::Dcb& d) { d.fBinary = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fBinary); }},
        {"fParity", [](platform::Dcb& d) { d.fParity = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fParity); }},
        {"fOutxCtsFlow", [](platform::Dcb& d) { d.fOutxCtsFlow = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fOutxCtsFlow); }},
        {"fDtrControl", [](platform::Dcb& d) { d.fDtrControl = 3; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fDtrControl == 3); }},
        {"fOutX", [](platform::Dcb& d) { d.fOutX = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fOutX); }},
        {"fInX", [](platform::Dcb& d) { d.fInX = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fInX); }},
        {"fRtsControl", [](platform::Dcb& d) { d.fRtsControl = 3; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fRtsControl == 3); }},
        {"fAbortOnError", [](platform::Dcb& d) { d.fAbortOnError = 1; },
         [](const DCB& d) { return static_cast<unsigned long>(d.fAbortOnError); }},
        {"ByteSize", [](platform::Dcb& d) { d.ByteSize = 0xff; },
         [](const DCB& d) { return static_cast<unsigned long>(d.ByteSize == 0xff); }},
        {"Parity", [](platform::Dcb& d) { d.Parity = 0xff; },
         [](const DCB& d) { return static_cast<unsigned long>(d.Parity == 0xff); }},
        {"StopBits", [](platform::Dcb& d) { d.StopBits = 0xff; },
         [](const DCB& d) { return static_cast<unsigned long>(d.StopBits == 0xff); }},
        {"XonChar", [](platform::Dcb& d) { d.XonChar = '\x11'; },
         [](const DCB& d) { return static_cast<unsigned long>(d.XonChar == '\x11'); }},
        {"XoffChar", [](platform::Dcb& d) { d.XoffChar = '\x13'; },
         [](const DCB& d) { return static_cast<unsigned long>(d.XoffChar == '\x13'); }},
    };
    for (const Field& f : fields) {
        platform::Dcb ours{};
        f.set(ours);
        DCB theirs;
        // The copy takes the size of the API's record, so platform::Dcb must be no smaller than
        // DCB. It also fills theirs completely, which is why theirs needs no initial value.
        std::memcpy(&theirs, &ours, sizeof theirs);
        for (const Field& g : fields) {
            // The addresses tell whether the field read is the field set. With fOutX set, its own
            // getter must give 1 and the one for fInX must give 0.
            EXPECT_EQ(g.get(theirs), &g == &f ? 1u : 0u) << f.name << " set, " << g.name << " read";
        }
    }
}

TEST(Win32Errors, MissingPortIsFileNotFoundAndLaterCallsSeeAnInvalidHandle) {
    // The test stage maps no device to COM77.
    EXPECT_EQ(platform::open_device("\\\\.\\COM77"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorFileNotFound);
    platform::Dcb dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_FALSE(platform::get_comm_state(platform::kInvalidHandle, &dcb));
    // The code is kept from the failed call, whatever runs in between.
    std::printf("between the call and the question\n");
    // Wipes the thread's own Win32 error, so the code expected next can only come from a copy the
    // platform layer took when the call failed.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidHandle);
    // Starts at a value the call would not give, so the zero below shows that a failed read also
    // clears the count.
    std::uint32_t n = 7;
    char byte;
    // Zero is a different value from kInvalidHandle, and it is what the port globals hold while no
    // port is open. It has to be refused as well.
    EXPECT_FALSE(platform::read_device(0, &byte, 1, &n));  // never opened
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidHandle);
}

TEST(Win32Console, KeyFromAFileComesFromStandardInputAndIsEchoed) {
    ConsoleInput input("y7");
    ConsoleCapture console;
    EXPECT_EQ(platform::read_key_echo(), 'y');
    EXPECT_EQ(console.take(), "y");
    // The second byte must still be there for the other reader: read_key_echo may not take more of
    // the input than the one key it returns.
    EXPECT_EQ(platform::read_char(), '7');
    EXPECT_EQ(platform::read_key_echo(), platform::kEndOfInput);
    EXPECT_EQ(platform::read_char(), platform::kEndOfInput);
}

// The keyboard: run by the test stage with standard input on a terminal
// (which Wine makes a console) and files in GPSINS_KEYBOARD_DIR to take turns
// with the typist: it types 'y' once "ready" exists, and "7" and Enter once
// "key-read" exists (or after half a minute), making "enter-typed" first.
TEST(Win32Console, KeyFromTheConsoleNeedsNoEnter) {
    const char* dir = std::getenv("GPSINS_KEYBOARD_DIR");
    DWORD mode;
    // GetConsoleMode fails on a file or a pipe, so the case also skips when standard input is
    // redirected and nobody could type.
    if (!dir || !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        GTEST_SKIP() << "needs keys typed at a console";
    }
    const std::string at = std::string(dir) + "/";
    // The empty file is the signal to the typist. It has to exist before the read below, which
    // waits for the key.
    std::fclose(std::fopen((at + "ready").c_str(), "w"));
    EXPECT_EQ(platform::read_key_echo(), 'y');
    // No attributes means no such file, so Enter had not been typed when the key came back. This
    // must be asked before "key-read" is made, because that file lets the typist go on to Enter.
    EXPECT_EQ(GetFileAttributesA((at + "enter-typed").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the key came only with Enter";
    std::fclose(std::fopen((at + "key-read").c_str(), "w"));
    EXPECT_EQ(platform::read_char(), '7');
}

TEST(Win32Clock, TickCountAdvancesAndTheSystemTimeIsUtc) {
    // The difference is taken in 32 bits, so it holds even if the counter wraps between the two
    // readings: from 0xfffffff0 to 0x22 is still 50 ms.
    const std::uint32_t t0 = platform::tick_count();
    platform::sleep_ms(50);
    // GetTickCount moves in steps of up to 16 ms.
    EXPECT_GE(static_cast<std::uint32_t>(platform::tick_count() - t0), 34u);
    // Read before the platform's clock, so the platform's time can be equal or later but not
    // earlier.
    const std::time_t c_now = std::time(nullptr);
    platform::SystemTime now{};
    platform::system_time(&now);
    const std::tm* utc = std::gmtime(&c_now);
    EXPECT_EQ(now.wYear, utc->tm_year + 1900);
    const long ours = (now.wHour * 60L + now.wMinute) * 60 + now.wSecond;
    const long theirs = (utc->tm_hour * 60L + utc->tm_min) * 60 + utc->tm_sec;
    // Adding a day before the remainder carries the check over midnight: ours 0 and theirs 86399
    // give 1. A clock one second behind would give 86399 and fail.
    EXPECT_LE((ours - theirs + 86400) % 86400, 1) << "not the UTC time of day";
    EXPECT_LT(now.wMilliseconds, 1000);
}

// A port opened by the real openers, and the instrument's end of its line.
// Cases take the line in turn (a named mutex): the test stage runs them in
// parallel processes.
class Win32Line : public ::testing::Test {
protected:
    // Takes the lock before touching a port, then opens and sets up the peer's end only; each case
    // opens the near end itself. GoogleTest runs TearDown even after a skip or a failed assertion
    // here, so every member must hold a value that TearDown can recognise as unused.
    void SetUp() override {
        const char* line = std::getenv("GPSINS_TEST_LINE");
        if (!line || std::sscanf(line, "%d,%d", &port_, &peer_port_) != 2) {
            GTEST_SKIP() << "needs GPSINS_TEST_LINE (tools/test-stages/30-windows)";
        }
        // Created without owning it; the wait on the next line takes ownership. Every process that
        // uses this name gets the same mutex, and the wait has no limit, so a case queues for as
        // long as others hold the line.
        lock_ = CreateMutexA(nullptr, FALSE, "gpsins-test-line");
        WaitForSingleObject(lock_, INFINITE);
        // The device prefix is needed for port numbers above 9, which Windows does not open by the
        // bare COM name.
        const std::string path = "\\\\.\\COM" + std::to_string(peer_port_);
        peer_ = platform::open_device(path.c_str());
        ASSERT_NE(peer_, platform::kInvalidHandle);
        // The current state is read first and only the fields that matter here are changed, so the
        // rest keep the values the driver gave.
        platform::Dcb dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(platform::get_comm_state(peer_, &dcb));
        dcb.BaudRate = 38400;
        dcb.ByteSize = 8;
        dcb.Parity = platform::kNoParity;
        dcb.fOutX = dcb.fInX = 0;
        ASSERT_TRUE(platform::set_comm_state(peer_, &dcb));
        // Short limits for the peer: a read of 6 bytes ends after at most 10 * 6 + 1000 = 1060 ms,
        // or 100 ms after the last byte once some have come.
        const platform::CommTimeouts t{100, 10, 1000, 10, 1000};
        ASSERT_TRUE(platform::set_comm_timeouts(peer_, &t));
    }
    void TearDown() override {
        // The openers leave their handles in the globals ins_port and gps_port, so those are
        // closed here along with the peer. Zero and kInvalidHandle both mean there is nothing to
        // close.
        for (platform::Handle h : {ins_port, gps_port, peer_}) {
            if (h != 0 && h != platform::kInvalidHandle) {
                // Bytes left over from this case must not turn up in the next one that uses the
                // line.
                platform::purge_comm(h, platform::kPurgeRxClear | platform::kPurgeTxClear);
                platform::close_device(h);
            }
        }
        // The globals outlive the fixture. A stale handle would be closed a second time by the
        // next case in the same process.
        ins_port = gps_port = 0;
        if (lock_) {
            // Released only after the ports are closed, since the next process opens the same ones
            // as soon as it gets the mutex.
            ReleaseMutex(lock_);
            CloseHandle(lock_);
        }
    }

    // The assertions return from this helper only: a failed send marks the test as failed, but the
    // calling case runs on.
    void peer_send(const std::string& bytes) {
        std::uint32_t n = 0;
        ASSERT_TRUE(platform::write_device(peer_, bytes.data(), bytes.size(), &n));
        ASSERT_EQ(n, bytes.size());
    }
    // Returns what came before the peer's time-outs, so a short read shows up as a shorter string
    // in the caller's comparison.
    std::string peer_receive(std::size_t count) {
        std::string got(count, '\0');
        std::uint32_t n = 0;
        platform::read_device(peer_, &got[0], count, &n);
        got.resize(n);
        return got;
    }

    int port_ = 0;
    int peer_port_ = 0;
    HANDLE lock_ = nullptr;
    platform::Handle peer_ = platform::kInvalidHandle;
};

TEST_F(Win32Line, InsOpenerLeavesTheLineAt38400EightNoneWithoutXonXoff) {
    ConsoleCapture console;
    open_ins_port(port_);
    EXPECT_EQ(console.take(),
              "INS Connected to Serial\nINS Status Received\nINS Serial Parameters Set\n"
              "INS Timeouts Set\n");
    // Asks the port itself for its state, so the check does not rest on the messages the opener
    // printed.
    platform::Dcb dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(platform::get_comm_state(ins_port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 38400u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, platform::kNoParity);
    EXPECT_EQ(dcb.fOutX + dcb.fInX, 0u);

    // XON, XOFF, NUL and CR LF pass untouched both ways.
    const std::string binary("\x11\x13\x00\xff\r\n", 6);
    peer_send(binary);
    char in[6];
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::read_device(ins_port, in, 6, &n));
    // Built with the count, because the NUL at index 2 would otherwise end the string after two
    // bytes.
    EXPECT_EQ(std::string(in, n), binary);
    ASSERT_TRUE(platform::write_device(ins_port, binary.data(), 6, &n));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(peer_receive(6), binary);
}

TEST_F(Win32Line, ReadsEndAsTheTimeoutsSay) {
    ConsoleCapture console;
    open_ins_port(port_);
    struct Case {
        const char* what;
        std::string sent;  // before the read; "later" bytes follow after 100 ms
        std::string later;
        std::uint32_t size;
        long long min_ms, max_ms;
    };
    // The limits leave room for timer steps and a loaded machine. In the last case 4700 ms also
    // stays below the 24 * 200 = 4800 ms that the whole read would be allowed at the first case's
    // 200 ms a byte, so only the pause after the last byte can end it in time.
    const Case cases[] = {
        {"one byte from a silent peer: nothing after 200 ms", "", "", 1, 190, 1500},
        {"a whole packet in two parts: at once", "0123456789", "abcdefghijklmn", 24, 0, 1500},
        {"a packet cut short: 3000 ms after the last byte", "0123456789", "", 24, 2900, 4700},
    };
    for (const Case& c : cases) {
        peer_send(c.sent);
        // Writes the second part while this thread waits in the read. It holds references to the
        // loop's variables, so it must be joined before the round ends.
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::uint32_t sent = 0;
            platform::write_device(peer_, c.later.data(), c.later.size(), &sent);
        });
        std::string in(c.size, '\0');
        std::uint32_t n = 99;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(platform::read_device(ins_port, &in[0], c.size, &n)) << c.what;
        const long long ms = elapsed_ms(start);
        later.join();
        // Cut to the count reported: in the silent case n goes from 99 to 0 and the string becomes
        // empty, equal to the two empty parts.
        in.resize(n);
        EXPECT_EQ(in, c.sent + c.later) << c.what;
        EXPECT_GE(ms, c.min_ms) << c.what;
        EXPECT_LT(ms, c.max_ms) << c.what;
    }
}

TEST_F(Win32Line, BytesWaitingAreCountedUntilTheyAreRead) {
    ConsoleCapture console;
    open_ins_port(port_);
    std::uint32_t count = 99;
    ASSERT_TRUE(platform::input_waiting(ins_port, &count));
    EXPECT_EQ(count, 0u);
    peer_send("$GPGGA");
    // The count tells what has arrived at that moment, so the bytes get time to cross the line
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(platform::input_waiting(ins_port, &count));
    EXPECT_EQ(count, 6u);
    char in[4];
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::read_device(ins_port, in, 4, &n));
    ASSERT_TRUE(platform::input_waiting(ins_port, &count));
    // Of the 6 bytes 4 were read, so 2 are left; asking for the count must not use any up.
    EXPECT_EQ(count, 2u);
}

TEST_F(Win32Line, GpsOpenerDiscardsWhatWaitedOnTheLine) {
    peer_send("stale bytes");
    // Lets the bytes reach the near end before the opener runs, so that there is something for it
    // to discard.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ConsoleCapture console;
    open_gps_port(port_);
    EXPECT_EQ(console.take(),
              "Gps Connected to Serial\nGps Status Received\nSerial Parameters Set\n"
              "Gps Timeouts Set\nGPS initialisation time : 0 sec\n");
    peer_send("$");
    char in[1];
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::read_device(gps_port, in, 1, &n));
    // Had any old byte survived, this one-byte read would return the "s" of "stale bytes" in place
    // of the "$".
    EXPECT_EQ(std::string(in, n), "$");
}
