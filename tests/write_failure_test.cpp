// Outputs that cannot be written: the navigator, the replay and the export
// each stop with a message naming the file and the reason, and exit 1; what
// they wrote up to then is whole, and nothing is left behind that claims a
// success. The full disk is a small tmpfs, the unwritable folder a
// read-only one (the tests run as root, for whom a 0555 folder is no bar).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

// A tmpfs mounted at `path` for the test's length. Needs root; mounted()
// says whether it is.
class Tmpfs {
public:
    Tmpfs(const std::string& path, const char* options) : path_(path) {
        std::filesystem::create_directories(path_);
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~Tmpfs() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills what room is left.
    void fill() const {
        std::FILE* f = std::fopen((path_ + "/filler").c_str(), "w");
        const std::string block(1024, 'f');
        while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        if (f) std::fclose(f);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

struct Ran {
    int status = -1;
    std::string console;
};

// A program of this build run to its end in `dir` (a shell command line).
Ran run(const std::string& dir, const std::string& command_line) {
    const std::string out = dir + "/run.out";
    const std::string command = "cd '" + dir + "' && " + command_line + " >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The rows a summary line ("gpsins-nav: 29 rows, ...") gives.
long summary_rows(const std::string& console) {
    const std::size_t at = console.rfind(" rows, ");
    if (at == std::string::npos) return -1;
    const std::size_t start = console.rfind("gpsins-nav: ", at);
    return start == std::string::npos ? -1 : std::atol(console.c_str() + start + 12);
}

Ran nav_into(const ScratchDir& scratch, Simulator& sim, const std::string& dir,
             const std::string& duration) {
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet", "--duration", duration, "--dir", dir};
    Program nav("gpsins-nav", scratch.path(), o);
    Ran ran;
    if (!nav.process().wait(60000)) return ran;
    const int status = nav.process().status();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.console = nav.console();
    return ran;
}

}  // namespace

// The disk fills during the run: the run stops at once, naming the log and
// the reason; its summary counts the rows trajectory.csv holds, and the
// folder replays to those rows. A replay or an export onto that full disk
// fails the same way, and the export leaves no file behind.
TEST(WriteFailure, AFullDiskStopsTheRunAndWhatItWroteReplays) {
    ScratchDir scratch;
    const std::string disk = scratch.path() + "/disk";
    const Tmpfs tmpfs(disk, "size=64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs mount (needs root)";
    Simulator sim(scratch.path(), {"--seed", "3"});
    ASSERT_TRUE(sim.ready());
    const Ran nav = nav_into(scratch, sim, disk, "30");
    EXPECT_EQ(nav.status, 1) << nav.console;
    EXPECT_EQ(count_of(nav.console,
                       "cannot be written (No space left on device): the run "
                       "stopped there, its logs whole up to then\n"),
              1u)
        << nav.console;
    EXPECT_EQ(count_of(nav.console, "gpsins-nav: " + disk + "/"), 1u) << nav.console;
    EXPECT_EQ(count_of(nav.console, "trajectory in"), 0u) << nav.console;
    const std::vector<std::string> rows = read_lines(disk + "/trajectory.csv");
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(summary_rows(nav.console), static_cast<long>(rows.size()) - 1) << nav.console;
    EXPECT_EQ(read_text(disk + "/trajectory.csv").back(), '\n');

    const std::string elsewhere = scratch.path() + "/replay";
    const Ran replay =
        run(scratch.path(), quoted(program_path("gpsins-replay")) + " disk --out replay");
    EXPECT_EQ(replay.status, 0) << replay.console;
    const std::vector<std::string> again = read_lines(elsewhere + "/trajectory.csv");
    // The row the disk refused may still be in nav_cycles.txt.
    ASSERT_GE(again.size(), rows.size()) << replay.console;
    EXPECT_LE(again.size(), rows.size() + 1) << replay.console;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i], rows[i]) << "row " << i;

    tmpfs.fill();
    const Ran full =
        run(scratch.path(), quoted(program_path("gpsins-replay")) + " replay --out disk/again");
    EXPECT_EQ(full.status, 1) << full.console;
    EXPECT_EQ(count_of(full.console, "cannot be written (No space left on device)"), 1u)
        << full.console;
    EXPECT_EQ(count_of(full.console, "trajectory in"), 0u) << full.console;

    const Ran exported =
        run(scratch.path(), quoted(program_path("gpsins-export")) + " replay --out disk");
    EXPECT_EQ(exported.status, 1) << exported.console;
    EXPECT_EQ(exported.console,
              "gpsins-export: disk/trajectory.gpx cannot be written (No space "
              "left on device)\n");
    for (const char* name : {"trajectory.gpx", "trajectory.kml", "trajectory.gpx.part"}) {
        EXPECT_FALSE(std::filesystem::exists(disk + "/" + name)) << name;
    }
}

// A folder that cannot be written at all: the run ends at once with exit 1,
// naming it, and claims no trajectory.
TEST(WriteFailure, AReadOnlyFolderEndsTheRunAtOnce) {
    ScratchDir scratch;
    const std::string dir = scratch.path() + "/ro";
    const Tmpfs tmpfs(dir, "ro,size=16k");
    if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs mount (needs root)";
    Simulator sim(scratch.path(), {"--seed", "3"});
    ASSERT_TRUE(sim.ready());
    const Ran nav = nav_into(scratch, sim, dir, "20");
    EXPECT_EQ(nav.status, 1) << nav.console;
    EXPECT_EQ(count_of(nav.console, dir + "/gpsins.lock"), 1u) << nav.console;
    EXPECT_EQ(count_of(nav.console, "Read-only file system"), 1u) << nav.console;
    EXPECT_EQ(count_of(nav.console, "trajectory in"), 0u) << nav.console;
    EXPECT_EQ(count_of(nav.console, " rows, "), 0u) << nav.console;
}
