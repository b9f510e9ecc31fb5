// gpsins-nav on faulty instruments: the real navigator against gpsins-sim's
// inertial unit, GPS receiver and accelerometer module, each line with its
// own faults. The cycle must go on with what is left, never spin on a dead
// line, and never take a damaged fix or sample for a good one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

// Processor time the navigator may use per second while a line is dead and
// the others work: it waits in the port time-outs.
constexpr double kCpuPerSecond = 0.1;

// The cycles of trajectory.csv: (fix quality) per row.
std::vector<int> trajectory_fixes(const Program& nav) {
    std::vector<int> fixes;
    for (const std::string& line : nav.lines("trajectory.csv")) {
        if (line.empty() || line[0] == '#' || line.rfind("cycle,", 0) == 0) continue;
        // cycle,utc,utc_seconds,fix,...
        std::size_t at = 0;
        for (int comma = 0; comma < 3 && at != std::string::npos; ++comma) {
            at = line.find(',', at + 1);
        }
        fixes.push_back(at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 1));
    }
    return fixes;
}

// The navigator against all three simulated instruments with the given
// fault options, started at once and stopped (SIGTERM) by stop().
struct NavRun {
    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> nav;

    // The operator's keys are `keys`, or standard input is closed.
    explicit NavRun(std::vector<std::string> faults, const std::string& keys = "",
                    bool stdin_closed = false) {
        std::vector<std::string> options = {"--seed", "3", "--ideal"};
        options.insert(options.end(), faults.begin(), faults.end());
        sim = std::make_unique<Simulator>(scratch.path(), options);
        if (!sim->ready()) return;
        ProgramOptions o;
        o.env = sim->env();
        scratch.write("keys.txt", keys);
        o.stdin_path = scratch.path() + "/keys.txt";
        o.stdin_closed = stdin_closed;
        nav = std::make_unique<Program>("gpsins-nav", scratch.path(), o);
    }
    std::size_t cycles() const { return trajectory_fixes(*nav).size(); }
    void stop() {
        EXPECT_TRUE(nav->stop()) << "gpsins-nav did not end normally after SIGTERM";
        sim->stop();
    }
};

// No damaged sentence, packet or burst ever becomes a fix or a sample.
void check_nothing_damaged_taken(const NavRun& run) {
    const GpsFixCount fixes =
        count_gps_fixes(run.sim->record("gps"), run.nav->lines("gps_data.txt"));
    for (const std::string& line : fixes.not_sent) {
        ADD_FAILURE() << "a fix the receiver did not send intact: " << line;
    }
    const InsPacketCount packets =
        count_ins_packets(run.sim->record("ins"), run.nav->lines("ins_log.txt"));
    for (const std::string& line : packets.not_sent) {
        ADD_FAILURE() << "a sample the unit did not send intact: " << line;
    }
}

struct BadData {
    const char* name;
    std::vector<std::string> faults;
};

class FaultNavBadData : public ::testing::TestWithParam<BadData> {};

TEST_P(FaultNavBadData, IsNeverTakenAndTheCycleGoesOn) {
    NavRun run(GetParam().faults);
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(25));
    run.stop();

    check_nothing_damaged_taken(run);
    EXPECT_GE(run.cycles(), 3u);
    EXPECT_GE(run.nav->lines("gps_data.txt").size(), 2u) << "no fix got through";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultNavBadData,
    ::testing::Values(
        BadData{"LineNoise",
                {"--ins-noise", "0.001", "--gps-noise", "0.001", "--accl-noise", "0.001"}},
        BadData{"Corrupted", {"--ins-corrupt", "5", "--gps-corrupt", "4", "--accl-corrupt", "5"}},
        BadData{"Short", {"--ins-short", "50", "--gps-short", "6", "--accl-short", "5"}},
        BadData{"GarbageBursts",
                {"--ins-garbage", "5", "--gps-garbage", "4", "--accl-garbage", "5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that dies in the middle of the run: the cycle goes on with the
// other instruments, at their pace, without spinning on the dead one.
struct DeadLine {
    const char* name;
    std::vector<std::string> faults;
    const char* reported;  // what the console says about it
    std::size_t cycles;    // at least, in 15 s: a silent accelerometer costs a message's time-out
};

class FaultNavDeadLine : public ::testing::TestWithParam<DeadLine> {};

TEST_P(FaultNavDeadLine, KeepsTheCycleGoingWithoutSpinning) {
    NavRun run(GetParam().faults);
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(8));
    const std::size_t before = run.cycles();
    EXPECT_LT(cpu_over(run.nav->process(), seconds(15)), 15 * kCpuPerSecond);
    EXPECT_GE(run.cycles(), before + GetParam().cycles) << "the cycle stopped with the line";
    EXPECT_NE(run.nav->console().find(GetParam().reported), std::string::npos);
    run.stop();
    check_nothing_damaged_taken(run);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FaultNavDeadLine,
    ::testing::Values(
        DeadLine{"InertialUnitSilent", {"--ins-silent"}, "No valid INS packet this cycle", 2},
        DeadLine{
            "InertialLineDropped", {"--ins-drop", "4"}, "Ins Polled Mode Serial read error", 2},
        DeadLine{"GpsLineDropped", {"--gps-drop", "6"}, "Gps Serial Read Error", 2},
        DeadLine{"AccelerometerSilent", {"--accl-silent"}, "Nothing from the accelerometer", 1},
        DeadLine{
            "AccelerometerLineDropped", {"--accl-drop", "6"}, "Nothing from the accelerometer", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A GPS outage: the receiver goes on sending, without a fix. The cycle goes
// on by dead reckoning.
TEST(FaultNav, GpsOutageIsDeadReckonedCycleByCycle) {
    NavRun run({"--gps-outage", "6,15"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(25));
    run.stop();
    std::size_t without_fix = 0;
    for (int fix : trajectory_fixes(*run.nav)) without_fix += fix == 0 ? 1 : 0;
    EXPECT_GE(without_fix, 3u) << "no dead-reckoned cycle during the outage";
}

// A receiver that never sends, and the operator starts the filter without a
// fix ('y', 'n', 'n'): the cycle goes on by dead reckoning at the pace of the
// other instruments, without waiting out the GPS port's read time-outs.
TEST(FaultNav, SilentReceiverDoesNotHoldUpTheCycle) {
    NavRun run({"--gps-silent"}, "ynn");
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(5));
    const std::size_t before = run.cycles();
    EXPECT_LT(cpu_over(run.nav->process(), seconds(10)), 10 * kCpuPerSecond);
    EXPECT_GE(run.cycles(), before + 10);
    run.stop();
    for (int fix : trajectory_fixes(*run.nav)) EXPECT_EQ(fix, 0);
}

// No fix and nobody at the keyboard (standard input closed): the operator's
// dialogue ends at the end of input and the navigator waits for a fix
// without spinning or repeating its questions.
TEST(FaultNav, NobodyAtTheKeyboardWithoutAFixWaitsQuietly) {
    NavRun run({"--gps-fix-after", "1000"}, "", true);
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(5));
    EXPECT_LT(cpu_over(run.nav->process(), seconds(10)), 10 * kCpuPerSecond);
    EXPECT_TRUE(run.nav->process().running());
    run.stop();
    const std::string console = run.nav->console();
    EXPECT_EQ(count_of(console, "No GPS fix available do you want to continue"), 1u);
    EXPECT_EQ(count_of(console, "Invalid option! Reenter"), 0u);
}

}  // namespace
