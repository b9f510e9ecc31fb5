// gpsins-nav on a GPS receiver that gives no fix: the real navigator
// against gpsins-sim's inertial unit, GPS receiver and accelerometer module.
// The cycle must go on with what is left and never spin on a dead line.
// (Damaged data on every line: fault_nav_data_test; lines that die during a
// drive: nav_drive_fault_test; the status line with a silent unit and a
// dropped GPS line, in simulated time: nav_sim_fault_test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/nav_fault_run.h"
#include "support/program_run.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

// Without a fix, two ways, side by side (each with its own instruments and
// folder), neither spinning:
// - a receiver that never sends, and the operator starts the filter without
//   a fix ('y', 'n', 'n'): the cycle goes on by dead reckoning at the pace of
//   the other instruments, without waiting out the GPS port's read time-outs;
// - no fix and nobody at the keyboard (standard input closed): the
//   operator's dialogue ends at the end of input and the navigator waits for
//   a fix without repeating its questions.
TEST(FaultNav, WithoutAFixTheNavigatorNeitherHoldsUpNorSpins) {
    NavRun silent({"--gps-silent"}, "ynn");
    ASSERT_TRUE(silent.sim->ready());
    NavRun nobody({"--gps-fix-after", "1000"}, "", true);
    ASSERT_TRUE(nobody.sim->ready());
    std::this_thread::sleep_for(seconds(5));
    const std::size_t before = silent.cycles();
    const double silent_cpu = silent.nav->process().cpu_seconds();
    const double nobody_cpu = nobody.nav->process().cpu_seconds();
    std::this_thread::sleep_for(seconds(10));
    EXPECT_LT(silent.nav->process().cpu_seconds() - silent_cpu, 10 * kNavCpuPerSecond);
    EXPECT_LT(nobody.nav->process().cpu_seconds() - nobody_cpu, 10 * kNavCpuPerSecond);
    EXPECT_TRUE(nobody.nav->process().running());

    EXPECT_GE(silent.cycles(), before + 10);
    silent.stop();
    for (int fix : silent.fixes()) EXPECT_EQ(fix, 0);

    nobody.stop();
    const std::string console = nobody.nav->console();
    EXPECT_EQ(count_of(console, "No GPS fix available do you want to continue"), 1u);
    EXPECT_EQ(count_of(console, "Invalid option! Reenter"), 0u);
}

// The navigator's end frees its lines: none is left in exclusive mode, which
// would keep the next program of a normal user off it.
TEST(FaultNav, ItsEndFreesTheLinesForTheNextProgram) {
    NavRun run({});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(3));
    EXPECT_TRUE(run.nav->stop());
    for (const auto& [com, path] : run.sim->env()) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << com << " " << path;
        int exclusive = -1;
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << com << " (" << path << ") left in exclusive mode";
        ::close(fd);
    }
    run.sim->stop();
}

}  // namespace
