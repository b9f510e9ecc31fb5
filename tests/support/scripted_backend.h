// The test seam: a platform backend whose device, clock and failures a test
// scripts, for the cases a real line cannot show (a failing GetCommState, a
// clock at 16:59:59 UTC, a tick count about to wrap). Calls it does not
// script go to the native backend, so a test may, for instance, fix only the
// clock and still talk to a pseudo-terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/platform.h"

namespace testing_support {

enum class Call { open, get_state, set_state, set_timeouts, purge, read, write };

class ScriptedBackend : public platform::Backend {
public:
    // Installs itself as the backend; the destructor restores the native one.
    ScriptedBackend();
    ~ScriptedBackend() override;

    // A scripted device: opening any path gives kHandle. Reads take bytes
    // from `input` (an empty input is a read that timed out with 0 bytes);
    // every write is appended to `written` and then handed to on_write, which
    // may queue the device's reply into `input`.
    bool script_device = true;
    static constexpr platform::Handle kHandle = 0x4242;
    std::string input;
    std::string written;
    std::function<void(const std::string& bytes)> on_write;
    // Size of each read call, in order; a scripted read delivers at most
    // the front entry's count of bytes (used to show short and split reads).
    std::deque<std::uint32_t> read_limits;
    // A guard against code under test that loops on a scripted device for
    // ever (each pass logging and printing): after this many reads the test
    // process stops with a message instead of filling the disk.
    int read_budget = 200000;
    // When set, the bytes waiting on the scripted device are what `input`
    // holds (otherwise the native call answers, and fails on the handle).
    bool script_waiting = false;

    // Makes the next `times` calls of one kind fail with the given error code
    // (times < 0: every call).
    void fail(Call call, std::uint32_t error, int times = -1);
    int count(Call call) const;  // how many calls of that kind were made

    // Fixed clocks, when set; sleeps then advance the tick count instead of
    // waiting.
    bool fixed_clock = false;
    platform::SystemTime now{};
    std::uint32_t ticks = 0;
    std::uint32_t slept_ms = 0;

    platform::Handle open_device(const char* path) override;
    bool close_device(platform::Handle h) override;
    bool get_comm_state(platform::Handle h, platform::Dcb* dcb) override;
    bool set_comm_state(platform::Handle h, const platform::Dcb* dcb) override;
    bool set_comm_timeouts(platform::Handle h, const platform::CommTimeouts* t) override;
    bool purge_comm(platform::Handle h, std::uint32_t flags) override;
    bool input_waiting(platform::Handle h, std::uint32_t* count) override;
    bool read_device(platform::Handle h, void* buffer, std::uint32_t size,
                     std::uint32_t* transferred) override;
    bool write_device(platform::Handle h, const void* buffer, std::uint32_t size,
                      std::uint32_t* transferred) override;
    std::uint32_t last_error() override;
    void system_time(platform::SystemTime* t) override;
    std::uint32_t tick_count() override;
    void sleep_ms(std::uint32_t ms) override;

    platform::Dcb dcb{};  // what the scripted device reports and was last set to
    platform::CommTimeouts timeouts{};
    std::uint32_t purge_flags = 0;

private:
    bool failing(Call call);

    struct Failure {
        std::uint32_t error;
        int times;
    };
    std::map<Call, Failure> failures_;
    std::map<Call, int> counts_;
    std::uint32_t error_ = 0;
};

}  // namespace testing_support
