// Backend selection and the stop flag, common to every backend.
#include "platform/platform.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {
Backend* current_backend = nullptr;
// Written by request_stop, which the POSIX signal handler calls, so it needs a type that a handler
// may store to. Nothing here clears it: once set, a stop lasts until the process ends.
volatile std::sig_atomic_t stop_flag = 0;
std::uint64_t received = 0;
bool dropped_console = false;
}  // namespace

void use_backend(Backend* b) {
    // Only the pointer is kept, so the backend must outlive its use here.
    current_backend = b;
}

Backend& backend() {
    return current_backend ? *current_backend : native_backend();
}

Backend& native_backend() {
    static Backend native;
    return native;
}

int com_port_number(const char* name) {
    const char* text = name;
    bool com_name = false;
    if (std::strncmp(text, "\\\\.\\", 4) == 0) text += 4, com_name = true;
    if ((text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
        (text[2] == 'M' || text[2] == 'm')) {
        text += 3, com_name = true;
    }
    // strtol would accept a sign or leading blanks, so a digit is required first: "COM-3" gives
    // -1, "/dev/ttyS0" gives 0.
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return com_name ? -1 : 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Trailing text fails too: "COM8" gives 8, "COM8x" and "COM0" give -1. An overflowing number
    // saturates in strtol and fails the range check.
    return *end == '\0' && n >= 1 && n <= kMaxComPort ? static_cast<int>(n) : -1;
}

SystemTime utc_system_time(std::int64_t unix_ms) {
    const auto seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    SystemTime t{};
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    t.wYear = static_cast<std::uint16_t>(utc.tm_year + 1900);
    t.wMonth = static_cast<std::uint16_t>(utc.tm_mon + 1);
    t.wDayOfWeek = static_cast<std::uint16_t>(utc.tm_wday);
    t.wDay = static_cast<std::uint16_t>(utc.tm_mday);
    t.wHour = static_cast<std::uint16_t>(utc.tm_hour);
    t.wMinute = static_cast<std::uint16_t>(utc.tm_min);
    t.wSecond = static_cast<std::uint16_t>(utc.tm_sec);
    t.wMilliseconds = static_cast<std::uint16_t>(unix_ms % 1000);
    return t;
}

std::uint64_t bytes_received() {
    return received;
}

void count_received(std::uint32_t bytes) {
    // read_device adds its count even when the read fails, so bytes that came before an error are
    // included.
    received += bytes;
}

bool stop_requested() {
    return stop_flag != 0;
}

void request_stop() {
    stop_flag = 1;
}

void flush_console() {
    std::fflush(stdout);
}

void set_console_dropped(bool dropped) {
    dropped_console = dropped;
}

bool console_dropped() {
    return dropped_console;
}

}  // namespace platform
