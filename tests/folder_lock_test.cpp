// One run at a time in a folder: the lock the system holds for the process
// that has it, gone with that process; a second navigator, or a replay
// into the folder or out of it, is refused while it is held, naming the
// holder, and touches nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

struct Ran {
    int status = -1;
    std::string console;
};

Ran run_program(const ScratchDir& scratch, const std::string& program, const std::string& args) {
    const std::string out = scratch.path() + "/run.out";
    const std::string command = "cd '" + scratch.path() + "' && '" + program_path(program) + "' " +
                                args + " </dev/null >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
}

}  // namespace

// The lock is the open file's: a second lock fails even in the same
// process, names the holder, and is free once the holder lets go.
TEST(FolderLock, IsHeldOnceAndNamesItsHolder) {
    ScratchDir scratch;
    platform::FolderLock first, second;
    ASSERT_EQ(first.lock(scratch.path()), platform::FolderLock::locked) << first.reason();
    EXPECT_EQ(scratch.read("gpsins.lock"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(second.lock(scratch.path()), platform::FolderLock::held);
    EXPECT_EQ(second.holder(), getpid());
    EXPECT_EQ(second.probe(scratch.path()), platform::FolderLock::held);
    first.release();
    EXPECT_EQ(second.probe(scratch.path()), platform::FolderLock::locked);
    EXPECT_EQ(second.lock(scratch.path()), platform::FolderLock::locked);
}

// A holder that dies (SIGKILL: nothing of its own runs) leaves its file
// with its id in it, and no lock.
TEST(FolderLock, TheLockOfAProcessThatDiedGoesWithIt) {
    ScratchDir scratch;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::FolderLock lock;
        const char taken = lock.lock(scratch.path()) == platform::FolderLock::locked ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    platform::FolderLock lock;
    EXPECT_EQ(lock.probe(scratch.path()), platform::FolderLock::held);
    EXPECT_EQ(lock.holder(), child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(scratch.read("gpsins.lock"), std::to_string(child) + "\n");
    EXPECT_EQ(lock.lock(scratch.path()), platform::FolderLock::locked) << lock.reason();
    close(ready[0]);
    close(ready[1]);
}

// While a run holds a folder, a second navigator into it, a replay of it
// and a replay into it are refused with exit 1, naming the holder, and
// the first run's files stay as they are.
TEST(FolderLock, AHeldFolderIsRefusedAndLeftAlone) {
    ScratchDir scratch;
    const std::string run = scratch.path() + "/run";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(scratch.path() + "/other");
    scratch.write("run/trajectory.csv", "the first run's\n");
    scratch.write("run/nav_cycles.txt", "gps 0 0\n");
    platform::FolderLock holder;
    ASSERT_EQ(holder.lock(run), platform::FolderLock::locked);
    const std::string pid = std::to_string(getpid());
    const struct {
        const char* program;
        std::string args;
        std::string message;
    } kCases[] = {
        {"gpsins-nav", "--quiet --duration 1 --dir run",
         "gpsins-nav: run is in use by process " + pid +
             " (run/gpsins.lock): nothing in it "
             "touched\n"},
        {"gpsins-replay", "other --out run",
         "gpsins-replay: run is in use by process " + pid +
             " (run/gpsins.lock): nothing in it "
             "touched\n"},
        {"gpsins-replay", "run --out elsewhere",
         "gpsins-replay: " + run + " is being recorded by process " + pid + " (" + run +
             "/gpsins.lock): replay it once that run has ended\n"},
    };
    scratch.write("other/nav_cycles.txt", "");
    scratch.write("other/ins_log.txt", "");
    scratch.write("other/time.txt", "");
    scratch.write("other/gps_log.txt", "");
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const Ran ran = run_program(scratch, c.program, c.args);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.console, c.message);
        EXPECT_EQ(scratch.read("run/trajectory.csv"), "the first run's\n");
        EXPECT_EQ(scratch.read("run/gpsins.lock"), pid + "\n");
    }
}
