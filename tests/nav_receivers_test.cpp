// gpsins-nav against real receivers' captures played into a pseudo-terminal
// at an epoch a second (the inertial unit and the accelerometer simulated):
// the filter starts and uses every usable epoch, and the replay gives the
// run's rows again. (A damaged and cut stream, a silent receiver and the
// run's --duration, in simulated time: nav_sim_fault_test.)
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
    NavRun(const std::string& dir, const std::string& gps_device, int seconds) {
        sim = std::make_unique<Simulator>(
            dir, std::vector<std::string>{"--instruments", "ins,accl", "--ins-axes", "earth"});
        Process::Options o;
        o.argv = {program_path("gpsins-nav"), "--quiet", "--ins-axes", "earth", "--duration",
                  std::to_string(seconds),    "--gps",   gps_device};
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

}  // namespace
