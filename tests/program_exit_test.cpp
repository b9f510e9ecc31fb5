// What the programs tell a script by their exit status and messages: a run
// that ended as asked, a run without any instrument, a run on which nothing
// came, and the options that print and exit without touching a port.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

// Runs a program to its end (at most timeout_ms); its exit status, or -1
// when it had to be killed or died of a signal.
int exit_status(Program& program, int timeout_ms) {
    if (!program.process().wait(timeout_ms)) return -1;
    const int status = program.process().status();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string version() {
    return std::string(" ") + GPSINS_VERSION_TEXT + "\n";
}

// gpsins-nav for a few seconds against the simulator with the given options.
int nav_run_status(const std::vector<std::string>& sim_options, std::string& console) {
    ScratchDir scratch;
    Simulator sim(scratch.path(), sim_options);
    if (!sim.ready()) return -2;
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet", "--duration", "4"};
    Program nav("gpsins-nav", scratch.path(), o);
    const int status = exit_status(nav, 30000);
    console = nav.console();
    return status;
}

}  // namespace

TEST(ExitStatus, NavRunThatEndsAsAskedIsZero) {
    std::string console;
    EXPECT_EQ(nav_run_status({"--seed", "3"}, console), 0) << console;
    EXPECT_EQ(count_of(console, "gpsins-nav: nothing came"), 0u);
}

TEST(ExitStatus, NavRunOnWhichNothingCameIsAFailureAndSaysSo) {
    std::string console;
    EXPECT_EQ(nav_run_status({"--ins-silent", "--gps-silent", "--accl-silent"}, console), 1)
        << console;
    EXPECT_EQ(count_of(console,
                       "gpsins-nav: nothing came from any instrument during the run "
                       "(--ins COM8, --gps COM2, --accl COM1)"),
              1u)
        << console;
}

// No port can be opened: the navigator says so at once, naming each device as
// the user gave it, and never a COM number the user did not name.
TEST(ExitStatus, NavWithoutAnyInstrumentEndsAtOnceNamingTheDevicesGiven) {
    ScratchDir scratch;
    ProgramOptions o;
    o.args = {"--ins", scratch.path() + "/no-ins", "--gps", scratch.path() + "/no-gps", "--accl",
              "COM55"};
    o.env = {{"COM55", scratch.path() + "/no-accl"}};
    Program nav("gpsins-nav", scratch.path(), o);
    ASSERT_EQ(exit_status(nav, 10000), 1);
    const std::string console = nav.console();
    const std::string dir = scratch.path();
    EXPECT_EQ(count_of(console, dir + "/no-ins: No such file or directory\n"), 1u) << console;
    EXPECT_EQ(count_of(console, dir + "/no-gps: No such file or directory\n"), 1u) << console;
    EXPECT_EQ(count_of(console, "\\\\.\\COM55 -> " + dir + "/no-accl: No such file"), 1u)
        << console;
    EXPECT_EQ(count_of(console, "COM97"), 0u) << console;
    EXPECT_EQ(count_of(console, "COM98"), 0u) << console;
    EXPECT_EQ(count_of(console, "gpsins-nav: no instrument could be opened (--ins " + dir +
                                    "/no-ins, --gps " + dir + "/no-gps, --accl COM55)\n"),
              1u)
        << console;
}

TEST(ExitStatus, GpsinsWithoutItsInertialUnitEndsAtOnce) {
    ScratchDir scratch;
    ProgramOptions o;
    o.env = {{"COM8", scratch.path() + "/no-ins"}, {"COM1", scratch.path() + "/no-accl"}};
    Program gpsins("gpsins", scratch.path(), o);
    ASSERT_EQ(exit_status(gpsins, 10000), 1);
    const std::string console = gpsins.console();
    EXPECT_EQ(count_of(console, "gpsins: the inertial unit's port COM8 could not be opened"), 1u)
        << console;
    EXPECT_EQ(count_of(console, "Ins not connected"), 0u) << console;
}

// --help and --version print and exit; no port is opened and no log touched.
// Anything else is a mistake: usage on standard error, status 2.
TEST(ExitStatus, OptionsThatOnlyPrint) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string output;  // the start of what it prints
    } cases[] = {
        {"gpsins", {"--help"}, 0, "usage: gpsins [--help | --version]\n"},
        {"gpsins", {"-h"}, 0, "usage: gpsins"},
        {"gpsins", {"--version"}, 0, "gpsins" + version()},
        {"gpsins", {"--verbose"}, 2, "gpsins: unexpected argument --verbose\nusage: gpsins"},
        {"gpsins", {"--help", "--version"}, 2, "gpsins: unexpected argument --help\n"},
        {"gpsins", {"COM8"}, 2, "gpsins: unexpected argument COM8\n"},
        {"gpsins-nav", {"--version"}, 0, "gpsins-nav" + version()},
        {"gpsins-nav", {"--help"}, 0, "usage: gpsins-nav [options]\n"},
        {"gpsins-nav", {"--bogus"}, 2, "gpsins-nav: unknown option --bogus"},
        {"gpsins-replay", {"--version"}, 0, "gpsins-replay" + version()},
        {"gpsins-replay", {"-h"}, 0, "usage: gpsins-replay DIR [--out OUT] [--skip-malformed]"},
        {"gpsins-replay", {"run", "--out"}, 2, "usage: gpsins-replay"},
        {"gpsins-replay", {"run", "other"}, 2, "usage: gpsins-replay"},
        {"gpsins-replay", {"--out", "o", "--skip-malformed"}, 2, "usage: gpsins-replay"},
        {"gpsins-export", {"--help"}, 0, "usage: gpsins-export DIR [--out OUT] [--pos] | --help"},
        {"gpsins-export", {"run", "--version"}, 0, "gpsins-export" + version()},
        {"gpsins-export", {"run", "--skip-malformed"}, 2, "usage: gpsins-export"},
        {"gpsins-sim", {"--version"}, 0, "gpsins-sim" + version()},
        // The simulator's numbers are read whole: text is no number.
        {"gpsins-sim",
         {"--duration", "ten"},
         2,
         "gpsins-sim: --duration wants a number (see --help)\n"},
        {"gpsins-sim",
         {"--ins-com", "8x"},
         2,
         "gpsins-sim: --ins-com wants a whole number (see --help)\n"},
        {"gpsins-sim", {"--gps-outage", "75"}, 2, "gpsins-sim: --gps-outage wants T,D (numbers)"},
        {"gpsins-sim", {"--gps-quality", "1.5"}, 2, "gpsins-sim: --gps-quality wants Q, a whole"},
        {"gpsins-sim", {"--start", "1.29,103.85"}, 2, "gpsins-sim: --start wants LAT,LON,ALT"},
        {"gpsins-sim",
         {"--gps-outgae", "3,4"},
         2,
         "gpsins-sim: unknown option --gps-outgae (see --help)\n"},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        ProgramOptions o;
        o.args = c.args;
        o.env = {{"COM8", scratch.path() + "/no-ins"}, {"COM1", scratch.path() + "/no-accl"}};
        Program program(c.program, scratch.path(), o);
        EXPECT_EQ(exit_status(program, 5000), c.status) << c.program << " " << c.args[0];
        const std::string console = program.console();
        EXPECT_EQ(console.substr(0, c.output.size()), c.output) << c.program << " " << c.args[0];
        // The simulator's mistakes are said in one line, which stays in sight.
        if (c.status == 2 && std::string(c.program) == "gpsins-sim") {
            EXPECT_EQ(count_of(console, "\n"), 1u) << console;
        }
        EXPECT_EQ(count_of(console, "no-ins"), 0u) << c.program << ": a port was opened";
        EXPECT_FALSE(scratch.exists("ins_log.txt")) << c.program << ": the logs were touched";
    }
}

TEST(ExitStatus, HelpDocumentsTheExitStatus) {
    ScratchDir scratch;
    for (const char* name : {"gpsins", "gpsins-nav"}) {
        ProgramOptions o;
        o.args = {"--help"};
        Program program(name, scratch.path(), o);
        ASSERT_EQ(exit_status(program, 5000), 0);
        EXPECT_EQ(count_of(program.console(), "Exit status: 0 when"), 1u) << name;
    }
}

// Standard output into a pipe whose reader ends early (`gpsins-nav | head`)
// ends nothing: the console is dropped, the run goes on to its end, its
// summary comes on standard error and the rows it counts are all in
// trajectory.csv, whole.
TEST(ExitStatus, NavWhoseStandardOutputIsClosedRunsToItsEnd) {
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "--quiet" : "console");
        ScratchDir scratch;
        Simulator sim(scratch.path(), {"--seed", "3"});
        ASSERT_TRUE(sim.ready());
        std::string env;
        for (const auto& [name, device] : sim.env()) env += name + "='" + device + "' ";
        // Quiet, the banners and a status line a second: head has gone after 5 s.
        const std::string nav =
            env + "'" + program_path("gpsins-nav") + "' --duration 9" + (quiet ? " --quiet" : "");
        const std::string command = "cd '" + scratch.path() + "' && (" + nav +
                                    " 2>err.txt; echo $? >status.txt) | head -8 >head.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(scratch.read("status.txt"), "0\n");
        EXPECT_EQ(count_of(scratch.read("head.txt"), "\n"), 8u);
        const std::string err = scratch.read("err.txt");
        EXPECT_EQ(count_of(err, "gpsins-nav: standard output cannot be written"), 1u) << err;
        const std::size_t at = err.find("gpsins-nav: ", err.find("the run goes on\n"));
        ASSERT_NE(at, std::string::npos) << err;
        const long rows = std::atol(err.c_str() + at + 12);
        EXPECT_EQ(err.compare(at + 12 + std::to_string(rows).size(), 6, " rows,"), 0) << err;
        EXPECT_GT(rows, 0);
        const std::string trajectory = scratch.read("trajectory.csv");
        EXPECT_EQ(static_cast<long>(count_of(trajectory, "\n")), rows + 1);
        EXPECT_EQ(trajectory.back(), '\n');
    }
}
