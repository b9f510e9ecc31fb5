// Every script of the tree says its version as the programs do, and does
// nothing else: run-tests and run-demo would otherwise build and run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "support/process.h"
#include "support/scratch_dir.h"

using namespace testing_support;

TEST(ScriptVersion, EveryScriptSaysItsVersionAndStops) {
    const char* const scripts[] = {"tools/gpsins-plot",  "tools/run-demo",  "tools/run-tests",
                                   "tools/install-deps", "tools/play-nmea", "tools/gpsins-version",
                                   "bench/nav-accuracy"};
    for (const std::string script : scripts) {
        ScratchDir scratch;
        Process::Options o;
        o.argv = {std::string(GPSINS_SOURCE_DIR) + "/" + script, "--version"};
        o.cwd = scratch.path();
        o.stdout_path = scratch.path() + "/out.txt";
        Process process(o);
        ASSERT_TRUE(process.wait(20000)) << script;
        EXPECT_TRUE(WIFEXITED(process.status()) && WEXITSTATUS(process.status()) == 0) << script;
        const std::string name = script.substr(script.find('/') + 1);
        EXPECT_EQ(read_text(o.stdout_path), name + " " + GPSINS_VERSION_TEXT + "\n") << script;
    }
}
