// Backend selection and the stop flag, common to every backend.
#include "platform/platform.h"

#include <csignal>
#include <cstdio>

namespace platform {

namespace {
Backend* current_backend = nullptr;
volatile std::sig_atomic_t stop_flag = 0;
std::uint64_t received = 0;
bool dropped_console = false;
}  // namespace

void use_backend(Backend* b) {
    current_backend = b;
}

Backend& backend() {
    return current_backend ? *current_backend : native_backend();
}

Backend& native_backend() {
    static Backend native;
    return native;
}

std::uint64_t bytes_received() {
    return received;
}

void count_received(std::uint32_t bytes) {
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
