// gpsins-nav on instruments that fall silent, whose line drops or whose
// sentences are damaged, in simulated time (sim_nav.h): what the
// console says and when, that the run keeps its --duration, and that no
// damaged sentence gives a fix. Where the real line is the point (the
// processor time on a dead line, damaged bytes on a pseudo-terminal), the
// scenarios of fault_nav_test run the real programs instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim_nav.h"
#include "support/record_file.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using sim::in_child;
using sim::SimNav;
using testing_support::read_record_file;
using testing_support::read_trajectory;
using testing_support::RecordItem;
using testing_support::Row;
using testing_support::ScratchDir;

// A run in a scratch directory: its exit status, console and simulated
// seconds.
struct SimRun {
    explicit SimRun(const SimNav& nav) {
        status = in_child([&] { return sim::navigate(dir.path(), nav); });
        out = dir.read("nav.out");
        seconds = std::atof(dir.read("elapsed.txt").c_str());
    }
    ScratchDir dir;
    int status = -1;
    std::string out;
    double seconds = 0.0;
};

// One wide status line of --quiet, read back.
struct StatusLine {
    double seconds = 0.0;  // of the day
    double ins_rate = 0.0, gps_rate = 0.0, accl_rate = 0.0;
    bool ins_lost = false, gps_lost = false, accl_lost = false;
    long ins_rejected = 0, gps_rejected = 0;
    std::string fix, sats, hdop, age, heading;
    double speed = 0.0, latitude = 0.0, longitude = 0.0, sigma = 0.0;
};

std::vector<StatusLine> status_lines(const std::string& console) {
    static const std::regex kLine(
        R"(^(\d\d):(\d\d):(\d\d\.\d{3}) INS (\d+)/s (\d+) rej( LOST)?  GPS ([\d.]+)/s )"
        R"((\d+) rej( LOST| no fix)?  accl ([\d.]+)/s( LOST)?  fix (\S+) sats (\S+) HDOP (\S+) )"
        R"(age (-|[\d.]+ s) PC-GPS (?:-|[+-][\d.]+ s)  ([\d.]+) m/s hdg (-|\d{3})  )"
        R"((-?[\d.]+) (-?[\d.]+) 1-sigma ([\d.]+) m$)");
    std::vector<StatusLine> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) continue;
        StatusLine s;
        s.seconds = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
        s.ins_rate = std::stod(m[4]);
        s.ins_rejected = std::stol(m[5]);
        s.ins_lost = m[6].matched;
        s.gps_rate = std::stod(m[7]);
        s.gps_rejected = std::stol(m[8]);
        s.gps_lost = m[9] == " LOST";
        s.accl_rate = std::stod(m[10]);
        s.accl_lost = m[11].matched;
        s.fix = m[12], s.sats = m[13], s.hdop = m[14], s.age = m[15];
        s.speed = std::stod(m[16]);
        s.heading = m[17];
        s.latitude = std::stod(m[18]);
        s.longitude = std::stod(m[19]);
        s.sigma = std::stod(m[20]);
        lines.push_back(s);
    }
    return lines;
}

// --status wide with a silent inertial unit and a GPS line dropped after
// 12 s: the banner names each port and its device, a status line comes
// every second with the rates, the last fix and the position in degrees, the
// losses are said when they happen, and the silent unit's requests are
// counted neither as packets received nor as rejected ones. (The wide line
// now also carries the speed and heading, and calls a receiver that sends
// GGAs without a fix "no fix" rather than LOST: the regular expression
// above reads both.)
TEST(NavSimFault, QuietStatusShowsRatesFixAndLosses) {
    SimNav nav;
    nav.args = {"--status", "wide", "--ins-axes", "earth", "--duration", "22"};
    nav.sim = {"--seed", "3", "--ideal", "--ins-axes", "earth", "--ins-silent", "--gps-drop", "12"};
    const SimRun run(nav);
    const std::string& out = run.out;
    EXPECT_EQ(run.status, 0) << out;

    for (const char* banner :
         {"gpsins-nav: inertial unit COM8 -> /dev/", "gpsins-nav: GPS receiver COM2 -> /dev/",
          "gpsins-nav: accelerometer COM1 -> /dev/"}) {
        EXPECT_NE(out.find(banner), std::string::npos) << banner << "\n" << out;
    }
    EXPECT_NE(out.find(", 38400 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 4800 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 9600 baud\n"), std::string::npos) << out;
    EXPECT_NE(out.find("gpsins-nav: inertial unit lost: nothing for"), std::string::npos) << out;
    const std::size_t gps_lost = out.find("gpsins-nav: GPS fix lost: nothing for");
    EXPECT_NE(gps_lost, std::string::npos) << out;
    EXPECT_EQ(out.find("accelerometer lost"), std::string::npos) << out;

    const std::vector<StatusLine> lines = status_lines(out);
    // In simulated time the navigator's own work takes none, so the lines
    // come on the second, from the end of start-up (8 s, the pings the unit
    // leaves unanswered) to the end: 14 measured, and the accelerometer's
    // 10 messages a second come at their rate (10.0-10.3/s measured).
    ASSERT_GE(lines.size(), 12u) << out;
    bool fix_seen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const StatusLine& s = lines[i];
        if (i > 0) {
            EXPECT_NEAR(s.seconds - lines[i - 1].seconds, 1.0, 0.2) << "line " << i;
        }
        EXPECT_EQ(s.ins_rate, 0.0);
        EXPECT_TRUE(s.ins_lost);
        EXPECT_EQ(s.ins_rejected, 0);
        EXPECT_EQ(s.gps_rejected, 0);
        EXPECT_NEAR(s.latitude, 1.29, 0.01);
        EXPECT_NEAR(s.longitude, 103.85, 0.01);
        EXPECT_GT(s.sigma, 0.0);
        EXPECT_LT(s.sigma, 20.0);
        if (i > 1) {
            EXPECT_NEAR(s.accl_rate, 10.0, 1.0) << "line " << i;
            EXPECT_FALSE(s.accl_lost);
        }
        if (s.fix == "1" && !s.gps_lost && s.age != "-") {
            fix_seen = fix_seen || std::stod(s.age) < 1.6;
            EXPECT_NEAR(std::stod(s.sats), 8, 4) << s.sats;
            EXPECT_GT(std::stod(s.hdop), 0.0) << s.hdop;
        }
    }
    EXPECT_TRUE(fix_seen) << "no line with a fresh fix\n" << out;
    // The last lines, well after the drop: no receiver, no stale fix, an
    // age that grows.
    const StatusLine& last = lines.back();
    EXPECT_TRUE(last.gps_lost);
    EXPECT_EQ(last.gps_rate, 0.0);
    EXPECT_EQ(last.fix, "-");
    EXPECT_EQ(last.sats, "-");
    EXPECT_GT(std::stod(last.age), 3.0);

    EXPECT_NE(out.find(" 0 inertial packets received, 0 rejected, 0 used, "), std::string::npos)
        << out;
    EXPECT_EQ(out.find(" 0 requests unanswered"), std::string::npos) << out;
}

// The default status line on a motorway drive (east from rest) whose
// receiver fixes after 5 s and has an outage from 14 s for 6 s: a line a
// second from the start-up on (what it waits for, before the filter
// starts), each within a terminal's 79 columns and ended by a new line (the
// console is a file here), with the speed and the GPS course while fixed;
// in the outage the receiver's GGAs say "no fix", for how long, and nothing
// calls it lost.
TEST(NavStatusLine, ShortLineFromTheFirstSecondThroughAnOutage) {
    SimNav nav;
    nav.args = {"--quiet", "--ins-axes", "earth", "--duration", "26"};
    nav.sim = {"--seed",          "4", "--ideal",      "--ins-axes", "earth", "--drive", "motorway",
               "--gps-fix-after", "5", "--gps-outage", "14,6"};
    const SimRun run(nav);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);

    static const std::regex kShort(
        R"(^\d\d:\d\d:\d\d INS (\d+)/s  GPS (fix|no fix( yet| \d+ s)?)(, \d+ sats)?  accl (?:\d+/s|lost)  )"
        R"(((\d+\.\d) m/s hdg (-|\d{3})  \+/-\d+\.\d m|waiting for a GPS fix)$)");
    int waiting = 0, fixed = 0, outage = 0;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("gpsins-nav:", 0) == 0) continue;
        EXPECT_LE(line.size(), 79u) << line;
        std::smatch m;
        if (!std::regex_match(line, m, kShort)) {
            ADD_FAILURE() << "not a status line: " << line;
            continue;
        }
        if (m[5] == "waiting for a GPS fix") {
            ++waiting;
            EXPECT_EQ(m[2], "no fix yet") << line;
        } else if (m[2] == "fix") {
            // Moving east from rest: the receiver's course once it moves.
            if (fixed++ > 2) {
                EXPECT_EQ(m[7], "090") << line;
            }
        } else {
            ++outage;
            EXPECT_EQ(m[7], "-") << line;  // no course without a fix
        }
    }
    // 5 s before the first fix; 6 s of outage, the first 3 of them before
    // the fix is lost.
    EXPECT_GE(waiting, 3) << run.out;
    EXPECT_GE(fixed, 8) << run.out;
    EXPECT_GE(outage, 5) << run.out;
    EXPECT_NE(run.out.find("  GPS no fix 4 s, 0 sats"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("LOST"), std::string::npos) << run.out;
}

// A receiver that never sends: the run still ends at its --duration, having
// said that it waits for a fix. Start-up takes no time here, so the end is
// the duration and at most the last turn of the cycle.
TEST(NavSilentReceiver, DurationIsHonoured) {
    SimNav nav;
    nav.args = {"--quiet", "--ins-axes", "earth", "--duration", "4"};
    nav.sim = {"--ideal", "--ins-axes", "earth", "--gps-silent"};
    const SimRun run(nav);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_GE(run.seconds, 4.0) << run.out;
    EXPECT_LT(run.seconds, 4.0 + 1.0) << run.out;
    EXPECT_NE(run.out.find("waiting for a GPS fix"), std::string::npos) << run.out;
    // A line a second says so meanwhile, and the summary knows the unit was
    // heard although the filter never started.
    EXPECT_NE(run.out.find("  GPS silent  accl 10/s  waiting for a GPS fix\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("inertial unit never heard"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("GPS fix never heard"), std::string::npos) << run.out;
}

// The simulated receiver with one sentence in three cut short, one in four
// with a changed byte, and a burst of random bytes before one in five:
// every fix the cycles used is an intact GGA's.
TEST(NavDamagedReceiver, NoFixFromADamagedOrCutSentence) {
    SimNav nav;
    nav.args = {"--quiet", "--ins-axes", "earth", "--duration", "20"};
    nav.sim = {"--seed",        "7", "--ins-axes",    "earth", "--gps-short", "3",
               "--gps-corrupt", "4", "--gps-garbage", "5"};
    const SimRun run(nav);
    ASSERT_EQ(run.status, 0) << run.out;

    // The GGAs that came whole: their text up to "*hh" unchanged (a
    // corrupted item may have lost only its line end), as time of day (s)
    // and signed latitude.
    std::vector<std::pair<double, double>> intact;
    for (const RecordItem& item : read_record_file(run.dir.path() + "/record/gps.txt")) {
        if (item.payload.size() < 7 || item.payload[0] != '$' ||
            item.payload.compare(3, 4, "GGA,") != 0)
            continue;
        const std::size_t star = item.payload.find('*');
        if (star == std::string::npos || star + 3 > item.payload.size()) continue;
        const std::string sentence = item.payload.substr(0, star + 3);
        if (sentence.find('\\') != std::string::npos) continue;  // a byte shown escaped
        unsigned sum = 0;
        for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(sentence[k]);
        if (std::strtoul(sentence.c_str() + star + 1, nullptr, 16) != sum) continue;
        std::vector<std::string> f;
        std::stringstream fields(item.payload);
        std::string field;
        while (std::getline(fields, field, ',')) f.push_back(field);
        const double hhmmss = std::atof(f.at(1).c_str());
        const double v = std::atof(f.at(2).c_str());
        const double lat =
            (std::trunc(v / 100) + std::fmod(v, 100) / 60) * (f.at(3) == "S" ? -1 : 1);
        const int whole = static_cast<int>(hhmmss);
        intact.emplace_back(whole / 10000 * 3600 + whole / 100 % 100 * 60 + whole % 100, lat);
    }
    ASSERT_FALSE(intact.empty());
    int fixes = 0;
    for (const Row& row : read_trajectory(run.dir.path() + "/trajectory.csv")) {
        if (row.size() < 8 || row[6].empty()) continue;
        ++fixes;
        const double t = std::atof(row[5].c_str());
        const double lat = std::atof(row[6].c_str());
        bool found = false;
        for (const auto& g : intact)
            found = found || (g.first == t && std::fabs(g.second - lat) < 1e-6);
        EXPECT_TRUE(found) << "fix at " << row[5] << " " << row[6] << " is no intact GGA's";
    }
    EXPECT_GT(fixes, 3);
}

}  // namespace

// Only the accelerometer is there: the ports of the inertial unit and the
// receiver do not open, and are not waited for, so the run ends at its
// --duration; the console says why the filter never starts.
TEST(NavMissingPorts, AreNotWaitedFor) {
    SimNav nav;
    nav.args = {"--quiet", "--duration", "12"};
    nav.sim = {"--instruments", "accl"};
    const SimRun run(nav);
    EXPECT_GE(run.seconds, 12.0) << run.out;
    EXPECT_LT(run.seconds, 12.5) << run.out;
    EXPECT_NE(run.out.find("no GPS receiver (its port did not open)"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("waiting for a GPS fix"), std::string::npos) << run.out;
}

// A unit that goes on answering with one packet from 6 s on: the console
// says so once, its packets are neither dead-reckoned nor taken for a live
// unit, and the summary counts them apart. The replay leaves out the same
// packets: its rows are the run's.
TEST(NavFrozenUnit, IsToldAndItsPacketsAreNotUsed) {
    SimNav nav;
    nav.args = {"--quiet", "--duration", "12"};
    nav.sim = {"--seed", "3", "--ins-freeze", "6"};
    const SimRun run(nav);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::size_t told = run.out.find("gpsins-nav: inertial unit repeats itself: ");
    EXPECT_NE(told, std::string::npos) << run.out;
    EXPECT_EQ(told, run.out.rfind("gpsins-nav: inertial unit repeats itself: ")) << "told twice\n"
                                                                                 << run.out;
    EXPECT_NE(run.out.find("gpsins-nav: inertial unit lost: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" inertial packets repeated with a frozen sample counter, not used"),
              std::string::npos)
        << run.out;
    const std::vector<Row> rows = read_trajectory(run.dir.path() + "/trajectory.csv");
    EXPECT_GE(rows.size(), 50u) << run.out;
    EXPECT_EQ(in_child([&] { return sim::replay_in(run.dir.path()); }), 0);
    EXPECT_EQ(read_trajectory(run.dir.path() + "/replay/trajectory.csv"), rows);
}

// Lines that send only what cannot be framed as their instrument frames it
// (a wrong baud rate, swapped cables): one hint for that line, once; an
// accelerometer stream without line ends is no messages at all.
TEST(NavUnframedLines, GetOneHint) {
    struct Case {
        const char* what;
        std::vector<std::string> sim;
        const char* line;
    };
    const Case cases[] = {
        {"messages without line ends", {"--accl-no-line-end"}, "accelerometer"},
        {"every byte garbled", {"--gps-noise", "1"}, "GPS receiver"},
        {"swapped cables", {"--ins-com", "2", "--gps-com", "8"}, "inertial unit"},
    };
    for (const Case& c : cases) {
        SimNav nav;
        nav.args = {"--quiet", "--duration", "10"};
        nav.sim = {"--seed", "3", "--ideal", "--ins-axes", "earth"};
        nav.sim.insert(nav.sim.end(), c.sim.begin(), c.sim.end());
        const SimRun run(nav);
        const std::string hint =
            std::string("gpsins-nav: ") + c.line + ": check the baud rate and the cable: ";
        const std::size_t told = run.out.find(hint);
        EXPECT_NE(told, std::string::npos) << c.what << "\n" << run.out;
        EXPECT_EQ(told, run.out.rfind(hint)) << c.what << ": told twice\n" << run.out;
        EXPECT_EQ(run.out.find(" bytes, none framed"), run.out.rfind(" bytes, none framed"))
            << c.what << ": another line hinted\n"
            << run.out;
    }
    SimNav nav;
    nav.args = {"--quiet", "--duration", "10"};
    nav.sim = {"--seed", "3", "--ideal", "--ins-axes", "earth", "--accl-no-line-end"};
    const SimRun run(nav);
    EXPECT_NE(run.out.find("; 0 accelerometer messages"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accelerometer never heard"), std::string::npos) << run.out;
}
