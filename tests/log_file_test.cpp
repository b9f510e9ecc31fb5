// The logs' open and close. A log that cannot be opened is reported only
// where its writer asks for it. Every writer's log on a full disk (a node of
// the full device, where each write fails): the user is told once that the
// log's lines are being lost, however often the writer runs, and the
// writer's operation goes on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "gps_sentences.h"
#include "ins/ins.h"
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
         write_trajectory_header("trajectory.csv", std::nan(""));
         write_trajectory_row("trajectory.csv", 1, 0.0, std::nan(""), nullptr, NavRow());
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

#ifndef _WIN32
// A symbolic link planted under a log's name is not followed: neither the
// clearing at the start nor a writer touches the file it points to, and the
// user is told which log is skipped and why.
TEST(LogFile, ASymbolicLinkInTheFolderIsNotFollowed) {
    ScratchDir dir;
    dir.write("victim.txt", "precious\n");
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        std::filesystem::create_symlink(dir.path() + "/victim.txt", dir.path() + "/" + name);
    }
    ScriptedBackend unit;
    unit.fixed_clock = true;
    ins_port = ScriptedBackend::kHandle;
    std::string console;
    {
        ConsoleCapture capture;
        clear_log_files();
        InsPoll poll;
        ins_poll_begin(poll);
        unit.input = std::string(kInsPacketSize, '\x01');
        ins_poll_attempt(poll, 'P');
        ins_poll_end(poll);
        console = capture.take();
    }
    EXPECT_EQ(dir.read("victim.txt"), "precious\n");
    const std::string told =
        " cannot be opened (a symbolic link, which a log never follows): "
        "going on without it\n";
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/" + name)) << name;
        EXPECT_EQ(count_of(console, std::string("Log file ") + name + told), 1u) << console;
    }
    // With the console dropped (quiet mode) the user is told on standard error.
    platform::forget_log_reports();
    platform::set_console_dropped(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::open_log_file("ins_log.txt", "a"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    platform::set_console_dropped(false);
    EXPECT_EQ(err, "Log file ins_log.txt" + told);
    EXPECT_EQ(dir.read("victim.txt"), "precious\n");
}
#endif

// With a log folder set, every log is opened in it, not in the working
// directory, and the messages name the log as its writer does.
TEST(LogFile, LogsAreOpenedInTheLogFolderAndNamedAsTheWriterNamesThem) {
    ScratchDir dir;
    const std::string run = dir.path() + "/run";
    std::filesystem::create_directories(run + "/blocked.txt");
    platform::set_log_folder(run);
    std::string console;
    {
        ConsoleCapture capture;
        platform::close_log_file(platform::open_log_file("blocked.txt", "a"));
        clear_log_files();
        log_cycle(1);
        console = capture.take();
    }
    platform::set_log_folder("");
    EXPECT_EQ(console.rfind("Log file blocked.txt cannot be opened (", 0), 0u) << console;
    EXPECT_TRUE(std::filesystem::exists(run + "/gps_log.txt"));
    EXPECT_EQ(dir.read("run/nav_cycles.txt").rfind("cycle 1 ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/gps_log.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nav_cycles.txt"));
}

// A poll that waits for a valid packet may go on for long: each packet's
// lines reach the logs as it comes, not when the poll ends.
TEST(LogFile, APollsLinesReachTheLogsPacketByPacket) {
    ScratchDir dir;
    ScriptedBackend unit;
    unit.fixed_clock = true;
    ins_port = ScriptedBackend::kHandle;
    InsPoll poll;
    std::vector<std::size_t> lines;  // of each log after each attempt
    {
        ConsoleCapture capture;
        ins_poll_begin(poll);
        for (int n = 1; n <= 3; ++n) {
            unit.input = std::string(kInsPacketSize, '\x01');  // fails the checksum
            ins_poll_attempt(poll, 'P');
            lines.push_back(count_of(dir.read("ins_log.txt"), "\n"));
            lines.push_back(count_of(dir.read("time.txt"), "\n"));
        }
        ins_poll_end(poll);
    }
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 1, 2, 2, 3, 3}));
    std::string line;
    for (int g = 0; g < kInsPacketSize / 2; ++g) line += "0101 ";
    EXPECT_EQ(dir.read("ins_log.txt"), line + "\n" + line + "\n" + line + "\n");
}

class LogOnFullDisk : public ::testing::TestWithParam<Case> {};

TEST_P(LogOnFullDisk, IsReportedOnceAndTheWriterGoesOn) {
    const Case& c = GetParam();
    ScratchDir dir;
    if (!dir.make_full_device(c.log))
        GTEST_SKIP() << "no full device can be made here (it needs root on Linux)";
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

#ifndef _WIN32
// A file system of 16 KB (tmpfs) mounted in the scratch directory, the
// working directory while it exists. Needs root; mounted() says whether it is.
class SmallDisk {
public:
    explicit SmallDisk(const ScratchDir& dir) : dir_(dir.path()), path_(dir.path() + "/disk") {
        std::filesystem::create_directory(path_);
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16k") == 0;
        if (mounted_) mounted_ = chdir(path_.c_str()) == 0;
    }
    ~SmallDisk() {
        if (!mounted_) return;
        if (chdir(dir_.c_str()) != 0) std::perror(dir_.c_str());
        umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Fills what room is left with a file of its own.
    void fill() {
        std::FILE* f = std::fopen("filler", "w");
        const std::string block(4096, 'f');
        while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        if (f) std::fclose(f);
    }
    void free() { std::remove("filler"); }

private:
    std::string dir_;
    std::string path_;
    bool mounted_ = false;
};

std::vector<std::string> lines_of(const char* path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Packet n of a run, told from the others by its bytes 2 and 3.
std::string packet(int n) {
    std::string p = "\x55\xaa";
    p += static_cast<char>(n >> 8);
    p += static_cast<char>(n & 0xff);
    for (int i = 4; i < 22; ++i) p += static_cast<char>('A' + i);
    int sum = 0;
    for (int i = 2; i < 22; ++i) sum += static_cast<unsigned char>(p[i]);
    p += static_cast<char>(sum >> 8);
    p += static_cast<char>(sum & 0xff);
    return p;
}

std::string log_line(const std::string& packet) {
    std::string line;
    char group[8];
    for (std::size_t i = 0; i < packet.size(); i += 2) {
        std::snprintf(group, sizeof group, "%02x%02x ", static_cast<unsigned char>(packet[i]),
                      static_cast<unsigned char>(packet[i + 1]));
        line += group;
    }
    return line;
}

// The inertial unit's polls fill the disk, go on while it is full, and go
// on once room is made again. Each log holds whole lines only, ins_log.txt
// and time.txt hold the same packets (a packet's two lines are kept
// together), and the user is told once that lines are being lost and once
// how many were lost when the logs can be written again.
TEST(LogFile, AFullDiskKeepsWholeLinesAndPacketsPairedAndItsEndIsReported) {
    ScratchDir dir;
    SmallDisk disk(dir);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount (needs root)";
    ScriptedBackend unit;
    unit.fixed_clock = true;
    unit.now.wHour = 4;
    ins_port = ScriptedBackend::kHandle;
    int sent = 0;
    const auto poll = [&](int packets) {
        for (int i = 0; i < packets; ++i) {
            unit.input = packet(sent++);
            unit.now.wMilliseconds = static_cast<std::uint16_t>(sent % 1000);
            unit.now.wSecond = static_cast<std::uint16_t>(sent / 1000);
            poll_ins('P');
        }
    };
    clear_log_files();
    std::string console;
    {
        ConsoleCapture capture;
        poll(10);
        disk.fill();
        poll(150);  // ins_log.txt's last block fills up first
        disk.free();
        poll(5);
        console = capture.take();
    }
    const std::vector<std::string> log = lines_of("ins_log.txt");
    const std::vector<std::string> times = lines_of("time.txt");
    ASSERT_EQ(log.size(), times.size());
    ASSERT_GE(log.size(), 15u);
    // The packets kept are those sent before the disk was full and after;
    // their times are the ones they were read at.
    std::vector<int> kept;
    for (int n = 0; n < sent; ++n) {
        if (kept.size() < log.size() && log[kept.size()] == log_line(packet(n))) kept.push_back(n);
    }
    ASSERT_EQ(kept.size(), log.size()) << "a line that is no whole packet's";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(times[i], "4 0 " + std::to_string((kept[i] + 1) / 1000) + " " +
                                std::to_string((kept[i] + 1) % 1000))
            << i;
    }
    EXPECT_EQ(kept.back(), sent - 1);

    const std::size_t lost = static_cast<std::size_t>(sent) - log.size();
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(count_of(console, "Log file ins_log.txt cannot be written ("), 1u) << console;
    EXPECT_EQ(count_of(console, "Log file time.txt cannot be written ("), 1u) << console;
    for (const char* name : {"ins_log.txt", "time.txt"}) {
        EXPECT_EQ(count_of(console, std::string(name) + " writable again: "), 1u) << console;
        EXPECT_EQ(count_of(console, std::string(name) + " writable again: " + std::to_string(lost) +
                                        " lines were lost\n"),
                  1u)
            << console;
    }
}
#endif

}  // namespace
