// A program of the build run as a child process, for tests of the real
// programs: its arguments, environment, working directory and standard
// streams, how much processor time it has used, its memory and descriptors.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class Process {
public:
    struct Options {
        std::vector<std::string> argv;                         // argv[0] is the program's path
        std::vector<std::pair<std::string, std::string>> env;  // added to this process's
        std::string cwd;                                       // "" keeps this process's
        std::string stdin_path = "/dev/null";
        bool stdin_closed = false;              // descriptor 0 closed instead
        std::string stdout_path = "/dev/null";  // standard error goes there too
    };

    explicit Process(const Options& options);
    // Ends the program (SIGKILL) if it still runs.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Sends a signal; then waits up to timeout_ms for the program to end.
    // True when it has ended (status() then tells how).
    void signal(int sig) const;
    bool wait(int timeout_ms);
    bool running();
    int status() const { return status_; }  // as waitpid gives it

    // Read from /proc while the program runs.
    double cpu_seconds() const;  // user plus system time
    long resident_kb() const;
    int open_descriptors() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// The text of a file, "" when it cannot be read.
std::string read_text(const std::string& path);

// Waits up to timeout_ms, checking every 20 ms, until done() is true.
template <typename Done>
bool eventually(int timeout_ms, Done done);

}  // namespace testing_support

#include <chrono>
#include <thread>

template <typename Done>
bool testing_support::eventually(int timeout_ms, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
