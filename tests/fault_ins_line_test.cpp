// gpsins on an inertial unit that falls silent, whose line drops, or that
// never answers while nobody is at the keyboard: the real program as a child
// process against gpsins-sim or a unit played here on a pseudo-terminal. The
// program must not spin while the line is dead (it waits in the port's
// time-outs), must say what happened, and must go on.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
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

std::size_t valid_lines(const std::vector<std::string>& ins_log) {
    std::size_t n = 0;
    for (const std::string& line : ins_log) n += ins_log_line_valid(line) ? 1 : 0;
    return n;
}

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
    GpsinsRun run({"--ins-drop", "2"});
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

// A unit that answers no ping, and nobody at the keyboard (standard input at
// its end, or closed): the wait for the operator ends at once at the end of
// input, and polling goes on without spinning. The two runs go side by side.
TEST(FaultInsEndOfInput, EndsTheOperatorWait) {
    struct Run {
        ScratchDir scratch;
        std::unique_ptr<Simulator> sim;
        std::unique_ptr<Program> gpsins;
    };
    ScratchStack<Run> runs;
    for (const bool closed : {false, true}) {
        runs.push_back(std::make_unique<Run>());
        Run& run = *runs.back();
        run.sim = std::make_unique<Simulator>(
            run.scratch.path(), std::vector<std::string>{"--instruments", "ins", "--ins-silent"});
        ASSERT_TRUE(run.sim->ready());
        ProgramOptions o;
        o.env = run.sim->env();
        o.stdin_closed = closed;
        run.gpsins = std::make_unique<Program>(start_gpsins(run.scratch.path(), o));
    }
    for (const auto& run : runs) {
        EXPECT_TRUE(eventually(10000, [&] {
            return run->gpsins->console().find("Ins not connected") != std::string::npos;
        }));
    }
    std::this_thread::sleep_for(seconds(1));
    std::vector<double> cpu;
    for (const auto& run : runs) cpu.push_back(run->gpsins->process().cpu_seconds());
    std::this_thread::sleep_for(seconds(5));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        cpu[k] = runs[k]->gpsins->process().cpu_seconds() - cpu[k];
    }

    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "input at its end" : "input closed");
        Program& gpsins = *runs[k]->gpsins;
        EXPECT_TRUE(gpsins.process().running());
        EXPECT_LT(cpu[k], 5 * kDeadLineCpuPerSecond);
        // Nothing ever came from the unit: the run ends as asked, but failed.
        EXPECT_FALSE(gpsins.stop());
        const int status = gpsins.process().status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(gpsins.console().find("gpsins: nothing came from the inertial unit on COM8"),
                  std::string::npos)
            << gpsins.console();
    }
}

}  // namespace
