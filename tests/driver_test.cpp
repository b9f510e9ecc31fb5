// The driver: the log files at start, start-up against the simulated unit
// (answering and silent, with the operator's key), and the real gpsins
// program against the real gpsins-sim.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "ins/ins.h"
#include "ins_test_support.h"
#include "support/console.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using testing_support::console_of;
using testing_support::ConsoleInput;
using testing_support::Pty;
using testing_support::ScratchDir;
using testing_support::SimulatedInsUnit;

namespace {

// In the order of kLogFiles, since the first test compares the two arrays index by index.
// ins_calc.txt is left out because clearing must not touch it.
const char* const kNine[] = {
    "accl.txt",      "time.txt",    "ins_log.txt",         "ins_data.txt",
    "gps_data.txt",  "gps_log.txt", "kalman_gps_data.txt", "kalman_ins_data.txt",
    "kalman_log.txt"};

// The newline is dropped and a final one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
// Empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compared as a prefix of the console output, so both ports must open in this order before
// anything else is printed.
const std::string kOpeners =
    "Accl Connected to Serial\nAccl Status Received\nSerial Parameters Set\nAccl Timeouts Set\n"
    "INS Connected to Serial\nINS Status Received\nINS Serial Parameters Set\nINS Timeouts Set\n";

}  // namespace

TEST(Driver, NineLogsAreEmptiedInsCalcKeepsItsContent) {
    ScratchDir dir;
    // Old text goes in first, so that an empty file afterwards proves truncation and not mere
    // creation.
    for (const char* name : kNine) dir.write(name, "old content\n");
    dir.write("ins_calc.txt", "kept\n");
    const std::string out = console_of([] { clear_log_files(); });
    for (const char* name : kNine) {
        EXPECT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(dir.read(name), "") << name;
    }
    EXPECT_EQ(dir.read("ins_calc.txt"), "kept\n");
    EXPECT_EQ(out, "");
    // Must hold before the loop, which indexes kNine up to kLogFileCount.
    ASSERT_EQ(kLogFileCount, 9);
    for (int i = 0; i < kLogFileCount; ++i) EXPECT_STREQ(kLogFiles[i], kNine[i]);
}

TEST(Driver, ALogThatCannotBeClearedIsReportedAndTheOthersStillAre) {
    ScratchDir dir;
    // A directory of that name cannot be opened for writing, even by root. kalman_log.txt comes
    // later in the list, so its being emptied shows that clearing goes on past the failure.
    mkdir("gps_log.txt", 0755);
    dir.write("kalman_log.txt", "old\n");
    const std::string out = console_of([] { clear_log_files(); });
    EXPECT_NE(out.find("Log file gps_log.txt cannot be opened"), std::string::npos);
    EXPECT_EQ(dir.read("kalman_log.txt"), "");
}

TEST(Driver, AnsweringUnitStartsPollingWithoutTheDriverPrintingAnything) {
    ScratchDir dir;
    Pty accl;
    accl.map_as_com(1);
    SimulatedInsUnit sim;
    ConsoleInput input("x\n");
    char mode = 0;
    const std::string out = console_of([&] { mode = start_gpsins(); });
    EXPECT_EQ(mode, 'P');
    EXPECT_EQ(out.substr(0, kOpeners.size()), kOpeners);
    // The expected ending is 34 characters long and has no newline, so anything printed after it
    // fails the comparison.
    EXPECT_EQ(out.substr(out.size() - 34), "INS Configuration Time : 0 seconds");
    // Both bytes of "x\n" are still unread: an answering unit costs the operator no key.
    EXPECT_EQ(input.remaining(), 2u);
}

TEST(Driver, SilentUnitIsReportedAndTheDriverWaitsForOneCharacterOrEndOfInput) {
    for (const std::string keys : {"x\n", ""}) {
        ScratchDir dir;
        Pty accl;
        accl.map_as_com(1);
        sim::InstrumentConfig config;
        config.faults.silent = true;
        SimulatedInsUnit sim(config);
        ConsoleInput input(keys);
        char mode = 0;
        const std::string out = console_of([&] { mode = start_gpsins(); });
        EXPECT_EQ(mode, 'e');
        const std::string end = "Ping Error: Pinging Again\nIns not connected\n";
        EXPECT_EQ(out.substr(out.size() - end.size()), end);
        EXPECT_EQ(input.remaining(), keys.empty() ? 0u : 1u);  // one character taken
        EXPECT_EQ(sim.unit().pings(), 12);
    }
}

// The real programs: gpsins-sim on its pseudo-terminals, gpsins against it in
// a scratch directory for a few seconds, then SIGTERM, or SIGHUP (the
// terminal closed), which ends it the same way.
class DriverProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(DriverProgram, GpsinsAgainstTheSimulatorLogsAndDecodesPacketsAndStopsCleanly) {
    ScratchDir dir;
    const std::string bin = GPSINS_BINARY_DIR;
    const std::string script =
        "set -e\n"
        "'" +
        bin +
        "/gpsins-sim' --env sim.env --record record --duration 8 --ins-axes earth "
        ">/dev/null 2>sim.err &\n"
        "for i in $(seq 100); do [ -f sim.env ] && break; sleep 0.05; done\n"
        ". ./sim.env\n"
        "'" +
        bin +
        "/gpsins' >console.txt 2>gpsins.err </dev/null &\n"
        "pid=$!\n"
        "sleep 3\n"
        "kill -" +
        std::string(GetParam()) +
        " $pid\n"
        "wait $pid\n"
        "echo $? >status.txt\n"
        "kill -TERM %1\n"
        "wait\n";
    dir.write("run.sh", script);
    ASSERT_EQ(std::system("bash run.sh"), 0) << dir.read("gpsins.err") << dir.read("sim.err");
    EXPECT_EQ(dir.read("status.txt"), "0\n");  // ended normally on the signal

    const std::vector<std::string> log = lines_of(dir.read("ins_log.txt"));
    const std::vector<std::string> times = lines_of(dir.read("time.txt"));
    EXPECT_GT(log.size(), 150u);  // about 137 a second at 38400 baud
    EXPECT_EQ(times.size(), log.size());

    // Each logged packet is one the unit sent intact, in order; at most the
    // one under way at the stop was not logged.
    std::vector<std::string> marks, sent;
    for (const std::string& line : lines_of(dir.read("record/ins.txt"))) {
        const std::size_t mark = line.find(' ') + 1;
        const std::size_t payload = line.find(' ', mark) + 1;
        marks.push_back(line.substr(mark, payload - mark - 1));
        sent.push_back(line.substr(payload));
    }
    ASSERT_GE(sent.size(), log.size());
    EXPECT_LE(sent.size() - log.size(), 1u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(marks[i], "intact") << i;
        EXPECT_EQ(log[i], sent[i]) << i;
    }

    // The console: every packet dumped in full, none invalid.
    const std::string console = dir.read("console.txt");
    const std::vector<std::string> lines = lines_of(console);
    std::size_t dumps = 0;
    for (const std::string& line : lines) dumps += line.rfind("ins_data_sample[23] = ", 0) == 0;
    EXPECT_EQ(dumps, log.size());
    EXPECT_EQ(console.find("Invalid INS data"), std::string::npos);
    EXPECT_EQ(lines.back().substr(0, 22), "ins_data_sample[23] = ");

    EXPECT_TRUE(dir.exists("ins_calc.txt"));
    EXPECT_EQ(dir.read("ins_calc.txt"), "");
    for (const char* never : {"ins_data.txt", "kalman_ins_data.txt", "kalman_log.txt"}) {
        EXPECT_EQ(dir.read(never), "") << never;
    }
}

// The signal's name ends the test's name, as in ".../TERM", where the default would be an index.
INSTANTIATE_TEST_SUITE_P(Signals, DriverProgram, ::testing::Values("TERM", "HUP"),
                         [](const auto& info) { return std::string(info.param); });
