// The replay on logs that are not what a run left: a log missing or not a
// file, malformed lines, and logs that disagree with what nav_cycles.txt
// records of them, each named; the replay stops at the first, or with
// --skip-malformed leaves it out and counts it. A run cut at its end
// replays up to its last whole cycle. The logs are those of
// a small run written here: nine cycles, one inertial packet before each,
// started by the operator with an empty hemisphere field, one row a cycle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "filter/filter.h"
#include "ins/ins.h"
#include "support/process.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

using testing_support::program_path;
using testing_support::read_lines;
using testing_support::read_text;
using testing_support::ScratchDir;

namespace {

constexpr int kCycles = 9;

platform::SystemTime clock_at(int second, int ms) {
    platform::SystemTime t{};
    t.wYear = 2024, t.wMonth = 5, t.wDay = 1;
    t.wHour = 4, t.wMinute = 7, t.wSecond = static_cast<std::uint16_t>(second);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// An ins_log.txt line of a valid packet, as the poll writes it.
std::string packet_line(int n) {
    unsigned char p[24] = {0x55, 0xaa};
    for (int i = 2; i < 22; ++i) p[i] = static_cast<unsigned char>(n * 7 + i);
    unsigned sum = 0;
    for (int i = 2; i < 22; ++i) sum += p[i];
    p[22] = static_cast<unsigned char>(sum >> 8);
    p[23] = static_cast<unsigned char>(sum & 0xff);
    std::string line;
    char group[8];
    for (int i = 0; i < 24; i += 2) {
        std::snprintf(group, sizeof group, "%02x%02x ", p[i], p[i + 1]);
        line += group;
    }
    return line;
}

// Lines 1..: the file's lines with line `n` replaced, or appended past the end.
void replace_line(const std::string& path, std::size_t n, const std::string& text,
                  bool ended = true) {
    std::vector<std::string> lines = read_lines(path);
    if (n > lines.size()) lines.resize(n);
    lines[n - 1] = text;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i];
        if (ended || i + 1 < lines.size()) out << '\n';
    }
}

class Replay : public ::testing::Test {
protected:
    // The run's logs in the scratch directory, as a run writes them: packet
    // n at second 30 + n .100, the start at 30.250 after packet 0, then for
    // each cycle n its packet, a GPS read, the filter step at 30 + n .250
    // and the row of that time.
    void SetUp() override {
        clear_log_files();
        step_end_time = clock_at(30, 250);
        initial_position = InitialPosition{};
        initial_position.gpsFixUsed = 0;
        initial_position.latDirection = '\0';  // an empty field
        initial_position.lonDirection = 'E';
        initial_position.latitude = 1.29;
        initial_position.longitude = 103.85;
        for (int n = 0; n <= kCycles; ++n) {
            hex += packet_line(n) + "\n";
            times += "4 7 " + std::to_string(30 + n) + " 100\n";
            dir.write("ins_log.txt", hex);
            dir.write("time.txt", times);
            if (n == 0) {
                log_initialisation();
                continue;
            }
            // A sentence the receiver's session rejects: a read's slice.
            gps += "$GPTXT,01,01,02,cycle " + std::to_string(n) + "*00\r\n";
            dir.write("gps_log.txt", gps);
            log_gps_read(std::nan(""));
            step_end_time = clock_at(30 + n, 250);
            log_cycle(n);
            log_row(n, ((4 * 60 + 7) * 60 + 30 + n) * 1000.0 + 250);
        }
    }

    struct Outcome {
        int status = -1;
        std::string console;
        std::size_t rows = 0;
    };
    Outcome replay(const std::string& options = "") {
        const std::string out = dir.path() + "/replay.out";
        const std::string command = "'" + program_path("gpsins-replay") + "' '" + dir.path() +
                                    "' " + options + " >'" + out + "' 2>&1";
        Outcome o;
        const int status = std::system(command.c_str());
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.console = read_text(out);
        for (const std::string& line : read_lines(dir.path() + "/replay/trajectory.csv")) {
            o.rows += !line.empty() && line[0] >= '0' && line[0] <= '9';
        }
        return o;
    }

    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    ScratchDir dir;
    std::string hex, times, gps;
};

TEST_F(Replay, AnEmptyHemisphereFieldLeavesEveryCycle) {
    const Outcome o = replay();
    EXPECT_EQ(o.status, 0) << o.console;
    EXPECT_EQ(o.rows, static_cast<std::size_t>(kCycles)) << o.console;
    EXPECT_EQ(o.console.find("malformed"), std::string::npos) << o.console;
}

// A navigator polling in mode 'C' logs the times in ins_arrival.txt and none
// in time.txt: the replay takes them from there and gives the same rows
// (time.txt, empty as such a run leaves it, is not read); a packet without its
// arrival line is named with the arrival log.
TEST_F(Replay, TheArrivalLogGivesThePacketsTimesWhenThereIsOne) {
    replay();
    const std::string from_time_log = read_text(path("replay/trajectory.csv"));
    dir.write(kInsArrivalLog, times);
    dir.write("time.txt", "");
    Outcome o = replay();
    EXPECT_EQ(o.status, 0) << o.console;
    EXPECT_EQ(read_text(path("replay/trajectory.csv")), from_time_log);
    replace_line(path("ins_log.txt"), 11, packet_line(10));
    o = replay();
    EXPECT_EQ(o.status, 1) << o.console;
    EXPECT_NE(o.console.find(path("ins_log.txt") + " line 11: has no line in ins_arrival.txt"),
              std::string::npos)
        << o.console;
}

// Each input missing, or a folder of its name: named, with its reason.
TEST_F(Replay, AMissingInputIsNamedWithANonZeroExit) {
    for (const char* name : {"nav_cycles.txt", "ins_log.txt", "time.txt", "gps_log.txt"}) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(name) + (folder ? " a folder" : " missing"));
            const std::string saved = dir.read(name);
            std::filesystem::remove(path(name));
            if (folder) std::filesystem::create_directory(path(name));
            const Outcome o = replay();
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.console.find(path(name) + ": " +
                                     (folder ? "Is a directory" : "No such file or directory")),
                      std::string::npos)
                << o.console;
            std::filesystem::remove(path(name));
            dir.write(name, saved);
        }
    }
}

// A malformed line: named by file and line; the replay stops there with the
// rows before it, or, with --skip-malformed, goes on without it.
TEST_F(Replay, AMalformedLineIsNamedAndStopsTheReplayUnlessSkipped) {
    struct Case {
        const char* file;
        std::size_t line;
        std::string text;
        bool ended;
        const char* what;
        std::size_t rows_stopped;  // the cycles before the line is needed
        std::size_t rows_skipped;
    };
    const Case cases[] = {
        // nav_cycles.txt: line 1 the start, then a GPS read, a filter step
        // and a row each: row n is line 3n + 1.
        {"nav_cycles.txt", 7, "row 2 x", true, "not an event", 1, kCycles - 1},
        {"nav_cycles.txt", 7, std::string(5000, '7'), true, "too long", 1, kCycles - 1},
        // Packet 5 is looked at by cycle 4, for the time of the one after.
        {"ins_log.txt", 6, "55aa 0000 zz", true, "not a packet", 3, kCycles},
        {"ins_log.txt", 6, packet_line(5).replace(10, 1, 1, '\0'), true, "zero byte", 3, kCycles},
        {"time.txt", 6, "4 7 35 1000", true, "not a time", 3, kCycles},
        {"ins_log.txt", 11, packet_line(10), true, "has no line in time.txt", kCycles - 1, kCycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " line " + std::to_string(c.line) + ": " + c.what);
        const std::string saved = dir.read(c.file);
        replace_line(path(c.file), c.line, c.text, c.ended);
        const std::string named = path(c.file) + " line " + std::to_string(c.line) + ": ";

        Outcome o = replay();
        EXPECT_EQ(o.status, 1) << o.console;
        EXPECT_NE(o.console.find(named), std::string::npos) << o.console;
        EXPECT_NE(o.console.find(c.what), std::string::npos) << o.console;
        EXPECT_NE(o.console.find("stops here"), std::string::npos) << o.console;
        EXPECT_EQ(o.rows, c.rows_stopped) << o.console;

        o = replay("--skip-malformed");
        EXPECT_EQ(o.status, 0) << o.console;
        EXPECT_NE(o.console.find(named), std::string::npos) << o.console;
        EXPECT_NE(o.console.find("malformed lines skipped: 1\n"), std::string::npos) << o.console;
        EXPECT_EQ(o.rows, c.rows_skipped) << o.console;
        dir.write(c.file, saved);
    }
}

}  // namespace

namespace {

// The text of a file with its lines changed by `change` (lines without
// their line ends; a last line without one stays so).
void edit_lines(const std::string& path,
                const std::function<void(std::vector<std::string>&)>& change) {
    const std::string text = read_text(path);
    std::vector<std::string> lines = read_lines(path);
    change(lines);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i];
        if (i + 1 < lines.size() || (!text.empty() && text.back() == '\n')) out << '\n';
    }
}

// Field `field` (from 0) of line `n` (from 1) set to `value`.
void set_field(const std::string& path, std::size_t n, std::size_t field,
               const std::string& value) {
    edit_lines(path, [&](std::vector<std::string>& lines) {
        std::string& line = lines[n - 1];
        std::size_t start = 0;
        for (std::size_t i = 0; i < field; ++i) start = line.find(' ', start) + 1;
        line.replace(start, line.find(' ', start) - start, value);
    });
}

void cut_to(const std::string& path, std::uintmax_t size) {
    std::filesystem::resize_file(path, size);
}

}  // namespace

// Logs that disagree with the record (emptied, cut in the middle, a line
// added or deleted, another run's) and records that no run writes (a
// number that is none, a clock that goes back or is no date, a second
// start): refused, naming the file and line, with the rows before.
TEST_F(Replay, LogsThatDisagreeWithTheRecordAreRefused) {
    const struct Case {
        const char* what;
        std::function<void(const std::string& folder)> damage;
        std::string named;    // file (and line) named
        const char* message;  // the reason given
        std::size_t rows;
    } cases[] = {
        {"gps_log.txt emptied", [](const std::string& f) { cut_to(f + "/gps_log.txt", 0); },
         "gps_log.txt: 0 bytes, but nav_cycles.txt line 2 records", "cut or emptied", 0},
        {"gps_log.txt cut in the middle",
         [](const std::string& f) { cut_to(f + "/gps_log.txt", 100); },
         "gps_log.txt: 100 bytes, but nav_cycles.txt line 11 records", "cut or emptied", 3},
        {"a line of ins_log.txt deleted",
         [](const std::string& f) {
             edit_lines(f + "/ins_log.txt", [](auto& l) { l.erase(l.begin() + 3); });
             edit_lines(f + "/time.txt", [](auto& l) { l.erase(l.begin() + 3); });
         },
         "ins_log.txt line 4: nav_cycles.txt line 8 records 4 lines (244 bytes)",
         "lines added, deleted or changed", 2},
        {"a line of time.txt repeated",
         [](const std::string& f) {
             edit_lines(f + "/ins_log.txt", [](auto& l) { l.insert(l.begin() + 4, l[4]); });
             edit_lines(f + "/time.txt", [](auto& l) { l.insert(l.begin() + 4, l[4]); });
         },
         "ins_log.txt line 6: nav_cycles.txt line 14 records 6 lines",
         "lines added, deleted or changed", 4},
        {"a row time that is no number",
         [](const std::string& f) { set_field(f + "/nav_cycles.txt", 10, 2, "nan"); },
         "nav_cycles.txt line 10: ", "a row time that is no number", 2},
        {"a clock 68 s back",
         [](const std::string& f) {
             set_field(f + "/nav_cycles.txt", 12, 6, "6");
             set_field(f + "/nav_cycles.txt", 12, 7, "25");
         },
         "nav_cycles.txt line 12: ", "a clock 68.000 s before the one before", 3},
        {"month 13",
         [](const std::string& f) {
             edit_lines(f + "/nav_cycles.txt", [](auto& l) { l[0].replace(5, 6, "2024 13"); });
         },
         "nav_cycles.txt line 1: ", "a clock that is no date and time (month 13)", 0},
        {"two runs' records",
         [](const std::string& f) {
             edit_lines(f + "/nav_cycles.txt", [](auto& l) { l.insert(l.begin() + 7, l[0]); });
         },
         "nav_cycles.txt line 8: ", "a second start: the logs of more than one run", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> names = {"nav_cycles.txt", "ins_log.txt", "time.txt",
                                                "gps_log.txt"};
        std::vector<std::string> saved;
        for (const std::string& name : names) saved.push_back(dir.read(name));
        c.damage(dir.path());
        const Outcome o = replay();
        EXPECT_EQ(o.status, 1) << o.console;
        EXPECT_NE(o.console.find(path(c.named)), std::string::npos) << o.console;
        EXPECT_NE(o.console.find(c.message), std::string::npos) << o.console;
        EXPECT_EQ(o.rows, c.rows) << o.console;
        for (std::size_t i = 0; i < names.size(); ++i) dir.write(names[i], saved[i]);
    }
}

// A run cut at its end (killed as it wrote a line, the power lost before
// the last writes reached the disk) replays up to its last whole cycle,
// with a notice; a folder of an older run, without the logs' line counts,
// replays as before.
TEST_F(Replay, ARunCutAtItsEndReplaysToItsLastWholeCycle) {
    const struct Case {
        const char* what;
        std::function<void(const std::string& folder)> damage;
        const char* notice;
        std::size_t rows;
    } cases[] = {
        {"nav_cycles.txt's last line cut",
         [](const std::string& f) {
             const std::string p = f + "/nav_cycles.txt";
             cut_to(p, std::filesystem::file_size(p) - 3);
         },
         "nav_cycles.txt line 28 is cut off: the run was cut at its end", kCycles - 1},
        {"time.txt's last line cut",
         [](const std::string& f) {
             const std::string p = f + "/time.txt";
             cut_to(p, std::filesystem::file_size(p) - 1);
         },
         "the run was cut at its end: ", kCycles - 1},
        {"gps_log.txt's last sentence cut",
         [](const std::string& f) {
             const std::string p = f + "/gps_log.txt";
             cut_to(p, std::filesystem::file_size(p) - 10);
         },
         "the run was cut at its end: ", kCycles - 1},
        {"an older run's record",
         [](const std::string& f) {
             edit_lines(f + "/nav_cycles.txt", [](auto& lines) {
                 for (std::string& l : lines) {
                     for (int i = 0; i < 8; ++i) l.erase(l.rfind(' '));
                 }
             });
         },
         nullptr, kCycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> names = {"nav_cycles.txt", "time.txt", "gps_log.txt"};
        std::vector<std::string> saved;
        for (const std::string& name : names) saved.push_back(dir.read(name));
        c.damage(dir.path());
        const Outcome o = replay();
        EXPECT_EQ(o.status, 0) << o.console;
        const std::size_t notice = o.console.find(c.notice ? c.notice : "cut");
        EXPECT_EQ(notice != std::string::npos, c.notice != nullptr) << o.console;
        EXPECT_EQ(o.rows, c.rows) << o.console;
        for (std::size_t i = 0; i < names.size(); ++i) dir.write(names[i], saved[i]);
    }
}

// A log that is no plain file is refused at once: a FIFO (no wait for a
// writer) and a link to a device (not followed).
TEST_F(Replay, ALogThatIsNoPlainFileIsRefused) {
    std::filesystem::remove(path("gps_log.txt"));
    ASSERT_EQ(mkfifo(path("gps_log.txt").c_str(), 0644), 0);
    Outcome o = replay();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.console.find(path("gps_log.txt") + ": not a plain file"), std::string::npos)
        << o.console;
    std::filesystem::remove(path("gps_log.txt"));
    dir.write("gps_log.txt", gps);

    std::filesystem::remove(path("ins_log.txt"));
    std::filesystem::create_symlink("/dev/zero", path("ins_log.txt"));
    o = replay();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.console.find(path("ins_log.txt") + ": a symbolic link, which is not followed"),
              std::string::npos)
        << o.console;
}
