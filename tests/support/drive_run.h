// A drive of the real programs: gpsins-sim and gpsins-nav as child
// processes in a scratch directory of their own, the run's console, rows and
// figures read back, and the replay of its logs.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace testing_support {

// gpsins-sim with the given options and gpsins-nav against it for a number
// of seconds, in a scratch directory of its own; then the replay of its logs.
class DriveRun {
public:
    // Starts the simulator and the navigator. gpsins-nav runs --quiet unless
    // `console`, where the links' own messages are kept too (and what the
    // simulator damaged is checked never to have been taken).
    void start(const std::vector<std::string>& sim_options, int seconds, bool console = false) {
        // The noise-free instruments: the bounds are those of the fusion alone.
        std::vector<std::string> options = {"--truth", dir.path() + "/truth.csv", "--ideal",
                                            "--ins-axes", "earth"};
        options.insert(options.end(), sim_options.begin(), sim_options.end());
        sim_ = std::make_unique<Simulator>(dir.path(), options);
        ASSERT_TRUE(sim_->ready()) << read_text(dir.path() + "/sim.out");
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--ins-axes", "earth", "--duration",
                  std::to_string(seconds)};
        if (!console) o.argv.push_back("--quiet");
        o.env = sim_->env();
        o.cwd = dir.path();
        o.stdout_path = dir.path() + "/nav.out";
        nav_ = std::make_unique<Process>(o);
        ASSERT_TRUE(nav_->started());
        seconds_ = seconds;
        console_ = console;
    }

    const Process& nav() const { return *nav_; }

    // Waits for the navigator's end, then reads what it wrote.
    void finish() {
        // Start-up and the last cycle come on top of the duration.
        const std::string console_path = dir.path() + "/nav.out";
        ASSERT_TRUE(nav_->wait((seconds_ + 40) * 1000)) << read_text(console_path);
        EXPECT_TRUE(WIFEXITED(nav_->status()) && WEXITSTATUS(nav_->status()) == 0);
        sim_->stop();
        if (console_) expect_nothing_damaged_taken(*sim_, dir.path());
        out = read_text(console_path);
        rows = read_trajectory(dir.path() + "/trajectory.csv");
    }

    // The rows of the replay of the run's logs.
    std::vector<Row> replay() {
        const std::string command = "'" + program_path("gpsins-replay") + "' '" + dir.path() +
                                    "' >'" + dir.path() + "/replay.out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_text(dir.path() + "/replay.out");
        return read_trajectory(dir.path() + "/replay/trajectory.csv");
    }

    std::string errors(const std::string& truth = "truth.csv",
                       const std::string& trajectory = "trajectory.csv") {
        return trajectory_errors(dir.path(), truth, trajectory);
    }

    std::vector<double> step_times() const { return testing_support::step_times(dir.path()); }
    double longest_gap() const { return longest_step_gap(dir.path()); }

    // Rows with a fix applied since the row before.
    std::size_t fixes() const {
        std::size_t n = 0;
        for (const Row& r : rows) n += r.at(kFix) == "1";
        return n;
    }

    // A figure of the summary line: the number before `what`.
    long summary_count(const std::string& what) const {
        const std::size_t at = out.find(what);
        if (at == std::string::npos) return -1;
        std::size_t begin = out.rfind(' ', at - 2);
        return std::atol(out.c_str() + (begin == std::string::npos ? 0 : begin + 1));
    }

    ScratchDir dir;
    std::string out;
    std::vector<Row> rows;

private:
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<Process> nav_;
    int seconds_ = 0;
    bool console_ = false;
};

}  // namespace testing_support
