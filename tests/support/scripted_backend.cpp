/*
 * Calls that open, set up, purge, read or write a device first pass through failing(), which
 * counts them and may fail them as scripted. Those that get through are answered from the public
 * fields when script_device is set, and by the native Backend otherwise. The clock calls follow
 * fixed_clock alone, so device and time can be scripted independently.
 */
#include "support/scripted_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

ScriptedBackend::ScriptedBackend() {
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    platform::use_backend(this);
}

ScriptedBackend::~ScriptedBackend() {
    platform::use_backend(nullptr);
}

void ScriptedBackend::fail(Call call, std::uint32_t error, int times) {
    // A second script for the same call replaces the first, and times of 0 cancels it.
    failures_[call] = Failure{error, times};
}

int ScriptedBackend::count(Call call) const {
    const auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
}

// Counts the call even if it is about to fail, and clears the error left by the one before. After
// fail(Call::read, 5, 2), two reads return true here with error_ at 5 while times drops from 2 to
// 0, and the third returns false. A negative times is not counted down, so it goes on failing.
bool ScriptedBackend::failing(Call call) {
    ++counts_[call];
    error_ = 0;
    const auto it = failures_.find(call);
    if (it == failures_.end() || it->second.times == 0) return false;
    if (it->second.times > 0) --it->second.times;
    error_ = it->second.error;
    return true;
}

platform::Handle ScriptedBackend::open_device(const char* path) {
    if (failing(Call::open)) return platform::kInvalidHandle;
    if (!script_device) return Backend::open_device(path);
    error_ = 0;
    return kHandle;
}

bool ScriptedBackend::close_device(platform::Handle h) {
    return script_device ? h == kHandle : Backend::close_device(h);
}

bool ScriptedBackend::get_comm_state(platform::Handle h, platform::Dcb* d) {
    if (failing(Call::get_state)) return false;
    if (!script_device) return Backend::get_comm_state(h, d);
    // The length field belongs to the caller, so it is kept across the copy of everything else.
    const std::uint32_t length = d->DCBlength;
    *d = dcb;
    d->DCBlength = length;
    return true;
}

bool ScriptedBackend::set_comm_state(platform::Handle h, const platform::Dcb* d) {
    if (failing(Call::set_state)) return false;
    if (!script_device) return Backend::set_comm_state(h, d);
    dcb = *d;
    return true;
}

bool ScriptedBackend::set_comm_timeouts(platform::Handle h, const platform::CommTimeouts* t) {
    if (failing(Call::set_timeouts)) return false;
    if (!script_device) return Backend::set_comm_timeouts(h, t);
    timeouts = *t;
    return true;
}

bool ScriptedBackend::purge_comm(platform::Handle h, std::uint32_t flags) {
    if (failing(Call::purge)) return false;
    if (!script_device) return Backend::purge_comm(h, flags);
    // The flags of successive purges add up, so a test sees what was asked for at any point in the
    // run.
    purge_flags |= flags;
    if (flags & platform::kPurgeRxClear) input.clear();
    return true;
}

bool ScriptedBackend::input_waiting(platform::Handle h, std::uint32_t* count) {
    if (!script_device || !script_waiting) return Backend::input_waiting(h, count);
    *count = static_cast<std::uint32_t>(input.size());
    return true;
}

bool ScriptedBackend::read_device(platform::Handle h, void* buffer, std::uint32_t size,
                                  std::uint32_t* transferred) {
    *transferred = 0;
    // The count here is of earlier reads, as failing() adds this one below: a budget of 3 aborts
    // on the fourth. Native reads and reads scripted to fail use up the budget too.
    if (count(Call::read) >= read_budget) {
        std::fprintf(stderr,
                     "scripted device: %d reads and still reading: the code under test loops\n",
                     read_budget);
        std::abort();
    }
    if (failing(Call::read)) return false;
    if (!script_device) return Backend::read_device(h, buffer, size, transferred);
    // The smallest of the caller's size, the queued bytes and the front limit decides: size 24
    // with 10 bytes queued and a limit of 4 delivers 4 and leaves 6. Each read that gets this far
    // uses up one limit, even with no input queued.
    std::uint32_t n = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(input.size()));
    if (!read_limits.empty()) {
        n = std::min(n, read_limits.front());
        read_limits.pop_front();
    }
    std::memcpy(buffer, input.data(), n);
    input.erase(0, n);
    *transferred = n;
    return true;
}

bool ScriptedBackend::write_device(platform::Handle h, const void* buffer, std::uint32_t size,
                                   std::uint32_t* transferred) {
    *transferred = 0;
    if (failing(Call::write)) return false;
    if (!script_device) return Backend::write_device(h, buffer, size, transferred);
    const std::string bytes(static_cast<const char*>(buffer), size);
    written += bytes;
    *transferred = size;
    // Comes last, so the callback finds these bytes already in `written`, and a reply it adds to
    // `input` is there for the next read.
    if (on_write) on_write(bytes);
    return true;
}

std::uint32_t ScriptedBackend::last_error() {
    // With a scripted device the native error is not consulted, even when error_ is 0.
    if (error_ || script_device) return error_;
    return Backend::last_error();
}

void ScriptedBackend::system_time(platform::SystemTime* t) {
    if (fixed_clock) {
        *t = now;
    } else {
        Backend::system_time(t);
    }
}

std::uint32_t ScriptedBackend::tick_count() {
    return fixed_clock ? ticks : Backend::tick_count();
}

void ScriptedBackend::sleep_ms(std::uint32_t ms) {
    slept_ms += ms;
    if (fixed_clock) {
        // The sum wraps as a 32-bit tick count does: 32 ms slept at 0xFFFFFFF0 gives 0x10. `now`
        // does not move with it.
        ticks += ms;
    } else {
        Backend::sleep_ms(ms);
    }
}

}  // namespace testing_support
