// gpsins-nav on faulty instruments: the real navigator against gpsins-sim's
// inertial unit, GPS receiver and accelerometer module, each line with its
// own faults. The cycle must go on with what is left, never spin on a dead
// line, and never take a damaged fix or sample for a good one. (Lines that
// die during a drive: nav_drive_test's NavFault.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

// One column of trajectory.csv (0 for the first), per row.
std::vector<double> trajectory_column(const Program& nav, int column) {
    std::vector<double> values;
    for (const std::string& line : nav.lines("trajectory.csv")) {
        if (line.empty() || line[0] == '#' || line.rfind("cycle,", 0) == 0) continue;
        std::size_t at = 0;
        for (int comma = 0; comma < column && at != std::string::npos; ++comma) {
            at = line.find(',', at + 1);
        }
        values.push_back(at == std::string::npos ? -1 : std::atof(line.c_str() + at + 1));
    }
    return values;
}

// cycle,utc,utc_seconds,fix,...: the fix is the 4th.
constexpr int kFixColumn = 3;

// The fix quality of each row: that of the fix applied since the row before,
// 0 without.
std::vector<int> trajectory_fixes(const Program& nav) {
    std::vector<int> fixes;
    for (double f : trajectory_column(nav, kFixColumn)) fixes.push_back(static_cast<int>(f));
    return fixes;
}

// The navigator against all three simulated instruments with the given
// fault options, started at once and stopped (SIGTERM) by stop().
struct NavRun {
    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> nav;

    // The operator's keys are `keys`, or standard input is closed; the
    // navigator runs with `nav_args`.
    explicit NavRun(std::vector<std::string> faults, const std::string& keys = "",
                    bool stdin_closed = false, std::vector<std::string> nav_args = {}) {
        std::vector<std::string> options = {"--seed", "3", "--ideal"};
        options.insert(options.end(), faults.begin(), faults.end());
        sim = std::make_unique<Simulator>(scratch.path(), options);
        if (!sim->ready()) return;
        ProgramOptions o;
        o.env = sim->env();
        scratch.write("keys.txt", keys);
        o.stdin_path = scratch.path() + "/keys.txt";
        o.stdin_closed = stdin_closed;
        o.args = nav_args;
        nav = std::make_unique<Program>("gpsins-nav", scratch.path(), o);
    }
    std::size_t cycles() const { return trajectory_fixes(*nav).size(); }
    void stop() {
        EXPECT_TRUE(nav->stop()) << "gpsins-nav did not end normally after SIGTERM";
        sim->stop();
    }
};

// Each kind of damage on all three lines at once. The four runs go side by
// side: each has its own instruments and scratch directory, and a run waits
// on its instruments, not on the processor.
struct BadData {
    const char* name;
    std::vector<std::string> faults;
};

TEST(FaultNavBadData, IsNeverTakenAndTheCycleGoesOn) {
    const std::vector<BadData> cases = {
        {"line noise", {"--ins-noise", "0.001", "--gps-noise", "0.001", "--accl-noise", "0.001"}},
        {"corrupted", {"--ins-corrupt", "5", "--gps-corrupt", "4", "--accl-corrupt", "5"}},
        {"short", {"--ins-short", "50", "--gps-short", "6", "--accl-short", "5"}},
        {"garbage bursts", {"--ins-garbage", "5", "--gps-garbage", "4", "--accl-garbage", "5"}},
    };
    ScratchStack<NavRun> runs;
    for (const BadData& c : cases) {
        runs.push_back(std::make_unique<NavRun>(c.faults));
        ASSERT_TRUE(runs.back()->sim->ready()) << c.name;
    }
    std::this_thread::sleep_for(seconds(25));
    for (auto& run : runs) run->stop();

    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        NavRun& run = *runs[k];
        expect_nothing_damaged_taken(*run.sim, run.scratch.path());
        EXPECT_GE(run.cycles(), 3u);
        EXPECT_GE(run.nav->lines("gps_data.txt").size(), 2u) << "no fix got through";
    }
}

// A receiver that never sends, and the operator starts the filter without a
// fix ('y', 'n', 'n'): the cycle goes on by dead reckoning at the pace of the
// other instruments, without waiting out the GPS port's read time-outs.
TEST(FaultNav, SilentReceiverDoesNotHoldUpTheCycle) {
    NavRun run({"--gps-silent"}, "ynn");
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(5));
    const std::size_t before = run.cycles();
    EXPECT_LT(cpu_over(run.nav->process(), seconds(10)), 10 * kNavCpuPerSecond);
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
    EXPECT_LT(cpu_over(run.nav->process(), seconds(10)), 10 * kNavCpuPerSecond);
    EXPECT_TRUE(run.nav->process().running());
    run.stop();
    const std::string console = run.nav->console();
    EXPECT_EQ(count_of(console, "No GPS fix available do you want to continue"), 1u);
    EXPECT_EQ(count_of(console, "Invalid option! Reenter"), 0u);
}

}  // namespace

// One status line of --quiet, read back.
struct StatusLine {
    double seconds = 0.0;  // of the day
    double ins_rate = 0.0, gps_rate = 0.0, accl_rate = 0.0;
    bool ins_lost = false, gps_lost = false, accl_lost = false;
    long ins_rejected = 0, gps_rejected = 0;
    std::string fix, sats, hdop, age;
    double latitude = 0.0, longitude = 0.0, sigma = 0.0;
};

std::vector<StatusLine> status_lines(const std::string& console) {
    static const std::regex kLine(
        R"(^(\d\d):(\d\d):(\d\d\.\d{3}) INS (\d+)/s (\d+) rej( LOST)?  GPS ([\d.]+)/s )"
        R"((\d+) rej( LOST)?  accl ([\d.]+)/s( LOST)?  fix (\S+) sats (\S+) HDOP (\S+) age (-|[\d.]+ s)  )"
        R"((-?[\d.]+) (-?[\d.]+) 1-sigma ([\d.]+) m$)");
    std::vector<StatusLine> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) continue;
        StatusLine s;
        s.seconds = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
        s.ins_rate = std::stod(m[4]);
        s.ins_rejected = std::stol(m[5]);
        s.ins_lost = m[6].matched;
        s.gps_rate = std::stod(m[7]);
        s.gps_rejected = std::stol(m[8]);
        s.gps_lost = m[9].matched;
        s.accl_rate = std::stod(m[10]);
        s.accl_lost = m[11].matched;
        s.fix = m[12], s.sats = m[13], s.hdop = m[14], s.age = m[15];
        s.latitude = std::stod(m[16]);
        s.longitude = std::stod(m[17]);
        s.sigma = std::stod(m[18]);
        lines.push_back(s);
    }
    return lines;
}

// --quiet with a silent inertial unit and a GPS line dropped after 12 s: the
// banner names each port and its device, a status line comes every second
// with the rates, the last fix and the position in degrees, the losses are
// said when they happen, and the silent unit's requests are counted neither
// as packets received nor as rejected ones.
TEST(FaultNav, QuietStatusShowsRatesFixAndLosses) {
    NavRun run({"--ins-silent", "--gps-drop", "12"}, "", false, {"--quiet"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(22));
    run.stop();
    const std::string out = run.nav->console();

    for (const char* banner :
         {"gpsins-nav: inertial unit COM8 -> /dev/", "gpsins-nav: GPS receiver COM2 -> /dev/",
          "gpsins-nav: accelerometer COM1 -> /dev/"}) {
        EXPECT_NE(out.find(banner), std::string::npos) << banner << "\n" << out;
    }
    EXPECT_NE(out.find(", 38400 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 4800 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 9600 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find("gpsins-nav: inertial unit lost: nothing for"), std::string::npos) << out;
    const std::size_t gps_lost = out.find("gpsins-nav: GPS fix lost: nothing for");
    EXPECT_NE(gps_lost, std::string::npos) << out;
    EXPECT_EQ(out.find("accelerometer lost"), std::string::npos) << out;

    const std::vector<StatusLine> lines = status_lines(out);
    ASSERT_GE(lines.size(), 8u) << out;
    bool fix_seen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const StatusLine& s = lines[i];
        if (i > 0) {
            EXPECT_LT(s.seconds - lines[i - 1].seconds, 1.6) << "line " << i;
        }
        EXPECT_EQ(s.ins_rate, 0.0);
        EXPECT_TRUE(s.ins_lost);
        EXPECT_EQ(s.ins_rejected, 0);
        EXPECT_EQ(s.gps_rejected, 0);
        EXPECT_NEAR(s.latitude, 1.29, 0.01);
        EXPECT_NEAR(s.longitude, 103.85, 0.01);
        EXPECT_GT(s.sigma, 0.0);
        EXPECT_LT(s.sigma, 20.0);
        if (i > 1) {
            EXPECT_NEAR(s.accl_rate, 10.0, 3.0) << "line " << i;
            EXPECT_FALSE(s.accl_lost);
        }
        if (s.fix == "1" && !s.gps_lost && s.age != "-") {
            fix_seen = fix_seen || std::stod(s.age) < 1.6;
            EXPECT_NEAR(std::stod(s.sats), 8, 4) << s.sats;
            EXPECT_GT(std::stod(s.hdop), 0.0) << s.hdop;
        }
    }
    EXPECT_TRUE(fix_seen) << "no line with a fresh fix\n" << out;
    // The last lines, well after the drop: no receiver, no stale fix, an
    // age that grows.
    const StatusLine& last = lines.back();
    EXPECT_TRUE(last.gps_lost);
    EXPECT_EQ(last.gps_rate, 0.0);
    EXPECT_EQ(last.fix, "-");
    EXPECT_EQ(last.sats, "-");
    EXPECT_GT(std::stod(last.age), 3.0);

    EXPECT_NE(out.find(" 0 inertial packets received, 0 rejected, 0 used, "), std::string::npos)
        << out;
    EXPECT_EQ(out.find(" 0 requests unanswered"), std::string::npos) << out;
}
