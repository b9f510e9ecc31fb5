// A platform backend in simulated time: the program under test opens the
// simulated instruments' lines (sim_line.h) by their COM numbers and keeps
// its time by their clock. Reads honour the time-outs the program set, as
// the native backends do; sleeps, the tick count and the system time follow
// the simulated clock (the tick count is 0 and the system time the clock's
// UTC at its zero), and nothing waits in real time. The console is not
// read: the readers give kEndOfInput.
//
// The program's thread takes part in the clock (SimClock::join) while it
// runs; the backend is that thread's alone.
#pragma once

#include <cstdint>
#include <map>

#include "platform/platform.h"
#include "sim_line.h"

namespace sim {

class SimTimeBackend : public platform::Backend {
public:
    // Installs itself as the backend; the destructor restores the native one.
    explicit SimTimeBackend(SimClock& clock);
    ~SimTimeBackend() override;
    SimTimeBackend(const SimTimeBackend&) = delete;
    SimTimeBackend& operator=(const SimTimeBackend&) = delete;

    // "\\.\COMn" (or "COMn") opens `line`; it must be on this clock.
    void connect(int com, SimLine& line);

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
    std::uint32_t last_error() override { return error_; }

    void system_time(platform::SystemTime* now) override;
    std::uint32_t tick_count() override;
    void sleep_ms(std::uint32_t ms) override;

    int read_char() override { return platform::kEndOfInput; }
    int read_key_echo() override { return platform::kEndOfInput; }

private:
    struct Port {
        SimLine* line = nullptr;
        bool open = false;
        platform::Dcb dcb{};
        platform::CommTimeouts timeouts{};
    };
    // The open port of a handle, or nullptr (the error set).
    Port* port_of(platform::Handle h);
    bool fail(std::uint32_t error);

    SimClock& clock_;
    std::map<int, Port> ports_;  // by COM number
    std::uint32_t error_ = platform::kErrorSuccess;
};

}  // namespace sim
