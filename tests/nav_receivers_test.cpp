// gpsins-nav against real receivers' captures played into a pseudo-terminal
// at an epoch a second (the inertial unit and the accelerometer simulated):
// the filter starts and uses every usable epoch, and the replay gives the
// run's rows again; a damaged and cut stream gives no fix that an intact
// sentence did not. (A silent receiver and the run's --duration:
// nav_sim_fault_test.)
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::Process;
using testing_support::program_path;
using testing_support::Pty;
using testing_support::read_lines;
using testing_support::read_text;
using testing_support::ScratchDir;
using testing_support::Simulator;

// The capture's first `most` epochs, each the text up to the next change of
// the GGA/RMC time.
std::vector<std::string> bursts_of(const std::string& capture, std::size_t most) {
    std::vector<std::string> bursts;
    std::string burst;
    double last = -1;
    std::istringstream in(capture);
    std::string line;
    while (std::getline(in, line) && bursts.size() < most) {
        line += '\n';
        const bool timed = line.size() > 7 && line[0] == '$' &&
                           (line.compare(3, 4, "GGA,") == 0 || line.compare(3, 4, "RMC,") == 0);
        if (timed && line[7] != ',') {
            const double utc = std::atof(line.c_str() + 7);
            if (last >= 0 && utc != last) {
                bursts.push_back(burst);
                burst.clear();
            }
            last = utc;
        }
        burst += line;
    }
    if (!burst.empty() && bursts.size() < most) bursts.push_back(burst);
    return bursts;
}

// The usable epochs of the expected output whose GGA is in `played`: the
// GGAs' time fields.
std::vector<std::string> usable_epochs(const std::string& name, const std::string& played) {
    std::vector<std::string> lines =
        read_lines(std::string(GPSINS_SOURCE_DIR) + "/tests/gps_golden/" + name + ".txt");
    std::vector<std::string> usable;
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
        if (lines[i].rfind("epoch", 0) != 0 || lines[i + 3].find("usable 1") == std::string::npos)
            continue;
        const std::string gga = lines[i + 1].substr(2);
        if (played.find(gga) != std::string::npos) usable.push_back(gga);
    }
    return usable;
}

// trajectory.csv's rows, fields as text.
std::vector<std::vector<std::string>> rows_of(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : read_lines(path)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::vector<std::string> row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// gpsins-nav --quiet with the GPS receiver on `gps` and the other two
// instruments from gpsins-sim, for `seconds`.
struct NavRun {
    NavRun(const std::string& dir, const std::string& gps_device, int seconds,
           const std::vector<std::string>& sim_options = {"--instruments", "ins,accl"}) {
        sim = std::make_unique<Simulator>(dir, sim_options);
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--quiet", "--duration", std::to_string(seconds)};
        if (!gps_device.empty()) {
            o.argv.push_back("--gps");
            o.argv.push_back(gps_device);
        }
        o.env = sim->env();
        o.cwd = dir;
        o.stdout_path = dir + "/nav.out";
        nav = std::make_unique<Process>(o);
    }
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Process> nav;
};

// One capture played to a navigator of its own.
struct CaptureRun {
    std::string name;
    std::vector<std::string> bursts;
    std::vector<std::string> usable;
    ScratchDir dir;
    Pty receiver;
    std::unique_ptr<NavRun> run;
};

// The captures stand for: GN talker, VTG sent before its GGA (u-blox);
// GGA ... RMC VTG, a start without a fix (SiRF); DGPS quality 2 (ST); GGA
// and RMC, no VTG (Garmin). The four runs go side by side, each with its own
// receiver line, instruments and folder: a run waits on its epochs, not on
// the processor.
TEST(NavReceiver, FilterStartsAndUsesEveryUsableEpoch) {
    SKIP_WITHOUT_PTY();
    testing_support::ScratchStack<CaptureRun> runs;
    for (const char* name :
         {"gpsd-ublox-zed-f9p", "gpsd-haicom-305n", "gpsd-teseo-liv3f", "gpsd-garmin48"}) {
        std::ifstream in(std::string(GPSINS_DATA_DIR) + "/nmea/" + name + ".nmea",
                         std::ios::binary);
        if (!in) {
            GTEST_SKIP() << "no capture " << name << " in " GPSINS_DATA_DIR
                         << "/nmea (configure with -DGPSINS_DATA_DIR=<folder of nmea/>)";
        }
        const std::string capture((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        runs.push_back(std::make_unique<CaptureRun>());
        CaptureRun& c = *runs.back();
        c.name = name;
        c.bursts = bursts_of(capture, 12);
        std::string played;
        for (const std::string& b : c.bursts) played += b;
        c.usable = usable_epochs(name, played);
        ASSERT_GE(c.usable.size(), 4u) << name;
        c.run = std::make_unique<NavRun>(c.dir.path(), c.receiver.slave_path(),
                                         static_cast<int>(c.bursts.size()) + 3);
        ASSERT_TRUE(c.run->sim->ready()) << name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (std::size_t k = 0;; ++k) {
        bool sent = false;
        for (const auto& c : runs) {
            if (k >= c->bursts.size()) continue;
            c->receiver.send(c->bursts[k]);
            sent = true;
        }
        if (!sent) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    for (const auto& c : runs) {
        SCOPED_TRACE(c->name);
        const std::string d = c->dir.path();
        ASSERT_TRUE(c->run->nav->wait(20000)) << read_text(d + "/nav.out");
        EXPECT_TRUE(WIFEXITED(c->run->nav->status()) && WEXITSTATUS(c->run->nav->status()) == 0);

        const std::string trajectory = read_text(d + "/trajectory.csv");
        // The filter started: its origin is written beside the trajectory.
        ASSERT_NE(read_text(d + "/trajectory.json").find("\"origin\""), std::string::npos)
            << read_text(d + "/nav.out");
        // Each fix the cycles used once (by its time and latitude), and the start.
        std::set<std::string> used;
        for (const auto& row : rows_of(d + "/trajectory.csv")) {
            if (row.size() > 7 && !row[6].empty()) used.insert(row[5] + "," + row[6]);
        }
        EXPECT_GE(used.size() + 1, c->usable.size() * 95 / 100) << trajectory;
        // Every usable epoch reached gps_data.txt.
        EXPECT_EQ(read_lines(d + "/gps_data.txt").size(), c->usable.size());

        // The replay of the run's logs gives every row again.
        const std::string command =
            "'" + program_path("gpsins-replay") + "' '" + d + "' >'" + d + "/replay.out' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << read_text(d + "/replay.out");
        EXPECT_EQ(rows_of(d + "/replay/trajectory.csv"), rows_of(d + "/trajectory.csv"));
    }
}

// The simulated receiver with one sentence in three cut short, one in four
// with a changed byte, and a burst of random bytes before one in five:
// every fix the cycles used is an intact GGA's.
TEST(NavDamagedReceiver, NoFixFromADamagedOrCutSentence) {
    SKIP_WITHOUT_PTY();
    ScratchDir dir;
    NavRun run(dir.path(), "", 20,
               {"--gps-short", "3", "--gps-corrupt", "4", "--gps-garbage", "5", "--seed", "7"});
    ASSERT_TRUE(run.sim->ready());
    ASSERT_TRUE(run.nav->wait(60000)) << read_text(dir.path() + "/nav.out");
    run.sim->stop();

    // The GGAs that came whole: their text up to "*hh" unchanged (a
    // corrupted item may have lost only its line end), as time of day (s)
    // and signed latitude.
    std::vector<std::pair<double, double>> intact;
    for (const Simulator::Item& item : run.sim->record("gps")) {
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
    for (const auto& row : rows_of(dir.path() + "/trajectory.csv")) {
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
