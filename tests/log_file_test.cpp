// The logs' open and close. A log that cannot be opened is reported only
// where its writer asks for it. Every writer's log on a full disk (a symlink
// to /dev/full, where each write fails): the user is told once that the
// log's lines are being lost, however often the writer runs, and the
// writer's operation goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "accl/accl.h"
#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "gps_sentences.h"
#include "matrix/matrix.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/scratch_dir.h"
#include "support/scripted_backend.h"

using testing_support::ConsoleCapture;
using testing_support::ScratchDir;
using testing_support::ScriptedBackend;

namespace {

const std::string kAcclMessage = "x= 0.012 y=-0.981 z= 0.100 \r\n";

struct Case {
    const char* what;
    const char* log;  // the log on the full disk
    // One run of the writer on `device`; false when the operation itself
    // did not go on as it does with a healthy disk.
    std::function<bool(ScriptedBackend& device, const ScratchDir& dir)> run;
    const char* printed;  // what each run prints as with a healthy disk
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const Case kCases[] = {
    {"GpsData", "gps_data.txt",
     [](ScriptedBackend&, const ScratchDir& dir) {
         gps_test::reset_gps_state();
         const std::size_t logged = dir.read("gps_log.txt").size();
         return parse_gps_sentences((gps_test::kGga + gps_test::kVtg).c_str()) == 1 &&
                gps_fix.satelliteNo == 8 && dir.read("gps_log.txt").size() > logged;
     },
     "\nGPS String processed"},
    {"GpsLog", "gps_log.txt",
     [](ScriptedBackend&, const ScratchDir& dir) {
         gps_test::reset_gps_state();
         const std::size_t logged = dir.read("gps_data.txt").size();
         return parse_gps_sentences((gps_test::kGga + gps_test::kVtg).c_str()) == 1 &&
                dir.read("gps_data.txt").size() > logged;
     },
     "\nGPS String processed"},
    {"Accelerometer", "accl.txt",
     [](ScriptedBackend& device, const ScratchDir&) {
         accl_acceleration[1] = 0.0;
         device.input = kAcclMessage;
         read_accelerometer(0);
         return accl_acceleration[1] < -9.6 && accl_acceleration[1] > -9.7;
     },
     "\nAcceleration : 0.117974 -9.644407 0.983120\n"},
    {"FilterMatrix", "kalman_gps_data.txt",
     [](ScriptedBackend&, const ScratchDir&) {
         Matrix m(2, 1);
         m.element[0][0] = 1.5;
         m.element[1][0] = -2.0;
         m.write_matrix();
         return true;
     },
     "1.500000 -2.000000 \n"},
    {"Trajectory", "trajectory.csv",
     [](ScriptedBackend&, const ScratchDir&) {
         write_trajectory_header("trajectory.csv");
         write_trajectory_row("trajectory.csv", 1, 0.0, nullptr);
         return true;
     },
     ""},
    {"CycleLog", "nav_cycles.txt",
     [](ScriptedBackend&, const ScratchDir&) {
         log_cycle(7);
         return true;
     },
     ""},
};

// A log that cannot be opened (here a directory of its name) is skipped;
// the message, once per name, only where the writer asks for it.
TEST(LogFile, OpenFailureIsReportedOnceWhereAsked) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() + "/reported.txt");
    std::filesystem::create_directory(dir.path() + "/quiet.txt");
    std::string console;
    {
        ConsoleCapture capture;
        for (int run = 0; run < 2; ++run) {
            std::FILE* reported = platform::open_log_file("reported.txt", "a");
            std::FILE* quiet = platform::open_log_file("quiet.txt", "a", platform::LogOpen::quiet);
            EXPECT_EQ(reported, nullptr);
            EXPECT_EQ(quiet, nullptr);
            platform::close_log_file(reported);
            platform::close_log_file(quiet);
        }
        std::FILE* healthy = platform::open_log_file("healthy.txt", "a");
        ASSERT_NE(healthy, nullptr);
        std::fputs("line\n", healthy);
        platform::close_log_file(healthy);
        console = capture.take();
    }
    // The reason is the system's own text.
    EXPECT_EQ(console.rfind("Log file reported.txt cannot be opened (", 0), 0u) << console;
    EXPECT_EQ(count_of(console, "): going on without it\n"), 1u) << console;
    EXPECT_EQ(count_of(console, "\n"), 1u) << console;
    EXPECT_EQ(dir.read("healthy.txt"), "line\n");
}

class LogOnFullDisk : public ::testing::TestWithParam<Case> {};

TEST_P(LogOnFullDisk, IsReportedOnceAndTheWriterGoesOn) {
    const Case& c = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "no full device on this system";
#endif
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/full", dir.path() + "/" + c.log);
    ScriptedBackend device;
    device.fixed_clock = true;
    accl_port = ScriptedBackend::kHandle;

    std::string console;
    for (int run = 0; run < 3; ++run) {
        ConsoleCapture capture;
        const bool went_on = c.run(device, dir);
        console += capture.take();
        EXPECT_TRUE(went_on) << "run " << run;
    }
    EXPECT_EQ(count_of(console, std::string("Log file ") + c.log +
                                    " cannot be written (No space left on device): its lines "
                                    "are being lost\n"),
              1u)
        << console;
    if (*c.printed) {
        EXPECT_EQ(count_of(console, c.printed), 3u) << console;
    }
    EXPECT_EQ(count_of(console, c.log), 1u) << "no other message names the log:\n" << console;
}

INSTANTIATE_TEST_SUITE_P(Writers, LogOnFullDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
