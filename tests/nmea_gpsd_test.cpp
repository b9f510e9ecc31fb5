// gpsins-nav --nmea-out read by a real client, Debian's gpsd: through a
// 20 s outage of the receiver's fix, gpsd shows the dead-reckoned position
// and its error every second. The navigator writes on one pseudo-terminal,
// the test carries its bytes to another, which gpsd reads; gpsd listens on a
// port of its own on the loopback interface, and gpspipe -w records what it
// reports. Skipped where gpsd is not installed (Debian packages gpsd and
// gpsd-clients).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

// The path of an installed program, searched in $PATH and the system's
// sbin folders (gpsd is in /usr/sbin); empty when there is none.
std::string installed(const std::string& name) {
    std::string dirs = std::string(std::getenv("PATH") ? std::getenv("PATH") : "") +
                       ":/usr/sbin:/sbin:/usr/local/sbin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        const std::string path = dir + "/" + name;
        if (!dir.empty() && access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_loopback_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

bool listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Carries what is written on one pseudo-terminal to another's reader, and
// keeps a copy.
class Relay {
public:
    Relay(const Pty& from, const Pty& to)
        : thread_([this, &from, &to] {
              while (!stop_) {
                  pollfd p{from.master(), POLLIN, 0};
                  if (poll(&p, 1, 50) != 1) continue;
                  char buffer[512];
                  const ssize_t n = read(from.master(), buffer, sizeof buffer);
                  if (n <= 0) continue;
                  copy_.append(buffer, static_cast<std::size_t>(n));
                  if (write(to.master(), buffer, static_cast<std::size_t>(n)) < 0) continue;
              }
          }) {}
    // What went through, once it has stopped.
    std::string stop() {
        stop_ = true;
        thread_.join();
        return copy_;
    }
    ~Relay() {
        if (thread_.joinable()) stop();
    }

private:
    std::atomic<bool> stop_{false};
    std::string copy_;
    std::thread thread_;
};

double seconds_of_day(const std::string& hh, const std::string& mm, const std::string& ss) {
    return std::stoi(hh) * 3600 + std::stoi(mm) * 60 + std::stod(ss);
}

// What gpsd reported of one second, from its TPV.
struct Report {
    bool position = false;
    double epx = NAN, epy = NAN;
};

// The TPVs of gpspipe -w, by the time (seconds of the day, to 10 ms).
std::map<long, Report> gpsd_reports(const std::string& json) {
    static const std::regex kTime(R"re("time":"[^"T]*T(\d\d):(\d\d):([\d.]+)Z")re");
    static const std::regex kLat(R"re("lat":-?[\d.]+,"lon":-?[\d.]+)re");
    static const std::regex kEpx(R"re("epx":([\d.]+))re");
    static const std::regex kEpy(R"re("epy":([\d.]+))re");
    std::map<long, Report> out;
    std::istringstream in(json);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
        if (!std::regex_search(line, m, kTime)) continue;
        Report& r = out[std::lround(seconds_of_day(m[1], m[2], m[3]) * 100)];
        r.position = std::regex_search(line, kLat);
        if (std::regex_search(line, m, kEpx)) r.epx = std::stod(m[1]);
        if (std::regex_search(line, m, kEpy)) r.epy = std::stod(m[1]);
    }
    return out;
}

std::vector<std::string> fields(const std::string& sentence) {
    std::vector<std::string> out(1);
    for (char c : sentence.substr(0, sentence.find('*'))) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace

TEST(NmeaOutGpsd, ShowsThePositionAndItsErrorThroughAnOutage) {
    const std::string gpsd = installed("gpsd");
    const std::string gpspipe = installed("gpspipe");
    if (gpsd.empty() || gpspipe.empty()) {
        GTEST_SKIP() << "gpsd or gpspipe is not installed (Debian packages gpsd, gpsd-clients)";
    }
    ScratchDir scratch;
    const std::string dir = scratch.path();
    Pty out, in;
    Relay relay(out, in);
    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    Process::Options d;
    d.argv = {gpsd, "-N", "-n", "-b", "-S", std::to_string(port), in.slave_path()};
    d.stdout_path = dir + "/gpsd.txt";
    Process daemon(d);
    ASSERT_TRUE(eventually(10000, [&] { return listening(port); })) << read_text(d.stdout_path);
    Process::Options p;
    p.argv = {gpspipe, "-w", "127.0.0.1:" + std::to_string(port)};
    p.stdout_path = dir + "/gpspipe.txt";
    Process pipe(p);

    // No fix from 12 s of the simulator's clock for 20 s.
    Simulator sim(dir, {"--seed", "5", "--gps-outage", "12,20"});
    ASSERT_TRUE(sim.ready());
    ProgramOptions o;
    o.env = sim.env();
    o.args = {"--quiet", "--duration", "38", "--nmea-out", out.slave_path()};
    Program nav("gpsins-nav", dir, o);
    ASSERT_TRUE(nav.process().wait(90000)) << nav.console();
    ASSERT_TRUE(WIFEXITED(nav.process().status()) && WEXITSTATUS(nav.process().status()) == 0)
        << nav.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // gpsd's last report
    const std::string sent = relay.stop();
    pipe.signal(SIGTERM);
    pipe.wait(5000);
    const std::map<long, Report> reports = gpsd_reports(read_text(p.stdout_path));
    ASSERT_FALSE(reports.empty()) << read_text(d.stdout_path) << read_text(p.stdout_path);

    // Every second the navigator sent a position (by its GGA's time), gpsd
    // showed it with the errors GBS gave; the outage's seconds, quality 6,
    // as well.
    int positions = 0, reckoned = 0, shown = 0;
    std::istringstream lines(sent);
    std::string gga_time;
    int quality = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = fields(line);
        if (f[0] == "$GPGGA") {
            gga_time = f[1];
            quality = std::atoi(f[6].c_str());
        }
        if (f[0] != "$GPGBS" || quality == 0 || f[1] != gga_time) continue;
        // gpsd learns the sentences of a second from the first one: its
        // first report may come before that second's errors.
        if (++positions == 1) continue;
        reckoned += quality == 6;
        const double t = seconds_of_day(f[1].substr(0, 2), f[1].substr(2, 2), f[1].substr(4));
        const auto r = reports.find(std::lround(t * 100));
        if (r == reports.end()) {
            ADD_FAILURE() << "gpsd reported nothing at " << f[1];
            continue;
        }
        EXPECT_TRUE(r->second.position) << f[1];
        EXPECT_NEAR(r->second.epx, std::stod(f[3]), 0.01) << f[1];
        EXPECT_NEAR(r->second.epy, std::stod(f[2]), 0.01) << f[1];
        shown += r->second.position && std::isfinite(r->second.epx);
    }
    // The outage less the 3 s that count as GPS-backed.
    EXPECT_GE(reckoned, 15) << sent;
    EXPECT_GE(positions, 30) << sent;
    EXPECT_EQ(shown, positions - 1);
}
