/*
 * Starts programs of the build as child processes and compares what they logged with what the
 * simulator recorded as sent. The simulator comes first, since the environment it writes tells the
 * other program where its instruments are. Both are stopped with SIGTERM, the simulator last. The
 * counting functions then index the simulator's record, by sample or by UTC time, and look up each
 * logged line in that index. The logs are read from disk, so they are complete only once the
 * program has ended.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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
        // A last line without its newline may still be half written, so the wait goes on until the
        // text ends in one. After five seconds the file is read as it is, and env_ may stay empty.
        const std::string text = read_text(dir + "/sim.env");
        return !text.empty() && text.back() == '\n';
    });
    for (const std::string& line : read_lines(dir + "/sim.env")) {
        const std::size_t eq = line.find('=');
        // For "export COM8=/dev/pts/3" eq is 11 and the space before the name is at 6, which gives
        // "COM8" and "/dev/pts/3". A line without either mark is skipped.
        const std::size_t name = line.rfind(' ', eq);
        if (eq == std::string::npos || name == std::string::npos) continue;
        env_.emplace_back(line.substr(name + 1, eq - name - 1), line.substr(eq + 1));
    }
}

Simulator::~Simulator() {
    stop();
}

void Simulator::stop() {
    // A simulator that has already ended gets no signal, so the destructor can follow an explicit
    // stop().
    if (process_->running()) {
        process_->signal(SIGTERM);
        process_->wait(5000);
    }
}

std::vector<Simulator::Item> Simulator::record(const std::string& instrument) const {
    return read_record_file(dir_ + "/record/" + instrument + ".txt");
}

// The console goes to dir, while lines() reads from the working directory; the two differ only
// when options.cwd is set.
Program::Program(const std::string& name, const std::string& dir, const ProgramOptions& options)
    : dir_(dir), cwd_(options.cwd.empty() ? dir : options.cwd) {
    Process::Options o;
    o.argv = {program_path(name)};
    o.argv.insert(o.argv.end(), options.args.begin(), options.args.end());
    o.env = options.env;
    o.cwd = cwd_;
    o.stdin_path = options.stdin_path;
    o.stdin_closed = options.stdin_closed;
    o.stdout_path = dir + "/console.txt";
    process_ = std::make_unique<Process>(o);
}

std::string Program::console() const {
    return read_text(dir_ + "/console.txt");
}

std::vector<std::string> Program::lines(const std::string& file) const {
    return read_lines(cwd_ + "/" + file);
}

Program start_gpsins(const std::string& dir, ProgramOptions options) {
    // COM1 gets a path in the test's own directory that nothing here creates. The options are
    // taken by value, so the caller's environment list stays as it was.
    options.env.emplace_back("COM1", dir + "/no-accelerometer");
    return Program("gpsins", dir, options);
}

GpsinsRun::GpsinsRun(const std::vector<std::string>& faults) {
    std::vector<std::string> options = {"--instruments", "ins",        "--seed", "7",
                                        "--ideal",       "--ins-axes", "earth"};
    options.insert(options.end(), faults.begin(), faults.end());
    sim = std::make_unique<Simulator>(scratch.path(), options);
    // gpsins stays null here, so sim->ready() has to hold before stop() is called.
    if (!sim->ready()) return;
    ProgramOptions o;
    o.env = sim->env();
    gpsins = std::make_unique<Program>(start_gpsins(scratch.path(), o));
}

void GpsinsRun::stop() {
    EXPECT_TRUE(gpsins->stop()) << "gpsins did not end normally after SIGTERM";
    sim->stop();
}

bool Program::stop() {
    process_->signal(SIGTERM);
    // True takes an exit of the program's own with code 0 within eight seconds; being killed by
    // the signal counts as false.
    if (!process_->wait(8000)) return false;
    const int status = process_->status();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Processor seconds used during the span, not a share: 0.05 over 1000 ms is a load of 5 percent.
// The process must run throughout, as the figures come from /proc.
double cpu_over(const Process& process, std::chrono::milliseconds span) {
    const double before = process.cpu_seconds();
    std::this_thread::sleep_for(span);
    return process.cpu_seconds() - before;
}

namespace {

const std::string kInsHeader = "55aa";

std::string sample_of(const std::string& line) {
    // Drops the first group and its space ("55aa "), so that a sample is found again even when its
    // header was damaged.
    return line.size() > 5 ? line.substr(5) : line;
}

}  // namespace

InsPacketCount count_ins_packets(const std::vector<Simulator::Item>& record,
                                 const std::vector<std::string>& ins_log) {
    // Each sample as it went over the line: intact, damaged in the header
    // only (marked corrupted, header not 55aa), or damaged within.
    enum Sent { intact, header_only, damaged };
    std::map<std::string, Sent> sent;
    for (const auto& item : record) {
        if (item.mark == "intact") {
            // Assignment here and emplace below let intact win: a sample sent both intact and
            // damaged counts as intact, whichever came first.
            sent[sample_of(item.payload)] = intact;
        } else if (item.mark == "corrupted") {
            const bool header = item.payload.compare(0, kInsHeader.size(), kInsHeader) != 0;
            sent.emplace(sample_of(item.payload), header ? header_only : damaged);
        }
    }
    InsPacketCount count;
    std::set<std::string> logged;
    const std::string nothing = "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 ";
    for (const std::string& line : ins_log) {
        // A read that timed out empty, or after a byte or two, is logged as
        // zeros from byte 2 on, which pass the checksum; the program decodes
        // only whole reads.
        if (!ins_log_line_valid(line) || line.compare(5, std::string::npos, nothing) == 0) continue;
        ++count.decoded;
        const auto it = sent.find(sample_of(line));
        // A sample damaged in the header only is accepted here if it was logged, but the count of
        // missing ones below does not demand it.
        if (it == sent.end() || it->second == damaged) count.not_sent.push_back(line);
        // Samples are told apart by their content alone, so two equal ones in the log count as one
        // decoded twice.
        if (!logged.insert(sample_of(line)).second) count.decoded_twice.push_back(line);
    }
    for (const auto& [sample, how] : sent) {
        count.intact_missing += how == intact && !logged.count(sample);
    }
    return count;
}

namespace {

std::vector<std::string> fields_of(const std::string& sentence) {
    // Empty fields between commas are kept, so the field numbers hold for a sentence without a
    // position.
    std::vector<std::string> fields;
    std::stringstream in(sentence);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

// ddmm.mmmm (dddmm.mmmm) as decimal degrees.
double degrees_of(const std::string& field) {
    const double v = std::atof(field.c_str());
    // 3519.5 gives 35 whole degrees and 19.5 minutes, so 35.325.
    const double whole = std::trunc(v / 100.0);
    return whole + (v - whole * 100.0) / 60.0;
}

struct Epoch {
    bool fixed;  // a fix of enough satellites, its GGA intact
    double latitude;
    double longitude;
};

}  // namespace

GpsFixCount count_gps_fixes(const std::vector<Simulator::Item>& record,
                            const std::vector<std::string>& gps_data) {
    // Epochs by their UTC time hhmmss. A GGA gives its fix whatever became of
    // the epoch's VTG; it came whole when its text up to "*hh" is unchanged
    // (a damaged item may have lost only its line end).
    std::map<long, Epoch> epochs;
    for (const auto& item : record) {
        if (item.payload.rfind("$GPGGA,", 0) != 0) continue;
        const std::size_t star = item.payload.find('*');
        if (item.mark != "intact") {
            if (star == std::string::npos || star + 3 > item.payload.size()) continue;
            const std::string sentence = item.payload.substr(0, star + 3);
            unsigned sum = 0;
            for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(sentence[k]);
            // A byte the record shows escaped, or a sum that fails, is damage.
            if (sentence.find('\\') != std::string::npos ||
                std::strtoul(sentence.c_str() + star + 1, nullptr, 16) != sum) {
                continue;
            }
        }
        const std::vector<std::string> f = fields_of(item.payload);
        if (f.size() <= 7) continue;
        // An epoch without a usable fix is stored too, as not fixed; a logged line with its time
        // is then reported as not sent.
        const bool fixed = std::atoi(f[6].c_str()) != 0 && std::atoi(f[7].c_str()) >= 3;
        // atol drops the fraction and leading zeros: "001503.00" becomes 1503, the same key as 0 *
        // 10000 + 15 * 100 + 3 below.
        epochs[std::atol(f[1].c_str())] = {fixed, degrees_of(f[2]), degrees_of(f[4])};
    }
    GpsFixCount count;
    for (const auto& [time, epoch] : epochs) count.fixes_sent += epoch.fixed;
    for (const std::string& line : gps_data) {
        ++count.lines;
        // "20 35 19 48.117302 48 7.038086 11.516666 11 31.000000 54 10": local time first.
        int hour = 0, minute = 0, second = 0;
        double latitude = 0, longitude = 0;
        // The degrees and minutes are skipped and not counted, so a full match is 5: three for the
        // time, then latitude and longitude in decimal degrees.
        if (std::sscanf(line.c_str(), "%d %d %d %lf %*d %*f %lf", &hour, &minute, &second,
                        &latitude, &longitude) != 5) {
            count.not_sent.push_back(line);
            continue;
        }
        // Local time is eight hours ahead: 20:35:19 becomes 12:35:19 and key 123519, and local
        // hour 3 becomes 19 of the day before. The key holds no date, so the record must span less
        // than a day.
        const int utc_hour = hour >= 8 ? hour - 8 : hour + 16;
        const auto it = epochs.find(utc_hour * 10000L + minute * 100L + second);
        // The record holds ddmm.mmmm as a float: 2^-10 minutes apart at 100
        // degrees of longitude, about 2e-5 degrees.
        const bool same = it != epochs.end() && it->second.fixed &&
                          std::fabs(it->second.latitude - latitude) < 5e-5 &&
                          std::fabs(it->second.longitude - longitude) < 5e-5;
        if (!same) count.not_sent.push_back(line);
    }
    return count;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    // A file that cannot be opened gives an empty list. Binary mode leaves a carriage return at
    // the end of a line where there is one.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A line is twelve groups of four hex digits, each followed by a space: 24 bytes in 60 characters.
// Bytes 2 to 21 are summed and compared with the last group, high byte first, so a sum of 256 is
// logged as 0100. The header is outside the sum and not checked, which is why a packet damaged
// only there still passes.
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

// Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the search
// would stay at one place forever.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

// Call it after the programs have stopped. Each line not sent intact is a failure of its own that
// lets the test go on; missing or repeated samples are not judged here.
void expect_nothing_damaged_taken(const Simulator& sim, const std::string& dir) {
    const GpsFixCount fixes = count_gps_fixes(sim.record("gps"), read_lines(dir + "/gps_data.txt"));
    for (const std::string& line : fixes.not_sent) {
        ADD_FAILURE() << "a fix the receiver did not send intact: " << line;
    }
    const InsPacketCount packets =
        count_ins_packets(sim.record("ins"), read_lines(dir + "/ins_log.txt"));
    for (const std::string& line : packets.not_sent) {
        ADD_FAILURE() << "a sample the unit did not send intact: " << line;
    }
}

}  // namespace testing_support
