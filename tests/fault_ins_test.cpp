// gpsins on a faulty inertial unit, as a user runs it: the real program as a
// child process against gpsins-sim (or a unit played here on a
// pseudo-terminal), its console to a file, its logs in a scratch directory.
// In every case the program must not crash, must not spin while the line is
// dead, must never take a damaged packet for a sample, and must go on.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ins_unit.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using namespace testing_support;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Processor time a program may use over a dead second: it must be waiting in
// the port's time-outs, not polling.
constexpr double kDeadLineCpuPerSecond = 0.05;

// gpsins, with no accelerometer attached.
Program start_gpsins(const std::string& dir, ProgramOptions options) {
    options.env.emplace_back("COM1", dir + "/no-accelerometer");
    return Program("gpsins", dir, options);
}

std::size_t count_marked(const std::vector<Simulator::Item>& items, const char* mark) {
    std::size_t n = 0;
    for (const auto& item : items) n += item.mark == mark ? 1 : 0;
    return n;
}

std::size_t valid_lines(const std::vector<std::string>& ins_log) {
    std::size_t n = 0;
    for (const std::string& line : ins_log) n += ins_log_line_valid(line) ? 1 : 0;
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

// gpsins against gpsins-sim's inertial unit with the given fault options.
struct SimRun {
    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> gpsins;

    explicit SimRun(std::vector<std::string> faults) {
        std::vector<std::string> options = {"--instruments", "ins", "--seed", "7", "--ideal"};
        options.insert(options.end(), faults.begin(), faults.end());
        sim = std::make_unique<Simulator>(scratch.path(), options);
        if (!sim->ready()) return;
        ProgramOptions o;
        o.env = sim->env();
        gpsins = std::make_unique<Program>(start_gpsins(scratch.path(), o));
    }
    void stop() {
        EXPECT_TRUE(gpsins->stop()) << "gpsins did not end normally after SIGTERM";
        sim->stop();
    }
};

// Half a minute at the line's real rate, one byte in a thousand damaged:
// every packet the unit sent intact is logged and decoded, once.
TEST(FaultIns, LineNoiseLosesNoIntactPacketAndDecodesNoDamagedOne) {
    SimRun run({"--ins-noise", "0.001"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(30));
    run.stop();

    EXPECT_GT(run.sim->record("ins").size(), 1500u);
    EXPECT_GT(count_marked(run.sim->record("ins"), "corrupted"), 0u) << "no noise was made";
    // The packet in flight when the program stopped may be missing.
    EXPECT_LE(check_packets(*run.sim, *run.gpsins), 1u);
    EXPECT_NE(run.gpsins->console().find("Invalid INS data"), std::string::npos);
}

struct BadPackets {
    const char* name;
    std::vector<std::string> faults;
    std::size_t min_damaged;  // in the run's 8 s
};

class FaultInsBadPackets : public ::testing::TestWithParam<BadPackets> {};

// A damaged packet is rejected and polling goes on; what is lost is at most
// the packet after a burst or a cut (the receive buffer is cleared to find
// the packet boundaries again). A cut packet costs the port's 3 s interval
// time-out, so short packets are fewer here.
TEST_P(FaultInsBadPackets, AreRejectedAndPollingGoesOn) {
    SimRun run(GetParam().faults);
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(8));
    run.stop();

    const auto record = run.sim->record("ins");
    const std::size_t damaged = record.size() - count_marked(record, "intact");
    EXPECT_GE(damaged, GetParam().min_damaged);
    EXPECT_LE(check_packets(*run.sim, *run.gpsins), damaged + 1);
    EXPECT_GE(count_of(run.gpsins->console(), "Invalid INS data"), damaged / 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInsBadPackets,
                         ::testing::Values(BadPackets{"Corrupted", {"--ins-corrupt", "20"}, 20},
                                           BadPackets{"Short", {"--ins-short", "100"}, 1},
                                           BadPackets{
                                               "GarbageBursts", {"--ins-garbage", "20"}, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// An inertial unit played on a pseudo-terminal that can fall silent and come
// back: it answers the whole command protocol, and every packet request
// while it is not silent.
class PlayedUnit {
public:
    PlayedUnit() : thread_([this] { run(); }) {}
    ~PlayedUnit() {
        done_ = true;
        thread_.join();
    }
    const Pty& pty() const { return pty_; }
    void set_silent(bool silent) { silent_ = silent; }
    int packets() const { return packets_; }

private:
    void run() {
        std::string pending;
        while (!done_) {
            pollfd p{pty_.master(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            if (!(p.revents & POLLIN)) {  // nobody has the port open yet
                std::this_thread::sleep_for(milliseconds(50));
                continue;
            }
            char buffer[256];
            const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.append(buffer, static_cast<std::size_t>(n));
            // A letter and a zero byte; 'z' and 'T' then a 4-byte value.
            while (pending.size() >= 2) {
                const char letter = pending[0];
                const std::size_t value = letter == 'z' || letter == 'T' ? 4 : 0;
                if (pending.size() < 2 + value) break;
                pending.erase(0, 2 + value);
                answer(letter);
            }
        }
    }

    void answer(char letter) {
        if (silent_) return;
        switch (letter) {
            case 'R': pty_.send("H"); break;
            case 'v': pty_.send(std::string(sim::InsUnit::kVersion, 23)); break;
            case 'S': pty_.send(std::string(sim::InsUnit::kSerial, 6)); break;
            case 'a': pty_.send("A"); break;
            case 'z': pty_.send("Z"); break;
            case 'G':
            case 'C':
                pty_.send(sim::InsUnit::encode_packet(sim::Truth{}, true, counter_++, 0));
                ++packets_;
                break;
        }
    }

    Pty pty_;
    std::atomic<bool> done_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> packets_{0};
    std::uint16_t counter_ = 0;
    std::thread thread_;
};

TEST(FaultIns, UnitThatFallsSilentAndComesBackIsPolledWithoutSpinning) {
    ScratchDir scratch;
    PlayedUnit unit;
    ProgramOptions o;
    o.env = {{"COM8", unit.pty().slave_path()}};
    Program gpsins = start_gpsins(scratch.path(), o);
    ASSERT_TRUE(eventually(5000, [&] { return unit.packets() > 50; }));

    unit.set_silent(true);
    std::this_thread::sleep_for(milliseconds(500));
    const std::size_t before = valid_lines(gpsins.lines("ins_log.txt"));
    EXPECT_LT(cpu_over(gpsins.process(), seconds(5)), 5 * kDeadLineCpuPerSecond);
    EXPECT_TRUE(gpsins.process().running());
    EXPECT_LE(valid_lines(gpsins.lines("ins_log.txt")), before + 1) << "samples from a silent unit";

    unit.set_silent(false);
    const int sent = unit.packets();
    EXPECT_TRUE(eventually(8000, [&] { return unit.packets() > sent + 50; }))
        << "polling did not resume";
    EXPECT_TRUE(gpsins.stop());
    EXPECT_GT(valid_lines(gpsins.lines("ins_log.txt")), before + 50);
}

TEST(FaultIns, DroppedLineIsReportedAndNotPolledInALoop) {
    SimRun run({"--ins-drop", "2"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(seconds(3));
    const std::string at_drop = run.gpsins->console();
    EXPECT_LT(cpu_over(run.gpsins->process(), seconds(10)), 10 * kDeadLineCpuPerSecond);
    EXPECT_TRUE(run.gpsins->process().running());

    // One report per retry: a retry waits a packet's read time-out (4.8 s).
    const std::string console = run.gpsins->console();
    const std::size_t reports = count_of(console.substr(at_drop.size()), "Serial read error");
    EXPECT_GE(reports, 1u);
    EXPECT_LE(reports, 8u);
    run.stop();
}

class FaultInsEndOfInput : public ::testing::TestWithParam<bool> {};

// A unit that answers no ping, and nobody at the keyboard: the wait for the
// operator ends at once at the end of input, and polling goes on without
// spinning.
TEST_P(FaultInsEndOfInput, EndsTheOperatorWait) {
    ScratchDir scratch;
    Simulator sim(scratch.path(), {"--instruments", "ins", "--ins-silent"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.stdin_closed = GetParam();
    Program gpsins = start_gpsins(scratch.path(), o);

    EXPECT_TRUE(eventually(
        10000, [&] { return gpsins.console().find("Ins not connected") != std::string::npos; }));
    std::this_thread::sleep_for(seconds(1));
    EXPECT_TRUE(gpsins.process().running());
    EXPECT_LT(cpu_over(gpsins.process(), seconds(5)), 5 * kDeadLineCpuPerSecond);
    // Nothing ever came from the unit: the run ends as asked, but failed.
    EXPECT_FALSE(gpsins.stop());
    const int status = gpsins.process().status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(gpsins.console().find("gpsins: nothing came from the inertial unit on COM8"),
              std::string::npos)
        << gpsins.console();
}

INSTANTIATE_TEST_SUITE_P(Stdin, FaultInsEndOfInput, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Closed" : "AtEnd");
                         });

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
    EXPECT_TRUE(gpsins.stop());
    const std::string console = gpsins.console();
    for (const char* name : {"ins_log.txt", "time.txt", "accl.txt"}) {
        EXPECT_EQ(count_of(console, name), 1u) << name << " should be reported once:\n"
                                               << console.substr(0, 2000);
    }
}

// gpsins with its two packet logs on a full disk (every write fails),
// polling a unit that answers; returns its console after the stop.
std::string run_on_full_disk() {
    ScratchDir scratch;
    Simulator sim(scratch.path(), {"--instruments", "ins"});
    EXPECT_TRUE(sim.ready());
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_EQ(symlink("/dev/full", (scratch.path() + "/" + name).c_str()), 0);
    }
    ProgramOptions o;
    o.env = sim.env();
    Program gpsins = start_gpsins(scratch.path(), o);
    EXPECT_TRUE(eventually(8000, [&] { return sim.record("ins").size() > 200; }))
        << "polling stopped";
    EXPECT_TRUE(gpsins.process().running());
    EXPECT_TRUE(gpsins.stop());
    return gpsins.console();
}

TEST(FaultIns, FullDiskForTheLogsDoesNotStopPolling) {
    const std::string console = run_on_full_disk();
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_LE(count_of(console, name), 2u) << "a failing " << name << " floods the console";
    }
}

// The user is told that the logs are being lost, once for each.
TEST(FaultIns, FullDiskForTheLogsIsReported) {
    const std::string console = run_on_full_disk();
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_EQ(count_of(console, std::string("Log file ") + name + " cannot be written"), 1u)
            << "a failing " << name << " is not reported once";
    }
}

}  // namespace
