// A pseudo-terminal pair for device tests: the code under test opens the
// slave as a COM port through the real POSIX backend; the test (or a
// simulated instrument) speaks the instrument's side on the master.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Ends the calling test (or fixture SetUp) as skipped where there is no
// pseudo-terminal: the Windows build, whose device tests run its programs
// against the simulated instruments instead.
#ifdef _WIN32
#define SKIP_WITHOUT_PTY() GTEST_SKIP() << "no pseudo-terminal on Windows"
#else
#define SKIP_WITHOUT_PTY() static_cast<void>(0)
#endif

namespace testing_support {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_; }

    // Makes "\\.\COM<n>" open this pty (sets $COM<n> to the slave's path).
    void map_as_com(int n) const;

    // Instrument side.
    void send(const std::string& bytes) const;
    // Reads what the code under test wrote, waiting up to timeout_ms for the
    // first byte and then until count bytes came or the line is quiet for
    // quiet_ms.
    std::string receive(std::size_t count, int timeout_ms = 2000, int quiet_ms = 100) const;
    // Closes the master: the slave side sees the line drop.
    void hang_up();

private:
    int master_;
    std::string slave_;
};

}  // namespace testing_support
