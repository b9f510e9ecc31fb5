// Running the real programs against the simulated instruments: gpsins-sim as
// a child process with its COM assignments and its record of what it sent,
// and the logs a program leaves, read back for comparison.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/record_file.h"
#include "support/scratch_dir.h"

namespace testing_support {

// A program of this build ("gpsins", "gpsins-sim").
std::string program_path(const std::string& name);

// gpsins-sim with the given options, its COM assignments in
// <dir>/sim.env and what each instrument sent in <dir>/record/<name>.txt.
class Simulator {
public:
    Simulator(const std::string& dir, const std::vector<std::string>& options);
    ~Simulator();  // stops it (SIGTERM)

    bool ready() const { return !env_.empty(); }
    // "COM8" -> "/dev/pts/3", for the program's environment.
    const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }
    Process& process() { return *process_; }
    void stop();

    // The record of one instrument: one entry per item with its mark
    // ("intact", "corrupted", "garbage") and its payload text.
    using Item = RecordItem;
    std::vector<Item> record(const std::string& instrument) const;

private:
    std::string dir_;
    std::unique_ptr<Process> process_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// A program of this build run in a directory of its own, its console
// (standard output and error) in <dir>/console.txt.
struct ProgramOptions {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // e.g. Simulator::env()
    std::string cwd;                                       // default: the directory
    std::string stdin_path = "/dev/null";
    bool stdin_closed = false;
};

class Program {
public:
    Program(const std::string& name, const std::string& dir, const ProgramOptions& options);

    Process& process() { return *process_; }
    std::string console() const;
    // The lines of a file the program wrote in its working directory.
    std::vector<std::string> lines(const std::string& file) const;
    // Ends the program as Ctrl-C would. True when it ended by itself within
    // 8 s, with status 0.
    bool stop();

private:
    std::string dir_;
    std::string cwd_;
    std::unique_ptr<Process> process_;
};

// gpsins in `dir` with `options`, with no accelerometer attached.
Program start_gpsins(const std::string& dir, ProgramOptions options);

// gpsins against gpsins-sim's inertial unit alone (--ideal, --seed 7) with
// the given fault options, in a scratch directory of its own.
struct GpsinsRun {
    explicit GpsinsRun(const std::vector<std::string>& faults);
    // Ends gpsins as Ctrl-C would (a failure unless it ends normally), then
    // the simulator.
    void stop();

    ScratchDir scratch;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Program> gpsins;
};

// Processor time the program uses over the next `span`.
double cpu_over(const Process& process, std::chrono::milliseconds span);

// Processor time the navigator may use per second while a line is dead and
// the others work: it waits in the port time-outs.
constexpr double kNavCpuPerSecond = 0.1;

// The inertial unit's packets sent against those a program logged in
// ins_log.txt. The simulated unit's packets begin with the header 55 AA;
// bytes 0 and 1 are outside the checksum and carry nothing the decoder uses,
// so a packet is known by its bytes 2 to 23, and noise in its header alone
// leaves its sample intact.
struct InsPacketCount {
    std::size_t decoded = 0;            // log lines whose checksum holds
    std::vector<std::string> not_sent;  // decoded, but not sent intact
    std::vector<std::string> decoded_twice;
    std::size_t intact_missing = 0;  // sent intact, never decoded
};
InsPacketCount count_ins_packets(const std::vector<Simulator::Item>& record,
                                 const std::vector<std::string>& ins_log);

// The GPS receiver's epochs against gps_data.txt: each line must be the fix
// of an epoch whose GGA went over the line whole, with that epoch's
// position (a damaged VTG costs the epoch its course, not its fix).
struct GpsFixCount {
    std::size_t fixes_sent = 0;         // epochs with a fix and their GGA whole
    std::size_t lines = 0;              // lines of gps_data.txt
    std::vector<std::string> not_sent;  // lines of no intact epoch, or another position
};
GpsFixCount count_gps_fixes(const std::vector<Simulator::Item>& record,
                            const std::vector<std::string>& gps_data);

// No damaged sentence, packet or burst that `sim` sent became a fix or a
// sample in the logs of `dir`: each one that did is a test failure.
void expect_nothing_damaged_taken(const Simulator& sim, const std::string& dir);

// The lines of a text file, without their line ends.
std::vector<std::string> read_lines(const std::string& path);

// An ins_log.txt line ("0001 0203 ... 1617 ") is a packet that passes the
// inertial unit's checksum.
bool ins_log_line_valid(const std::string& line);

// How often `needle` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace testing_support
