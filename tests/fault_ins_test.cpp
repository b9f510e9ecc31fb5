// gpsins on a faulty inertial unit or with logs it cannot write, as a user
// runs it: the real program as a child process against gpsins-sim, its
// console to a file, its logs in a scratch directory. In every case the
// program must not crash, must never take a damaged packet for a sample, and
// must go on. (A unit that falls silent or whose line drops:
// fault_ins_line_test.)
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;
using std::chrono::seconds;

namespace {

std::size_t count_marked(const std::vector<Simulator::Item>& items, const char* mark) {
    std::size_t n = 0;
    for (const auto& item : items) n += item.mark == mark ? 1 : 0;
    return n;
}

// Every packet that passed the checksum carries a sample the unit sent
// intact, and none was decoded twice. Returns how many intact samples the
// program never logged.
std::size_t check_packets(const Simulator& sim, const Program& gpsins) {
    const InsPacketCount count = count_ins_packets(sim.record("ins"), gpsins.lines("ins_log.txt"));
    EXPECT_GT(count.decoded, 100u);
    for (const std::string& line : count.not_sent) {
        ADD_FAILURE() << "decoded a sample the unit did not send intact: " << line;
    }
    for (const std::string& line : count.decoded_twice) {
        ADD_FAILURE() << "one packet decoded twice: " << line;
    }
    return count.intact_missing;
}

// Damaged packets: each is rejected and polling goes on; every packet the
// unit sent intact is logged and decoded, once, but for the one in flight at
// the stop and, after a burst or a cut, the packet after it (the receive
// buffer is cleared to find the packet boundaries again). Line noise runs
// half a minute at the line's real rate, one byte in a thousand changed; the
// others 8 s. A cut packet costs the port's 3 s interval time-out, so short
// packets are fewer. The four runs go side by side, each with its own unit
// and scratch directory: a run waits on its unit, not on the processor.
struct BadPackets {
    const char* name;
    std::vector<std::string> faults;
    int seconds;              // how long gpsins polls
    std::size_t min_sent;     // packets the unit sent, damaged or not
    std::size_t min_damaged;  // in the run
    bool may_lose_the_next;   // a burst or a cut may cost the packet after it
};

TEST(FaultInsBadPackets, AreRejectedAndPollingGoesOn) {
    const std::vector<BadPackets> cases = {
        {"line noise", {"--ins-noise", "0.001"}, 30, 1500, 1, false},
        {"corrupted", {"--ins-corrupt", "20"}, 8, 0, 20, true},
        {"short", {"--ins-short", "100"}, 8, 0, 1, true},
        {"garbage bursts", {"--ins-garbage", "20"}, 8, 0, 20, true},
    };
    ScratchStack<GpsinsRun> runs;
    for (const BadPackets& c : cases) {
        runs.push_back(std::make_unique<GpsinsRun>(c.faults));
        ASSERT_TRUE(runs.back()->sim->ready()) << c.name;
    }
    // Each run is stopped at its time, the shortest first.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::size_t> order(cases.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return cases[a].seconds < cases[b].seconds;
    });
    for (std::size_t k : order) {
        std::this_thread::sleep_until(start + seconds(cases[k].seconds));
        runs[k]->stop();
    }

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const BadPackets& c = cases[k];
        SCOPED_TRACE(c.name);
        const GpsinsRun& run = *runs[k];
        const auto record = run.sim->record("ins");
        const std::size_t damaged = record.size() - count_marked(record, "intact");
        EXPECT_GE(record.size(), c.min_sent);
        EXPECT_GE(damaged, c.min_damaged) << "too little damage was made";
        EXPECT_LE(check_packets(*run.sim, *run.gpsins), c.may_lose_the_next ? damaged + 1 : 1);
        const std::size_t invalid = count_of(run.gpsins->console(), "Invalid INS data");
        EXPECT_GE(invalid, std::max<std::size_t>(damaged / 2, 1));
    }
}

// A working directory nobody may write to: a read-only mount when this test
// runs as root (who may write anywhere else), else the directory's mode.
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const std::string& path) : path_(path) {
        mkdir(path.c_str(), 0755);
        if (geteuid() == 0) {
            mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        } else {
            chmod(path.c_str(), 0555);
        }
        ok_ = access((path + "/.").c_str(), W_OK) != 0 && (mounted_ || geteuid() != 0);
    }
    ~ReadOnlyDir() {
        if (mounted_) umount(path_.c_str());
        chmod(path_.c_str(), 0755);
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool mounted_ = false;
    bool ok_ = false;
};

// gpsins stopped as Ctrl-C would: its exit status, -1 when it did not end
// by itself. With a log that could not be written it ends as asked, but
// tells a script that the logs are not whole (1).
int stopped_status(Program& gpsins) {
    gpsins.process().signal(SIGTERM);
    if (!gpsins.process().wait(8000)) return -1;
    const int status = gpsins.process().status();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FaultIns, ReadOnlyWorkingDirectoryIsReportedAndPollingGoesOn) {
    ScratchDir scratch;
    const ReadOnlyDir cwd(scratch.path() + "/read-only");
    if (!cwd.ok()) GTEST_SKIP() << "cannot make a read-only directory here";
    Simulator sim(scratch.path(), {"--instruments", "ins"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.cwd = scratch.path() + "/read-only";
    Program gpsins = start_gpsins(scratch.path(), o);

    EXPECT_TRUE(eventually(8000, [&] { return sim.record("ins").size() > 200; }))
        << "polling stopped without its logs";
    EXPECT_TRUE(gpsins.process().running());
    EXPECT_EQ(stopped_status(gpsins), 1);
    const std::string console = gpsins.console();
    for (const char* name : {"ins_log.txt", "time.txt", "accl.txt"}) {
        EXPECT_EQ(count_of(console, std::string("Log file ") + name), 1u)
            << name << " should be reported once:\n"
            << console.substr(0, 2000);
    }
    EXPECT_EQ(count_of(console, "gpsins: accl.txt could not be written ("), 1u) << console;
}

// gpsins with its two packet logs on a full disk (every write fails),
// polling a unit that answers; its console after the stop in `console`.
// False where no full device can be made (it needs root).
bool run_on_full_disk(std::string& console) {
    ScratchDir scratch;
    Simulator sim(scratch.path(), {"--instruments", "ins"});
    EXPECT_TRUE(sim.ready());
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        if (!scratch.make_full_device(name)) return false;
    }
    ProgramOptions o;
    o.env = sim.env();
    Program gpsins = start_gpsins(scratch.path(), o);
    EXPECT_TRUE(eventually(8000, [&] { return sim.record("ins").size() > 200; }))
        << "polling stopped";
    EXPECT_TRUE(gpsins.process().running());
    EXPECT_EQ(stopped_status(gpsins), 1);
    console = gpsins.console();
    return true;
}

TEST(FaultIns, FullDiskForTheLogsDoesNotStopPolling) {
    std::string console;
    if (!run_on_full_disk(console))
        GTEST_SKIP() << "no full device can be made here (it needs root on Linux)";
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        // Its report, and the first fault's name again at the end.
        EXPECT_LE(count_of(console, name), 3u) << "a failing " << name << " floods the console";
    }
}

// The user is told that the logs are being lost, once for each.
TEST(FaultIns, FullDiskForTheLogsIsReported) {
    std::string console;
    if (!run_on_full_disk(console))
        GTEST_SKIP() << "no full device can be made here (it needs root on Linux)";
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_EQ(count_of(console, std::string("Log file ") + name + " cannot be written"), 1u)
            << "a failing " << name << " is not reported once";
    }
    EXPECT_EQ(count_of(console,
                       " could not be written (No space left on device): its lines are "
                       "not all there\n"),
              1u)
        << console;
}

}  // namespace
