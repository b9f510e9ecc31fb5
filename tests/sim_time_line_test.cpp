// The simulated-time line and its backend: what a program reads of an
// instrument's bytes, and when by the simulated clock, under the time-outs
// it set; a line that is dropped; and the clock moving only while every
// thread waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "sim_clock.h"
#include "sim_line.h"
#include "sim_time_backend.h"

namespace {

using sim::SimTimeBackend;
using std::chrono::milliseconds;

constexpr int kCom = 8;
constexpr std::uint32_t kBaud = 38400;  // 0.26 ms a byte

// The instrument's side of one line in its own thread on the clock: after
// `at_ms` it sends `bytes`.
class Sender {
public:
    Sender(sim::SimLine& line, int at_ms, std::string bytes) : line_(line) {
        line.thread_starts();
        thread_ = std::thread([this, at_ms, bytes] {
            line_.sleep_until(sim::Wire::Clock::time_point(milliseconds(at_ms)), stop_);
            line_.send(bytes.data(), bytes.size(), stop_);
            line_.thread_ended();
        });
    }
    ~Sender() { thread_.join(); }

private:
    sim::SimLine& line_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SimTimeLine : public ::testing::Test {
protected:
    // The test's thread is the program's.
    SimTimeLine() {
        backend.connect(kCom, line);
        clock.join();
    }
    ~SimTimeLine() override { clock.leave(); }

    platform::Handle open(const platform::CommTimeouts& t) {
        const platform::Handle h = platform::open_device("\\\\.\\COM8");
        EXPECT_NE(h, platform::kInvalidHandle);
        EXPECT_TRUE(platform::set_comm_timeouts(h, &t));
        return h;
    }

    sim::SimClock clock{1797811200};  // 2026-12-21 00:00:00 UTC
    sim::SimLine line{clock, kBaud};
    SimTimeBackend backend{clock};
};

// A read of `size` bytes of an instrument that sends `sent` at `at_ms`
// (nothing when empty): what came, and when the read returned.
struct ReadCase {
    const char* name;
    platform::CommTimeouts timeouts;
    std::uint32_t size;
    int at_ms;
    std::string sent;
    std::uint32_t got;
    std::uint32_t done_ms;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SimTimeLineRead : public SimTimeLine, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SimTimeLineRead, TakesWhatCameWithinTheTimeOuts) {
    const ReadCase& c = GetParam();
    const platform::Handle h = open(c.timeouts);
    char buffer[64] = {};
    std::uint32_t got = 0;
    {
        Sender sender(line, c.at_ms, c.sent);
        EXPECT_TRUE(platform::read_device(h, buffer, c.size, &got));
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(platform::tick_count(), c.done_ms);
        platform::SystemTime now;
        platform::system_time(&now);
        EXPECT_EQ(now.wSecond * 1000 + now.wMilliseconds, c.done_ms);
        clock.leave();  // lets the sender finish
    }
    clock.join();
    EXPECT_EQ(std::string(buffer, got), c.sent.substr(0, got));
}

// 24 bytes take 6.25 ms, and come 14 at a time (the first 14 at 3.65 ms).
const std::string kPacket(24, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, SimTimeLineRead,
    ::testing::Values(
        ReadCase{"TotalTimeOutWithNothing", {0, 0, 50, 0, 0}, 24, 0, "", 0, 50},
        ReadCase{"PerByteTimeOutWithNothing", {0, 200, 0, 0, 0}, 24, 0, "", 0, 4800},
        ReadCase{"PacketAtTheLineRate", {0, 0, 50, 0, 0}, 24, 10, kPacket, 24, 16},
        ReadCase{"TotalTimeOutCutsThePacket", {0, 0, 14, 0, 0}, 24, 10, kPacket, 14, 14},
        ReadCase{"IntervalTimeOutAfterAShortOne", {20, 0, 0, 0, 0}, 24, 100, "ab", 2, 120},
        ReadCase{"NoTimeOutWaitsForItAll", {0, 0, 0, 0, 0}, 24, 3000, kPacket, 24, 3006}),
    [](const auto& info) { return std::string(info.param.name); });

// A dropped line: a read and a write fail as on a device that vanished, and
// it cannot be opened again; while open it cannot be opened twice.
TEST_F(SimTimeLine, ADroppedLineFailsAndCannotBeOpened) {
    const platform::Handle h = open({0, 0, 50, 0, 0});
    EXPECT_EQ(platform::open_device("\\\\.\\COM8"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
    line.drop();
    char buffer[24];
    std::uint32_t n = 0;
    EXPECT_FALSE(platform::read_device(h, buffer, sizeof buffer, &n));
    EXPECT_EQ(platform::last_error(), platform::kErrorGenFailure);
    EXPECT_FALSE(platform::write_device(h, "R", 2, &n));
    EXPECT_TRUE(platform::close_device(h));
    EXPECT_EQ(platform::open_device("\\\\.\\COM8"), platform::kInvalidHandle);
    EXPECT_EQ(platform::last_error(), platform::kErrorFileNotFound);
    EXPECT_EQ(platform::open_device("\\\\.\\COM9"), platform::kInvalidHandle);
}

// The instrument's reply starts once the program's command has fully
// arrived at the line rate, and a sleep moves the clock by its length.
TEST_F(SimTimeLine, AReplyStartsWhenTheCommandHasArrived) {
    const platform::Handle h = open({0, 0, 100, 0, 0});
    platform::sleep_ms(1000);
    EXPECT_EQ(platform::tick_count(), 1000u);
    std::uint32_t n = 0;
    const std::string command(40, 'c');  // 10.4 ms on the wire
    line.thread_starts();
    std::thread unit([this] {
        char in[64];
        const int got = line.receive(in, sizeof in, 50);
        line.send(in, got > 0 ? 1 : 0, std::atomic<bool>{false});
        line.thread_ended();
    });
    ASSERT_TRUE(platform::write_device(h, command.data(), 40, &n));
    char reply = 0;
    ASSERT_TRUE(platform::read_device(h, &reply, 1, &n));
    EXPECT_EQ(n, 1u);
    // 40 bytes in, then one out: 41 byte times after the write.
    EXPECT_EQ(platform::tick_count(), 1010u);
    clock.leave();
    unit.join();
    clock.join();
}

}  // namespace
