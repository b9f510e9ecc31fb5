// The POSIX backend against real pseudo-terminals: COM mapping, exclusive
// open, raw mode, and the read and write time-outs of a Windows port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/console.h"
#include "support/program_run.h"
#include "support/pty.h"

using testing_support::Pty;

namespace {

platform::CommTimeouts port_timeouts() {
    return platform::CommTimeouts{3000, 200, 0, 200, 3000};
}

struct OpenPort {
    Pty pty;
    platform::Handle h;
    explicit OpenPort(platform::CommTimeouts t = port_timeouts()) {
        pty.map_as_com(42);
        h = platform::open_device("\\\\.\\COM42");
        platform::set_comm_timeouts(h, &t);
    }
    ~OpenPort() { platform::close_device(h); }
};

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

}  // namespace

TEST(DevicePath, ComPortsMapToTheEnvironmentOrToTtyS) {
    char out[64];
    setenv("COM8", "/dev/ttyUSB0", 1);
    EXPECT_STREQ(platform::resolve_device_path("\\\\.\\COM8", out, sizeof out), "/dev/ttyUSB0");
    unsetenv("COM8");
    EXPECT_STREQ(platform::resolve_device_path("\\\\.\\COM8", out, sizeof out), "/dev/ttyS7");
    unsetenv("COM12");
    EXPECT_STREQ(platform::resolve_device_path("\\\\.\\COM12", out, sizeof out), "/dev/ttyS11");
    EXPECT_STREQ(platform::resolve_device_path("/dev/pts/3", out, sizeof out), "/dev/pts/3");
    // No port number: no ttyS device is made up for it.
    for (const char* path : {"\\\\.\\COM0", "\\\\.\\COMx", "\\\\.\\COM-1", "\\\\.\\COM 3"}) {
        EXPECT_STREQ(platform::resolve_device_path(path, out, sizeof out), path);
    }
}

// A path that does not fit is refused, never cut to one that may name
// another device.
TEST(DevicePath, OneThatDoesNotFitIsRefusedNotCut) {
    char out[16];
    setenv("COM8", "/dev/ttyUSB0123456", 1);
    EXPECT_EQ(platform::resolve_device_path("\\\\.\\COM8", out, sizeof out), nullptr);
    EXPECT_EQ(platform::resolve_device_path("/dev/ttyUSB0123456", out, sizeof out), nullptr);
    EXPECT_EQ(platform::resolve_device_path("\\\\.\\COM123456789012345", out, sizeof out), nullptr);
    unsetenv("COM8");
    EXPECT_EQ(platform::resolve_device_path("/dev/ttyUSB01234", out, sizeof out), nullptr);
    EXPECT_STREQ(platform::resolve_device_path("/dev/ttyUSB0123", out, sizeof out),
                 "/dev/ttyUSB0123");
}

// A long path whose first 255 characters name a terminal that exists (here
// a pseudo-terminal's, padded with "./"), and a path longer than the system
// takes: neither opens anything, and the second is said to be too long.
TEST(Open, ALongDevicePathIsOpenedWholeOrRefused) {
    Pty pty;
    const std::string slave = pty.slave_path();
    const std::size_t slash = slave.rfind('/');
    std::string padded = slave.substr(0, slash + 1);
    while (padded.size() + (slave.size() - slash - 1) < 255) padded += "./";
    padded.resize(255 - (slave.size() - slash - 1));
    if (padded.back() == '.') padded.back() = '/';
    padded += slave.substr(slash + 1);
    ASSERT_EQ(padded.size(), 255u);
    const std::string long_path = padded + "-THIS-DEVICE-DOES-NOT-EXIST";
    setenv("COM77", long_path.c_str(), 1);
    EXPECT_EQ(platform::open_device("\\\\.\\COM77"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorFileNotFound);
    EXPECT_EQ(platform::open_device(long_path.c_str()), platform::kInvalidHandle);

    const std::string too_long = slave + std::string(5000, '/');
    setenv("COM77", too_long.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::open_device("\\\\.\\COM77"), platform::kInvalidHandle);
    EXPECT_EQ(platform::open_device(too_long.c_str()), platform::kInvalidHandle);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing_support::count_of(said, "the device path is longer than the system allows"),
              2u)
        << said;
    unsetenv("COM77");
}

TEST(Open, MissingDeviceIsFileNotFoundAndLaterCallsSeeAnInvalidHandle) {
    setenv("COM77", "/dev/does-not-exist", 1);
    EXPECT_EQ(platform::open_device("\\\\.\\COM77"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorFileNotFound);
    platform::Dcb dcb{};
    EXPECT_FALSE(platform::get_comm_state(platform::kInvalidHandle, &dcb));
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidHandle);
    std::uint32_t n = 7;
    char byte;
    EXPECT_FALSE(platform::read_device(0, &byte, 1, &n));  // never opened: not stdin
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidHandle);
}

TEST(Open, IsExclusive) {
    OpenPort port;
    ASSERT_NE(port.h, platform::kInvalidHandle);
    EXPECT_EQ(platform::open_device("\\\\.\\COM42"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
}

// The exclusive mode goes with the port: once it is closed, another
// program may open the line, a user's as well as root's (which the mode
// never kept out). The user's open runs in a child that gives up root.
TEST(Open, ClosingReleasesTheLineForOtherPrograms) {
    Pty pty;
    pty.map_as_com(42);
    const platform::Handle h = platform::open_device("\\\\.\\COM42");
    ASSERT_NE(h, platform::kInvalidHandle);
    platform::close_device(h);

    const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(fd);

    if (geteuid() != 0) return;
    ASSERT_EQ(chmod(pty.slave_path().c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        const bool user = setgid(65534) == 0 && setuid(65534) == 0;
        const int user_fd = user ? ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY) : -1;
        _exit(!user ? 2 : user_fd < 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a user's open of the closed line failed (status " << status << ")";
}

TEST(Open, MakesTheLineRawAndReportsWhatItHad) {
    OpenPort port;
    termios t;
    const int fd = open(port.pty.slave_path().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);

    // CR, LF, XON and XOFF pass untouched both ways.
    const std::string binary("\r\n\x11\x13\x03\x7f", 6);
    port.pty.send(binary);
    char in[6];
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::read_device(port.h, in, 6, &n));
    EXPECT_EQ(std::string(in, n), binary);
    ASSERT_TRUE(platform::write_device(port.h, binary.data(), 6, &n));
    EXPECT_EQ(port.pty.receive(6), binary);
}

TEST(CommState, RoundTripsSpeedStopBitsAndFlowControl) {
    // A pseudo-terminal keeps speed, stop bits and flow control but always
    // reads back 8 bits without parity, so those two are asked for only.
    OpenPort port;
    platform::Dcb dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(platform::get_comm_state(port.h, &dcb));
    EXPECT_EQ(dcb.DCBlength, 28u);
    dcb.BaudRate = 38400;
    dcb.ByteSize = 7;
    dcb.Parity = platform::kEvenParity;
    dcb.StopBits = platform::kTwoStopBits;
    dcb.fOutX = 1;
    ASSERT_TRUE(platform::set_comm_state(port.h, &dcb));
    platform::Dcb back{};
    ASSERT_TRUE(platform::get_comm_state(port.h, &back));
    EXPECT_EQ(back.BaudRate, 38400u);
    EXPECT_EQ(back.StopBits, platform::kTwoStopBits);
    EXPECT_EQ(back.fOutX, 1u);
    EXPECT_EQ(back.fInX, 0u);

    for (std::uint32_t rate : {4800u, 9600u, 38400u}) {
        dcb.BaudRate = rate;
        EXPECT_TRUE(platform::set_comm_state(port.h, &dcb)) << rate;
    }
    dcb.BaudRate = 12345;
    EXPECT_FALSE(platform::set_comm_state(port.h, &dcb));
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidParameter);
}

TEST(ReadTimeouts, OneByteFromASilentPeerIsSuccessWithNothingAfter200ms) {
    OpenPort port;
    char byte;
    std::uint32_t n = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::read_device(port.h, &byte, 1, &n));
    const long long ms = elapsed_ms(start);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 1000);
}

TEST(ReadTimeouts, FullPacketReturnsAsSoonAsItIsThere) {
    OpenPort port;
    const std::string packet(24, '\x5a');
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port.pty.send(packet.substr(0, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port.pty.send(packet.substr(10));
    });
    char in[24];
    std::uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::read_device(port.h, in, 24, &n));
    const long long ms = elapsed_ms(start);
    peer.join();
    EXPECT_EQ(std::string(in, n), packet);
    EXPECT_LT(ms, 1000);
}

TEST(ReadTimeouts, IntervalTimeoutEndsAPartialRead) {
    // 24 bytes are allowed 4800 ms in all; a peer that stops after 10 bytes
    // ends the read 3000 ms after the last of them.
    OpenPort port;
    char in[24];
    std::uint32_t n = 0;
    port.pty.send("0123456789");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::read_device(port.h, in, 24, &n));
    const long long ms = elapsed_ms(start);
    EXPECT_EQ(std::string(in, n), "0123456789");
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 4500);
}

TEST(ReadTimeouts, TotalTimeoutBoundsATricklingPeer) {
    // One byte every 100 ms never trips an interval time-out; the total of
    // 50 ms * 20 bytes ends the read after 1000 ms with the bytes that came.
    OpenPort port(platform::CommTimeouts{3000, 50, 0, 200, 3000});
    std::thread peer([&] {
        for (int k = 0; k < 15; ++k) {
            port.pty.send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    char in[20];
    std::uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::read_device(port.h, in, 20, &n));
    const long long ms = elapsed_ms(start);
    peer.join();
    // Ended by the total time-out: before the peer's last bytes, after about
    // 1000 ms (the bounds leave room for a loaded machine).
    EXPECT_GE(n, 1u);
    EXPECT_LT(n, 15u);
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 2500);
}

TEST(Hangup, ReadsAndWritesFailOnceThePeerIsGone) {
    OpenPort port;
    port.pty.hang_up();
    char in[24];
    std::uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::read_device(port.h, in, 24, &n));
    EXPECT_EQ(platform::last_error(), platform::kErrorGenFailure);
    EXPECT_FALSE(platform::write_device(port.h, "P", 2, &n));
    EXPECT_LT(elapsed_ms(start), 500);  // at once, not after the time-outs
}

TEST(Purge, DiscardsWhatWaitsToBeRead) {
    OpenPort port;
    port.pty.send("stale bytes");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(platform::purge_comm(port.h, platform::kPurgeRxClear | platform::kPurgeTxClear));
    port.pty.send("F");
    char in[1];
    std::uint32_t n = 0;
    EXPECT_TRUE(platform::read_device(port.h, in, 1, &n));
    EXPECT_EQ(std::string(in, n), "F");
}

TEST(Clock, TickCountAndUtcClockAdvance) {
    const std::uint32_t t0 = platform::tick_count();
    platform::sleep_ms(20);
    EXPECT_GE(static_cast<std::uint32_t>(platform::tick_count() - t0), 19u);
    platform::SystemTime now{};
    platform::system_time(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_LT(now.wHour, 24);
    EXPECT_LT(now.wMilliseconds, 1000);
    platform::sleep_ms(0);  // yields, returns
}

TEST(Console, ReadersReportEndOfInputAtOnce) {
    testing_support::ConsoleInput input("k");
    EXPECT_EQ(platform::read_key_echo(), 'k');
    EXPECT_EQ(platform::read_char(), platform::kEndOfInput);
    EXPECT_EQ(platform::read_key_echo(), platform::kEndOfInput);
}
