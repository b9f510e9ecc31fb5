#include "support/program_run.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/process.h"  // named here too: it keeps this file out of a Windows build

namespace testing_support {

std::string program_path(const std::string& name) {
    return std::string(GPSINS_BINARY_DIR) + "/" + name;
}

Simulator::Simulator(const std::string& dir, const std::vector<std::string>& options) : dir_(dir) {
    Process::Options o;
    o.argv = {program_path("gpsins-sim"), "--env", dir + "/sim.env", "--record", dir + "/record"};
    o.argv.insert(o.argv.end(), options.begin(), options.end());
    o.stdout_path = dir + "/sim.out";
    process_ = std::make_unique<Process>(o);

    // "export COM8=/dev/pts/3", one line per instrument.
    eventually(5000, [&] {
        const std::string text = read_text(dir + "/sim.env");
        return !text.empty() && text.back() == '\n';
    });
    for (const std::string& line : read_lines(dir + "/sim.env")) {
        const std::size_t eq = line.find('=');
        const std::size_t name = line.rfind(' ', eq);
        if (eq == std::string::npos || name == std::string::npos) continue;
        env_.emplace_back(line.substr(name + 1, eq - name - 1), line.substr(eq + 1));
    }
}

Simulator::~Simulator() {
    stop();
}

void Simulator::stop() {
    if (process_->running()) {
        process_->signal(SIGTERM);
        process_->wait(5000);
    }
}

std::vector<Simulator::Item> Simulator::record(const std::string& instrument) const {
    // "0.511 intact 55aa 0000 ... 04a9 "
    std::vector<Item> items;
    for (const std::string& line : read_lines(dir_ + "/record/" + instrument + ".txt")) {
        const std::size_t mark = line.find(' ');
        const std::size_t payload = line.find(' ', mark + 1);
        if (mark == std::string::npos || payload == std::string::npos) continue;
        items.push_back({line.substr(mark + 1, payload - mark - 1), line.substr(payload + 1)});
    }
    return items;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool ins_log_line_valid(const std::string& line) {
    if (line.size() != 60) return false;
    unsigned char packet[24];
    for (int group = 0; group < 12; ++group) {
        const std::string text = line.substr(group * 5, 4);
        if (line[group * 5 + 4] != ' ') return false;
        const unsigned long word = std::strtoul(text.c_str(), nullptr, 16);
        packet[2 * group] = static_cast<unsigned char>(word >> 8);
        packet[2 * group + 1] = static_cast<unsigned char>(word & 0xFF);
    }
    unsigned sum = 0;
    for (int i = 2; i < 22; ++i) sum += packet[i];
    return sum == packet[22] * 256u + packet[23];
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

}  // namespace testing_support
