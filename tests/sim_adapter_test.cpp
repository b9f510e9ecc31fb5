// The simulated USB serial adapter between an instrument's line and the
// program: bytes wait in it until 62 wait or its latency timer runs out,
// on the simulated clock and on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ins_unit.h"
#include "line.h"
#include "motion.h"
#include "platform/platform.h"
#include "sim_clock.h"
#include "sim_line.h"
#include "sim_time_backend.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// How many bytes had reached the program by a time (us of the clock).
struct Arrival {
    long long us;
    std::size_t bytes;
};

// `size` bytes sent at `at_ms` on a line of `baud` behind an adapter with
// `latency_ms` (0: none), as the program's side sees them come.
std::vector<Arrival> arrivals(std::uint32_t baud, int latency_ms, int at_ms, std::size_t size) {
    sim::SimClock clock(1797811200);
    sim::SimLine line(clock, baud);
    line.set_adapter_latency(milliseconds(latency_ms));
    std::atomic<bool> stop{false};
    clock.join();  // the test's thread is the program's
    line.thread_starts();
    std::thread sender([&] {
        const std::string bytes(size, 'x');
        line.sleep_until(sim::Wire::Clock::time_point(milliseconds(at_ms)), stop);
        line.send(bytes.data(), bytes.size(), stop);
        char in[8];
        line.receive(in, sizeof in, 100);  // the instrument waits for a command
        line.thread_ended();
    });
    std::vector<Arrival> out;
    std::size_t total = 0;
    const auto end = milliseconds(at_ms + 100);
    while (total < size && clock.now() < end) {
        clock.wait_until(end, [&] { return line.waiting() > 0; });
        char buffer[128];
        total += clock.locked([&] { return line.take(buffer, sizeof buffer); });
        out.push_back({std::chrono::duration_cast<microseconds>(clock.now()).count(), total});
    }
    clock.leave();
    sender.join();
    return out;
}

// 38400 baud: 260 us a byte, 24 bytes in 6.25 ms; 115200: 62 bytes in 5.38 ms.
TEST(SimAdapter, HoldsBytesUntilItsPacketFillsOrItsTimerRunsOut) {
    struct Case {
        const char* name;
        std::uint32_t baud;
        int latency_ms, at_ms;
        std::size_t size;
        std::vector<Arrival> expected;
    } cases[] = {
        {"no adapter: the UART's slices", 38400, 0, 0, 24, {{3645, 14}, {6249, 24}}},
        {"a reply waits out the 16 ms timer", 38400, 16, 0, 24, {{16000, 24}}},
        {"the timer runs from its last expiry", 38400, 16, 20, 24, {{32000, 24}}},
        {"at 1 ms, what came by each millisecond",
         38400,
         1,
         0,
         24,
         {{1000, 3}, {2000, 7}, {3000, 11}, {4000, 15}, {5000, 19}, {6000, 23}, {7000, 24}}},
        {"a full packet goes at once and restarts the timer",
         115200,
         16,
         0,
         100,
         {{5381, 62}, {21381, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Arrival> got = arrivals(c.baud, c.latency_ms, c.at_ms, c.size);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].us, c.expected[k].us, 1) << k;
            EXPECT_EQ(got[k].bytes, c.expected[k].bytes) << k;
        }
    }
}

// The simulated unit polled back to back ('P' 'G', a 24-byte reply, 7.3 ms
// on the line) for two seconds of the simulated clock, through the
// platform's calls as a program makes them: the packets a second an
// adapter leaves, as one measures them on real adapters (129, 62 and 121 a
// second with the timer at none, 16 and 1 ms, less the PC's own time).
TEST(SimAdapter, PollsASecondAsOnARealAdapter) {
    struct Case {
        int latency_ms;
        int polls;
    } cases[] = {{0, 274}, {16, 125}, {1, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency_ms);
        sim::SimClock clock(1797811200);
        const sim::Motion motion;
        sim::InstrumentConfig config;
        config.extra["adapter-latency"] = std::to_string(c.latency_ms);
        config.make_wire = [&clock](std::uint32_t baud) {
            return std::make_unique<sim::SimLine>(clock, baud);
        };
        sim::InsUnit unit(config, motion);
        sim::SimTimeBackend backend(clock);
        backend.connect(8, static_cast<sim::SimLine&>(unit.line()));
        clock.join();
        unit.start();
        const platform::Handle h = platform::open_device("\\\\.\\COM8");
        const platform::CommTimeouts t{0, 0, 100, 0, 0};
        platform::set_comm_timeouts(h, &t);
        int polls = 0;
        while (platform::tick_count() < 2000) {
            std::uint32_t n = 0;
            platform::write_device(h, "P\0G\0", 4, &n);
            char packet[24];
            ASSERT_TRUE(platform::read_device(h, packet, sizeof packet, &n));
            ASSERT_EQ(n, 24u);
            ++polls;
        }
        platform::close_device(h);
        clock.leave();
        unit.stop();
        EXPECT_NEAR(polls, c.polls, 2);
    }
}

// On a pseudo-terminal: the reply comes in one piece, once the timer ran
// out, and not in the UART's slices as it goes out.
TEST(SimAdapter, OnAPseudoTerminalAReplyComesWholeAfterTheTimer) {
    sim::Line line(38400);
    ASSERT_TRUE(line.ok());
    line.set_adapter_latency(milliseconds(16));
    const int program = ::open(line.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(program, 0);
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread unit([&] {
        const std::string reply(24, 'r');
        line.send(reply.data(), reply.size(), stop);
        char in[8];
        line.receive(in, sizeof in, 100);
    });
    pollfd p{program, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    const auto first = std::chrono::steady_clock::now() - start;
    char in[64];
    const ssize_t n = ::read(program, in, sizeof in);
    unit.join();
    ::close(program);
    EXPECT_EQ(n, 24);
    EXPECT_GE(first, milliseconds(15));
}

}  // namespace
