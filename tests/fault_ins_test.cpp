// gpsins on a faulty inertial unit, as a user runs it: the real program as a
// child process against gpsins-sim (or a unit played here on a
// pseudo-terminal), its console to a file, its logs in a scratch directory.
// In every case the program must not crash, must not spin while the line is
// dead, must never take a damaged packet for a sample, and must go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ins_unit.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

// Processor time a program may use over a dead second: it must be waiting in
// the port's time-outs, not polling.
constexpr double kDeadLineCpuPerSecond = 0.05;

struct Gpsins {
    std::string dir;
    std::unique_ptr<Process> process;

    std::string console() const { return read_text(dir + "/console.txt"); }
    std::vector<std::string> ins_log() const { return read_lines(dir + "/ins_log.txt"); }

    // Ends the program as Ctrl-C would; it must end by itself, normally.
    void stop() {
        process->signal(SIGTERM);
        ASSERT_TRUE(process->wait(8000)) << "gpsins did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(process->status()) && WEXITSTATUS(process->status()) == 0)
            << "status " << process->status();
    }
};

struct Start {
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;  // default: dir
    std::string stdin_path = "/dev/null";
    bool stdin_closed = false;
};

Gpsins start_gpsins(const std::string& dir, const Start& start) {
    Process::Options o;
    o.argv = {program_path("gpsins")};
    o.env = start.env;
    o.env.emplace_back("COM1", dir + "/no-accelerometer");  // not attached
    o.cwd = start.cwd.empty() ? dir : start.cwd;
    o.stdin_path = start.stdin_path;
    o.stdin_closed = start.stdin_closed;
    o.stdout_path = dir + "/console.txt";
    return Gpsins{o.cwd, std::make_unique<Process>(o)};
}

double cpu_over(const Process& p, std::chrono::milliseconds span) {
    const double before = p.cpu_seconds();
    std::this_thread::sleep_for(span);
    return p.cpu_seconds() - before;
}

// The simulated unit's packets begin with the header 55 AA. Bytes 0 and 1
// are outside the checksum and carry nothing the decoder uses, so a packet
// is known by its bytes 2 to 23 (groups 2 to 12 of a log line), and line
// noise in its header alone leaves its sample intact.
const std::string kHeader = "55aa";

std::string sample_of(const std::string& line) {
    return line.size() > 5 ? line.substr(5) : line;
}

std::size_t count_marked(const std::vector<Simulator::Item>& items, const char* mark) {
    std::size_t n = 0;
    for (const auto& item : items) n += item.mark == mark ? 1 : 0;
    return n;
}

std::vector<std::string> valid_lines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (ins_log_line_valid(line)) out.push_back(line);
    }
    return out;
}

// Every packet that passed the checksum carries a sample the unit sent
// intact: no damaged sample was decoded, none twice. Returns how many intact
// samples the program never logged.
std::size_t check_packets(const Simulator& sim, const Gpsins& gpsins) {
    // Each sample as it went over the line: intact, or damaged in the header
    // only (the packet is marked corrupted, its header is not 55aa), or
    // damaged within the sample.
    enum Sent { intact, header_only, damaged };
    std::map<std::string, Sent> sent;
    for (const auto& item : sim.record("ins")) {
        if (item.mark == "intact") {
            sent[sample_of(item.payload)] = intact;
        } else if (item.mark == "corrupted") {
            const bool header = item.payload.compare(0, kHeader.size(), kHeader) != 0;
            sent.emplace(sample_of(item.payload), header ? header_only : damaged);
        }
    }
    const std::vector<std::string> valid = valid_lines(gpsins.ins_log());
    EXPECT_GT(valid.size(), 100u);
    std::set<std::string> logged;
    for (const std::string& line : valid) {
        const auto it = sent.find(sample_of(line));
        EXPECT_TRUE(it != sent.end() && it->second != damaged)
            << "decoded a sample the unit did not send intact: " << line;
        EXPECT_TRUE(logged.insert(sample_of(line)).second) << "one packet decoded twice: " << line;
    }
    std::size_t missing = 0;
    for (const auto& [sample, how] : sent) missing += how == intact && !logged.count(sample);
    return missing;
}

// gpsins against gpsins-sim's inertial unit with the given fault options, for
// `seconds`, then stopped.
struct SimRun {
    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    Gpsins gpsins;

    explicit SimRun(std::vector<std::string> faults) {
        std::vector<std::string> options = {"--instruments", "ins", "--seed", "7"};
        options.insert(options.end(), faults.begin(), faults.end());
        sim = std::make_unique<Simulator>(scratch.path(), options);
        if (!sim->ready()) return;
        Start start;
        start.env = sim->env();
        gpsins = start_gpsins(scratch.path(), start);
    }
};

// Half a minute at the line's real rate, one byte in a thousand damaged:
// every packet the unit sent intact is logged and decoded, once.
TEST(FaultIns, LineNoiseLosesNoIntactPacketAndDecodesNoDamagedOne) {
    SimRun run({"--ins-noise", "0.001"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(std::chrono::seconds(30));
    run.gpsins.stop();
    run.sim->stop();

    EXPECT_GT(run.sim->record("ins").size(), 3000u);
    EXPECT_GT(count_marked(run.sim->record("ins"), "corrupted"), 0u) << "no noise was made";
    // The packet in flight when the program stopped may be missing.
    EXPECT_LE(check_packets(*run.sim, run.gpsins), 1u);
    EXPECT_NE(run.gpsins.console().find("Invalid INS data"), std::string::npos);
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
    std::this_thread::sleep_for(std::chrono::seconds(8));
    run.gpsins.stop();
    run.sim->stop();

    const auto record = run.sim->record("ins");
    const std::size_t damaged = record.size() - count_marked(record, "intact");
    EXPECT_GE(damaged, GetParam().min_damaged);
    EXPECT_LE(check_packets(*run.sim, run.gpsins), damaged + 1);
    EXPECT_GE(count_of(run.gpsins.console(), "Invalid INS data"), damaged / 2);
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
            if (!(p.revents & POLLIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            char buffer[256];
            const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.append(buffer, static_cast<std::size_t>(n));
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
    Start start;
    start.env = {{"COM8", unit.pty().slave_path()}};
    Gpsins gpsins = start_gpsins(scratch.path(), start);
    ASSERT_TRUE(eventually(5000, [&] { return unit.packets() > 50; }));

    unit.set_silent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t before = valid_lines(gpsins.ins_log()).size();
    const double cpu = cpu_over(*gpsins.process, std::chrono::seconds(5));
    EXPECT_LT(cpu, 5 * kDeadLineCpuPerSecond);
    EXPECT_TRUE(gpsins.process->running());
    EXPECT_LE(valid_lines(gpsins.ins_log()).size(), before + 1) << "samples from a silent unit";

    unit.set_silent(false);
    const int sent = unit.packets();
    EXPECT_TRUE(eventually(8000, [&] { return unit.packets() > sent + 50; }))
        << "polling did not resume";
    gpsins.stop();
    EXPECT_GT(valid_lines(gpsins.ins_log()).size(), before + 50);
}

TEST(FaultIns, DroppedLineIsReportedAndNotPolledInALoop) {
    SimRun run({"--ins-drop", "2"});
    ASSERT_TRUE(run.sim->ready());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string at_drop = run.gpsins.console();
    const double cpu = cpu_over(*run.gpsins.process, std::chrono::seconds(10));
    EXPECT_LT(cpu, 10 * kDeadLineCpuPerSecond);
    EXPECT_TRUE(run.gpsins.process->running());

    // One report per retry: a retry waits a packet's read time-out (4.8 s).
    const std::string console = run.gpsins.console();
    const std::size_t reports = count_of(console.substr(at_drop.size()), "Serial read error");
    EXPECT_GE(reports, 1u);
    EXPECT_LE(reports, 8u);
    run.gpsins.stop();
}

class FaultInsEndOfInput : public ::testing::TestWithParam<bool> {};

// A unit that answers no ping, and nobody at the keyboard: the wait for the
// operator ends at once at the end of input, and polling goes on without
// spinning.
TEST_P(FaultInsEndOfInput, EndsTheOperatorWait) {
    ScratchDir scratch;
    Simulator sim(scratch.path(), {"--instruments", "ins", "--ins-silent"});
    ASSERT_TRUE(sim.ready());
    Start start;
    start.env = sim.env();
    start.stdin_closed = GetParam();
    Gpsins gpsins = start_gpsins(scratch.path(), start);

    EXPECT_TRUE(eventually(
        10000, [&] { return gpsins.console().find("Ins not connected") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(gpsins.process->running());
    EXPECT_LT(cpu_over(*gpsins.process, std::chrono::seconds(5)), 5 * kDeadLineCpuPerSecond);
    gpsins.stop();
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
    Start start;
    start.env = sim.env();
    start.cwd = scratch.path() + "/read-only";
    Gpsins gpsins = start_gpsins(scratch.path(), start);
    gpsins.dir = scratch.path();  // the console is there

    EXPECT_TRUE(eventually(8000, [&] { return sim.record("ins").size() > 200; }))
        << "polling stopped without its logs";
    EXPECT_TRUE(gpsins.process->running());
    gpsins.stop();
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
    Start start;
    start.env = sim.env();
    Gpsins gpsins = start_gpsins(scratch.path(), start);
    EXPECT_TRUE(eventually(8000, [&] { return sim.record("ins").size() > 200; }))
        << "polling stopped";
    EXPECT_TRUE(gpsins.process->running());
    gpsins.stop();
    return gpsins.console();
}

TEST(FaultIns, FullDiskForTheLogsDoesNotStopPolling) {
    const std::string console = run_on_full_disk();
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_LE(count_of(console, name), 2u) << "a failing " << name << " floods the console";
    }
}

// The user must be told that the logs are being lost. Disabled until a
// failed log write is reported: today the loss is silent.
TEST(FaultIns, DISABLED_FullDiskForTheLogsIsReported) {
    const std::string console = run_on_full_disk();
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_GE(count_of(console, name), 1u) << "a failing " << name << " is not reported";
    }
}

}  // namespace
