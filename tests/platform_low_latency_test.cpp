// The POSIX opener asks a serial port for low latency, so that a USB
// adapter hands on a short reply at once instead of after its latency
// timer. A pseudo-terminal has no such setting, so this program stands in
// for the driver: it takes the port's ioctl calls itself (the opener's calls
// resolve to the definition below) and answers the serial ones as a driver
// that has the setting, or one that refuses it, would.
#include <asm/ioctls.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <termios.h>  // (a POSIX-only program: none in the Windows build)

#include <cerrno>
#include <cstdarg>

#include "platform/platform.h"
#include "support/pty.h"

namespace {

// What the stand-in driver does with the serial settings.
enum class Driver { has_setting, refuses_setting, no_serial_settings };

struct SerialCalls {
    Driver driver = Driver::no_serial_settings;
    int flags_read = 0;  // the flags TIOCGSERIAL gives
    int gets = 0;
    int sets = 0;
    int flags_set = -1;  // those TIOCSSERIAL was given
};
SerialCalls calls;

using IoctlFunction = int (*)(int, unsigned long, ...);

int real_ioctl(int fd, unsigned long request, void* argument) {
    static const auto next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    if (request != TIOCGSERIAL && request != TIOCSSERIAL) return real_ioctl(fd, request, argument);
    if (calls.driver == Driver::no_serial_settings) {
        errno = ENOTTY;
        return -1;
    }
    auto* serial = static_cast<serial_struct*>(argument);
    if (request == TIOCGSERIAL) {
        ++calls.gets;
        *serial = serial_struct{};
        serial->flags = calls.flags_read;
        return 0;
    }
    ++calls.sets;
    calls.flags_set = serial->flags;
    if (calls.driver == Driver::refuses_setting) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

namespace {

// Opens a pseudo-terminal as COM 42 with the driver given, and reads it back.
bool opens_and_reads(Driver driver, int flags_read) {
    calls = SerialCalls{};
    calls.driver = driver;
    calls.flags_read = flags_read;
    testing_support::Pty pty;
    pty.map_as_com(42);
    const platform::Handle h = platform::open_device("\\\\.\\COM42");
    if (h == platform::kInvalidHandle) return false;
    const platform::CommTimeouts t{0, 0, 500, 0, 0};
    platform::set_comm_timeouts(h, &t);
    pty.send("ok");
    char text[2] = {};
    std::uint32_t n = 0;
    const bool read = platform::read_device(h, text, 2, &n) && n == 2 && text[0] == 'o';
    platform::close_device(h);
    return read;
}

TEST(PortLowLatency, AskedForWithTheDriversOtherFlagsKept) {
    SKIP_WITHOUT_PTY();
    const int others = ASYNC_SKIP_TEST | ASYNC_SPD_HI;
    ASSERT_TRUE(opens_and_reads(Driver::has_setting, others));
    EXPECT_EQ(calls.gets, 1);
    EXPECT_EQ(calls.sets, 1);
    EXPECT_EQ(calls.flags_set, others | ASYNC_LOW_LATENCY);
}

// A port already at low latency is left alone; one whose driver refuses it,
// or has no serial settings at all (a pseudo-terminal, a Bluetooth link),
// opens and reads as before.
TEST(PortLowLatency, DriversWithoutItOpenAsBefore) {
    SKIP_WITHOUT_PTY();
    ASSERT_TRUE(opens_and_reads(Driver::has_setting, ASYNC_LOW_LATENCY));
    EXPECT_EQ(calls.sets, 0);
    ASSERT_TRUE(opens_and_reads(Driver::refuses_setting, 0));
    EXPECT_EQ(calls.sets, 1);
    ASSERT_TRUE(opens_and_reads(Driver::no_serial_settings, 0));
    EXPECT_EQ(calls.gets, 0);
}

}  // namespace
