// Running the real programs against the simulated instruments: gpsins-sim as
// a child process with its COM assignments and its record of what it sent,
// and the logs a program leaves, read back for comparison.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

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
    struct Item {
        std::string mark;
        std::string payload;
    };
    std::vector<Item> record(const std::string& instrument) const;

private:
    std::string dir_;
    std::unique_ptr<Process> process_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// The lines of a text file, without their line ends.
std::vector<std::string> read_lines(const std::string& path);

// An ins_log.txt line ("0001 0203 ... 1617 ") is a packet that passes the
// inertial unit's checksum.
bool ins_log_line_valid(const std::string& line);

// How often `needle` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace testing_support
