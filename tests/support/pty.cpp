/*
 * Plays the instrument's end of a serial line on the master of a pseudo-terminal, while the code
 * under test opens the slave by its path. Sending, receiving and hanging up share one descriptor,
 * which is -1 once closed.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

Pty::Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // The slave keeps a new pty's default settings (echo, XON/XOFF, line
    // editing): opening it as a port must make it raw.
    slave_ = ptsname(master_);
}

Pty::~Pty() {
    hang_up();
}

void Pty::map_as_com(int n) const {
    setenv(("COM" + std::to_string(n)).c_str(), slave_.c_str(), 1);
}

void Pty::send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        // An error ends the loop without a report, so the rest of the bytes are dropped.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

std::string Pty::receive(std::size_t count, int timeout_ms, int quiet_ms) const {
    std::string got;
    int wait = timeout_ms;
    while (got.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
        char buffer[4096];
        const ssize_t n =
            read(master_, buffer,
                 sizeof buffer < count - got.size() ? sizeof buffer : count - got.size());
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        // From here the limit applies to each gap, not to the total: with 100 ms, bytes arriving
        // every 50 ms keep the loop going until count is reached.
        wait = quiet_ms;
    }
    return got;
}

void Pty::hang_up() {
    // The check lets the destructor follow an explicit hang_up without closing the descriptor
    // twice.
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace testing_support
