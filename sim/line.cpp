#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A reply starts once the command it answers has fully arrived.
    const auto start = std::max({Clock::now(), tx_free_, rx_free_});
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kSlice, size - done);
        if (!sleep_until(start + byte_time_ * static_cast<long>(done + n), stop)) return false;
        for (std::size_t put = 0; put < n;) {
            const ssize_t w = ::write(master_, bytes + done + put, n - put);
            if (w > 0) {
                put += static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else if (w < 0 && errno == EAGAIN) {
                lost_ += n - put;  // the program's side is full
                break;
            } else {
                return false;
            }
        }
        done += n;
    }
    tx_free_ = start + byte_time_ * static_cast<long>(size);
    return true;
}

int Line::receive(void* buffer, std::size_t size, int timeout_ms) {
    if (!ok()) return -1;
    pollfd p{master_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) {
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
