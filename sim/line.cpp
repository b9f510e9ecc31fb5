#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace sim {

namespace {

speed_t termios_speed(std::uint32_t baud) {
    switch (baud) {
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B38400;
    }
}

}  // namespace

Line::Line(std::uint32_t baud)
    : baud_(baud), byte_time_(byte_time_at(baud)), tx_free_(Clock::now()), rx_free_(Clock::now()) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        drop();
        return;
    }
    slave_path_ = ptsname(master_);
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) {
        drop();
        return;
    }
    // Raw from the start: a new pty echoes and edits lines, which would turn
    // what an instrument sends before any program opens the port into
    // commands coming back to it.
    termios t;
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, termios_speed(baud));
        cfsetospeed(&t, termios_speed(baud));
        tcsetattr(slave_, TCSANOW, &t);
    }
}

Line::~Line() {
    drop();
}

void Line::drop() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = -1;
    slave_ = -1;
}

bool Line::send(const void* data, std::size_t size, const std::atomic<bool>& stop) {
    if (!ok()) return false;
    // A reply starts once the command it answers has fully arrived.
    tx_free_ = plan(data, size, std::max({Clock::now(), tx_free_, rx_free_}));
    return sleep_until(tx_free_, stop);
}

bool Line::hand_on(const std::string& bytes) {
    for (std::size_t put = 0; put < bytes.size();) {
        const ssize_t w = ::write(master_, bytes.data() + put, bytes.size() - put);
        if (w > 0) {
            put += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            lost_ += bytes.size() - put;  // the program's side is full
            break;
        } else {
            return false;
        }
    }
    return true;
}

int Line::receive(void* buffer, std::size_t size, int timeout_ms) {
    if (!ok() || !hand_on_due(Clock::now())) return -1;
    // Awake for the next handover of what was sent: a quiet return before
    // the time-out, which the caller takes as any other.
    const auto now = Clock::now();
    const auto wake = std::min(now + std::chrono::milliseconds(timeout_ms), next_handover());
    const auto wait = std::max(std::chrono::nanoseconds::zero(),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now));
    const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                      static_cast<long>(wait.count() % 1000000000)};
    pollfd p{master_, POLLIN, 0};
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) {
        if (!hand_on_due(Clock::now())) return -1;
        // Quiet: let a program that closed the port open it again. The
        // exclusive mode a program sets stays on a pty after its last close;
        // programs of this system still keep each other out with their lock.
        ioctl(slave_, TIOCNXCL);
        return 0;
    }
    if (p.revents & (POLLERR | POLLNVAL)) return -1;
    // The bytes were there when poll() returned, not when read() has them.
    const auto seen = Clock::now();
    const ssize_t n = ::read(master_, buffer, size);
    if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    if (n == 0) return -1;
    // The bytes are on the wire from then on (or after the previous ones) for
    // their transmission time; send() waits for that before it answers.
    rx_free_ = std::max(seen, rx_free_) + byte_time_ * static_cast<long>(n);
    return static_cast<int>(n);
}

}  // namespace sim
