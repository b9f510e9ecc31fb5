// The reason a program gives for a failure is that of the call that failed:
// an output directory on a read-only file system is said to be on one, not
// missing (a second call, the change into it, would say so).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using testing_support::program_path;
using testing_support::read_text;
using testing_support::ScratchDir;

namespace {

TEST(ErrorReason, AnOutputDirectoryOnAReadOnlyFileSystemIsSaidToBeOnOne) {
    ScratchDir dir;
    const std::string ro = dir.path() + "/ro";
    std::filesystem::create_directory(ro);
    if (mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
        GTEST_SKIP() << "no read-only tmpfs mount (needs root)";
    }
    dir.write("nav_cycles.txt", "");
    for (const char* name : {"ins_log.txt", "time.txt", "gps_log.txt"}) dir.write(name, "");
    const std::string commands[] = {
        "'" + program_path("gpsins-nav") + "' --dir '" + ro + "/logs' --duration 1",
        "'" + program_path("gpsins-replay") + "' '" + dir.path() + "' --out '" + ro + "/logs'",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const int status = std::system((command + " >out.txt 2>&1 </dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        const std::string out = read_text(dir.path() + "/out.txt");
        EXPECT_NE(out.find(ro + "/logs: Read-only file system"), std::string::npos) << out;
    }
    umount2(ro.c_str(), MNT_DETACH);
}

}  // namespace
