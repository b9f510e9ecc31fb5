/*
 * Answers the platform calls of the program under test from simulated lines and a simulated clock.
 * connect has to register a COM number before open_device can find it; the handle given out then
 * leads the other device calls back to the same Port through port_of. Bytes are moved and line
 * states checked under the clock's lock, because the instruments work on the same lines. Each
 * device call leaves its outcome in error_, where last_error finds it.
 */
#include "sim_time_backend.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

// Handles are the COM number above a base, never 0 or kInvalidHandle.
constexpr platform::Handle kHandleBase = 0x300;

using std::chrono::milliseconds;

}  // namespace

SimTimeBackend::SimTimeBackend(SimClock& clock) : clock_(clock) {
    platform::use_backend(this);
}

SimTimeBackend::~SimTimeBackend() {
    platform::use_backend(nullptr);
}

// Gives the port a plausible state, 8 data bits at the line's own rate, for a program that reads
// the settings before it writes them. Connecting a number again replaces the line but leaves the
// open flag and the time-outs as they were.
void SimTimeBackend::connect(int com, SimLine& line) {
    Port& p = ports_[com];
    p.line = &line;
    p.dcb.DCBlength = sizeof p.dcb;
    p.dcb.BaudRate = line.baud();
    p.dcb.ByteSize = 8;
    p.dcb.fBinary = 1;
}

bool SimTimeBackend::fail(std::uint32_t error) {
    error_ = error;
    return false;
}

// Undoes the sum made in open_device: handle 0x303 less 0x300 is COM3. A port that was closed
// stays in the map, so the open flag is what makes its old handle invalid.
SimTimeBackend::Port* SimTimeBackend::port_of(platform::Handle h) {
    const auto it = ports_.find(static_cast<int>(h - kHandleBase));
    if (it == ports_.end() || !it->second.open) {
        error_ = platform::kErrorInvalidHandle;
        return nullptr;
    }
    return &it->second;
}

platform::Handle SimTimeBackend::open_device(const char* path) {
    const auto it = ports_.find(platform::com_port_number(path));
    if (it == ports_.end() || !it->second.line->ok()) {
        error_ = platform::kErrorFileNotFound;
        return platform::kInvalidHandle;
    }
    if (it->second.open) {
        error_ = platform::kErrorAccessDenied;  // opened exclusively
        return platform::kInvalidHandle;
    }
    it->second.open = true;
    // Time-outs start afresh with each opening, while the DCB keeps what was last set, even across
    // a close.
    it->second.timeouts = {};
    error_ = platform::kErrorSuccess;
    return kHandleBase + it->first;
}

bool SimTimeBackend::close_device(platform::Handle h) {
    Port* p = port_of(h);
    if (!p) return false;
    p->open = false;
    error_ = platform::kErrorSuccess;
    return true;
}

bool SimTimeBackend::get_comm_state(platform::Handle h, platform::Dcb* dcb) {
    Port* p = port_of(h);
    if (!p) return false;
    *dcb = p->dcb;
    error_ = platform::kErrorSuccess;
    return true;
}

bool SimTimeBackend::set_comm_state(platform::Handle h, const platform::Dcb* dcb) {
    Port* p = port_of(h);
    if (!p) return false;
    // Only kept for get_comm_state to return; the line is not told, so a new baud rate here does
    // not change its speed.
    p->dcb = *dcb;
    error_ = platform::kErrorSuccess;
    return true;
}

bool SimTimeBackend::set_comm_timeouts(platform::Handle h, const platform::CommTimeouts* t) {
    Port* p = port_of(h);
    if (!p) return false;
    p->timeouts = *t;
    error_ = platform::kErrorSuccess;
    return true;
}

bool SimTimeBackend::purge_comm(platform::Handle h, std::uint32_t flags) {
    Port* p = port_of(h);
    if (!p) return false;
    // Only the receive-clear flag has an effect; a call with other flags alone succeeds and leaves
    // the line as it is.
    if (flags & platform::kPurgeRxClear) clock_.locked([p] { p->line->purge(); });
    error_ = platform::kErrorSuccess;
    return true;
}

bool SimTimeBackend::input_waiting(platform::Handle h, std::uint32_t* count) {
    *count = 0;
    Port* p = port_of(h);
    if (!p) return false;
    SimLine& line = *p->line;
    // Both values come from one locked call, so they describe the same moment.
    const auto [gone, n] =
        clock_.locked([&line] { return std::pair(line.gone(), line.waiting()); });
    if (gone) return fail(platform::kErrorGenFailure);
    *count = static_cast<std::uint32_t>(n);
    error_ = platform::kErrorSuccess;
    return true;
}

// The rules of COMMTIMEOUTS, as the native backends keep them: a total
// time-out for the whole read and, after the first byte, one between bytes;
// with neither the read waits until it has its bytes.
bool SimTimeBackend::read_device(platform::Handle h, void* buffer, std::uint32_t size,
                                 std::uint32_t* transferred) {
    *transferred = 0;
    Port* p = port_of(h);
    if (!p) return false;
    SimLine& line = *p->line;
    const SimClock::Duration start = clock_.now();
    SimClock::Duration last_byte{0};
    auto* out = static_cast<unsigned char*>(buffer);
    while (*transferred < size && !platform::stop_requested()) {
        // Worked out anew on each pass, since the first byte brings in the time-out between bytes
        // and every later arrival moves it.
        const SimClock::Duration deadline =
            platform::read_deadline(p->timeouts, size, start, *transferred > 0, last_byte);
        // A time-out is not an error: the read succeeds with the bytes it has, possibly none.
        // kNever must be kept out of the comparison, as it stands for no deadline at all.
        if (deadline != SimClock::kNever && clock_.now() >= deadline) break;
        clock_.wait_until(deadline, [&line] { return line.gone() || line.waiting() > 0; });
        // A lost line counts only once nothing is left to take, so bytes that arrived before the
        // loss are still delivered. With 10 bytes asked for and 4 waiting on a lost line, one pass
        // takes the 4 and, if no time-out comes first, the next fails with *transferred at 4.
        const auto [gone, n] = clock_.locked([&] {
            const std::size_t got = line.take(out + *transferred, size - *transferred);
            return std::pair(line.gone() && got == 0, got);
        });
        if (gone) return fail(platform::kErrorGenFailure);
        if (n > 0) {
            *transferred += static_cast<std::uint32_t>(n);
            last_byte = clock_.now();
        }
    }
    error_ = platform::kErrorSuccess;
    return true;
}

// The line takes what the program writes at once, as a pseudo-terminal does;
// the instrument answers when it would have fully arrived.
bool SimTimeBackend::write_device(platform::Handle h, const void* buffer, std::uint32_t size,
                                  std::uint32_t* transferred) {
    *transferred = 0;
    Port* p = port_of(h);
    if (!p) return false;
    SimLine& line = *p->line;
    // The loss is checked under the same lock as the put; on a lost line the call fails and
    // *transferred stays 0.
    const bool gone = clock_.locked([&] {
        line.put(buffer, size);
        return line.gone();
    });
    if (gone) return fail(platform::kErrorGenFailure);
    *transferred = size;
    error_ = platform::kErrorSuccess;
    return true;
}

void SimTimeBackend::system_time(platform::SystemTime* now) {
    *now = platform::utc_system_time(clock_.utc_ms());
}

std::uint32_t SimTimeBackend::tick_count() {
    // The cast wraps the count to 0 after 2^32 ms, about 49.7 days of simulated time.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<milliseconds>(clock_.now()).count());
}

void SimTimeBackend::sleep_ms(std::uint32_t ms) {
    clock_.wait_until(clock_.now() + milliseconds(ms));
}

}  // namespace sim
