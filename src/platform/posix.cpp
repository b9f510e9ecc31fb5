// POSIX backend: serial ports on termios, clocks, console and the stop signal.
//
// All termios handling lives here. A port is opened exclusively, is always in
// raw binary mode (as a Windows COM port is: no echo, no line editing, no
// CR/LF translation, no signal characters) and its reads and writes are
// bounded by the COMMTIMEOUTS rules, measured with poll().
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// A program started with standard input, output or error closed would give
// that descriptor to the first port or log it opens: the console readers
// would take the instrument's bytes for keys, and printf would write into a
// device. Before main runs, each closed one is opened on /dev/null (open
// takes the lowest free descriptor, so in order 0, 1, 2 each lands on its own).
[[maybe_unused]] const bool standard_descriptors_open = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    return true;
}();

struct Port {
    int fd = -1;
    CommTimeouts timeouts{};
};

// Handles are small numbers above kHandleBase, never 0 or kInvalidHandle, so
// a port that was never opened cannot reach standard input by accident.
constexpr Handle kHandleBase = 0x100;
constexpr int kMaxPorts = 32;
Port ports[kMaxPorts];
thread_local std::uint32_t error_code = kErrorSuccess;

Port* port_of(Handle h) {
    const Handle slot = h - kHandleBase;
    if (slot < 0 || slot >= kMaxPorts || ports[slot].fd < 0) {
        error_code = kErrorInvalidHandle;
        return nullptr;
    }
    return &ports[slot];
}

std::uint32_t error_from_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ENODEV:
        case ENXIO: return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK: return kErrorAccessDenied;
        case EINVAL:
        case ENOTTY: return kErrorInvalidParameter;
        default: return kErrorGenFailure;
    }
}

bool fail(std::uint32_t code) {
    error_code = code;
    return false;
}

struct BaudEntry {
    std::uint32_t rate;
    speed_t speed;
};
constexpr BaudEntry kBauds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speed_of(std::uint32_t rate, speed_t* speed) {
    for (const BaudEntry& b : kBauds) {
        if (b.rate == rate) {
            *speed = b.speed;
            return true;
        }
    }
    return false;
}

std::uint32_t rate_of(speed_t speed) {
    for (const BaudEntry& b : kBauds) {
        if (b.speed == speed) return b.rate;
    }
    return 0;
}

// Binary mode as on Windows: everything off but the receiver and CLOCAL.
void make_raw(termios* t) {
    cfmakeraw(t);
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t->c_cflag |= CLOCAL | CREAD;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

std::uint64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Waits up to ms (-1: no bound) for the descriptor; false on time-out or stop.
// A hang-up or error is reported through *gone.
bool wait_for(int fd, short events, long long ms, bool* gone) {
    pollfd p{fd, events, 0};
    const int timeout = ms < 0 ? -1 : static_cast<int>(ms > 0x7fffffff ? 0x7fffffff : ms);
    const int r = poll(&p, 1, timeout);
    if (r < 0) return false;  // EINTR: the caller looks at the stop flag
    if (r == 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) *gone = true;
    if ((p.revents & POLLHUP) && !(p.revents & events)) *gone = true;
    return (p.revents & events) != 0;
}

// The COM number of a "\\.\COMn" path, 0 for any other path (one that
// begins so but has no number of a COM port is opened as it stands).
int com_path_number(const char* path) {
    if (std::strncmp(path, "\\\\.\\", 4) != 0) return 0;
    const int n = com_port_number(path);
    return n > 0 ? n : 0;
}

// The devices the user named for COM numbers (name_com_device), by number.
std::string given_devices[kMaxComPort + 1];

// The device the user gave for a "\\.\COMn" path, or nullptr.
const char* given_device(const char* path) {
    const int n = com_path_number(path);
    return n > 0 && !given_devices[n].empty() ? given_devices[n].c_str() : nullptr;
}

// A USB serial adapter holds what the instrument sends until its buffer
// fills or its latency timer runs out (16 ms by default), far longer than a
// short reply's time on the line. Linux's drivers for the common adapters
// shorten the timer to 1 ms for a port that asks for low latency. A port
// whose driver has no such setting (a pseudo-terminal, a UART) refuses the
// request, and nothing changes.
void ask_low_latency(int fd) {
#ifdef __linux__
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
#else
    (void)fd;
#endif
}

extern "C" void on_stop_signal(int) {
    request_stop();
}

}  // namespace

bool name_com_device(int n, const char* device) {
    if (n < 1 || n > kMaxComPort) return false;
    given_devices[n] = device;
    return true;
}

const char* const kNullDevice = "/dev/null";

std::FILE* duplicate_stdout() {
    const int copy = dup(fileno(stdout));
    if (copy < 0) return nullptr;
    std::FILE* stream = fdopen(copy, "w");
    if (!stream) ::close(copy);
    return stream;
}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

const char* resolve_device_path(const char* path, char* out, std::size_t out_size) {
    const int number = com_path_number(path);
    const char* given = given_device(path);
    char name[32];
    const char* device = given ? given : path;
    if (number && !given) {
        std::snprintf(name, sizeof name, "COM%d", number);
        device = std::getenv(name);
        if (!device || !*device) {
            std::snprintf(name, sizeof name, "/dev/ttyS%d", number - 1);
            device = name;
        }
    }
    // A path that does not fit is refused, never cut: a cut one can name
    // another device.
    if (std::strlen(device) >= out_size) return nullptr;
    std::memcpy(out, device, std::strlen(device) + 1);
    return out;
}

Handle Backend::open_device(const char* path) {
    int slot = 0;
    while (slot < kMaxPorts && ports[slot].fd >= 0) ++slot;
    if (slot == kMaxPorts) {
        error_code = kErrorGenFailure;
        return kInvalidHandle;
    }
    char device[PATH_MAX];
    if (!resolve_device_path(path, device, sizeof device)) {
        std::fprintf(stderr,
                     "%s: the device path is longer than the system allows (%d characters)\n", path,
                     PATH_MAX - 1);
        error_code = kErrorFileNotFound;
        return kInvalidHandle;
    }
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int e = errno;
    bool ok = fd >= 0;
    // Share mode 0: a second opener fails. TIOCEXCL keeps out other programs
    // (but not root); the lock keeps out every opener that uses this layer.
    if (ok && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        e = EBUSY;
        ok = false;
    }
    termios t;
    if (ok && tcgetattr(fd, &t) != 0) {
        e = errno;
        ok = false;
    }
    if (ok) {
        ioctl(fd, TIOCEXCL);
        ask_low_latency(fd);
        make_raw(&t);
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            e = errno;
            ok = false;
        }
    }
    if (!ok) {
        if (fd >= 0) ::close(fd);
        if (given_device(path)) {
            std::fprintf(stderr, "%s: %s", device, std::strerror(e));
        } else {
            std::fprintf(stderr, "%s -> %s: %s", path, device, std::strerror(e));
        }
        if (const int number = given_device(path) ? 0 : com_path_number(path)) {
            std::fprintf(stderr, " (set COM%d to the device)", number);
        }
        std::fprintf(stderr, "\n");
        error_code = error_from_errno(e);
        return kInvalidHandle;
    }
    ports[slot].fd = fd;
    ports[slot].timeouts = CommTimeouts{};
    error_code = kErrorSuccess;
    return kHandleBase + slot;
}

bool Backend::close_device(Handle h) {
    Port* p = port_of(h);
    if (!p) return false;
    // The exclusive mode belongs to the line, not to this descriptor: left
    // on, it keeps every later program but root's off the line.
    ioctl(p->fd, TIOCNXCL);
    ::close(p->fd);
    p->fd = -1;
    return true;
}

bool Backend::get_comm_state(Handle h, Dcb* dcb) {
    Port* p = port_of(h);
    if (!p) return false;
    termios t;
    if (tcgetattr(p->fd, &t) != 0) return fail(error_from_errno(errno));
    const std::uint32_t length = dcb->DCBlength;
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = length;
    dcb->BaudRate = rate_of(cfgetospeed(&t));
    dcb->fBinary = 1;
    dcb->fParity = (t.c_cflag & PARENB) ? 1 : 0;
    dcb->fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb->fDtrControl = 1;
    dcb->fRtsControl = (t.c_cflag & CRTSCTS) ? 2 : 1;
    switch (t.c_cflag & CSIZE) {
        case CS5: dcb->ByteSize = 5; break;
        case CS6: dcb->ByteSize = 6; break;
        case CS7: dcb->ByteSize = 7; break;
        default: dcb->ByteSize = 8; break;
    }
    dcb->Parity = !(t.c_cflag & PARENB)  ? kNoParity
                  : (t.c_cflag & PARODD) ? kOddParity
                                         : kEvenParity;
    dcb->StopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    dcb->EofChar = static_cast<char>(t.c_cc[VEOF]);
    error_code = kErrorSuccess;
    return true;
}

bool Backend::set_comm_state(Handle h, const Dcb* dcb) {
    Port* p = port_of(h);
    if (!p) return false;
    termios t;
    if (tcgetattr(p->fd, &t) != 0) return fail(error_from_errno(errno));
    speed_t speed;
    if (!speed_of(dcb->BaudRate, &speed)) return fail(kErrorInvalidParameter);
    const bool speed_changed = cfgetospeed(&t) != speed;
    make_raw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (dcb->ByteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: return fail(kErrorInvalidParameter);
    }
    switch (dcb->Parity) {
        case kNoParity: break;
        case kOddParity: t.c_cflag |= PARENB | PARODD; break;
        case kEvenParity: t.c_cflag |= PARENB; break;
        default: return fail(kErrorInvalidParameter);
    }
    switch (dcb->StopBits) {
        case kOneStopBit: break;
        case kTwoStopBits: t.c_cflag |= CSTOPB; break;
        default: return fail(kErrorInvalidParameter);  // 1.5 has no termios form
    }
    if (dcb->fOutxCtsFlow) t.c_cflag |= CRTSCTS;
    if (dcb->fOutX) t.c_iflag |= IXON;
    if (dcb->fInX) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    if (tcsetattr(p->fd, TCSADRAIN, &t) != 0) return fail(error_from_errno(errno));
    // Bytes that came in at the old speed are garbage at the new one.
    if (speed_changed) tcflush(p->fd, TCIFLUSH);
    error_code = kErrorSuccess;
    return true;
}

bool Backend::set_comm_timeouts(Handle h, const CommTimeouts* timeouts) {
    Port* p = port_of(h);
    if (!p) return false;
    p->timeouts = *timeouts;
    error_code = kErrorSuccess;
    return true;
}

bool Backend::purge_comm(Handle h, std::uint32_t flags) {
    Port* p = port_of(h);
    if (!p) return false;
    const bool tx = flags & kPurgeTxClear;
    const bool rx = flags & kPurgeRxClear;
    if (tx || rx) tcflush(p->fd, tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH);
    error_code = kErrorSuccess;
    return true;
}

bool Backend::input_waiting(Handle h, std::uint32_t* count) {
    *count = 0;
    Port* p = port_of(h);
    if (!p) return false;
    int n = 0;
    if (ioctl(p->fd, FIONREAD, &n) != 0) {
        error_code = kErrorGenFailure;
        return false;
    }
    *count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    error_code = kErrorSuccess;
    return true;
}

bool Backend::read_device(Handle h, void* buffer, std::uint32_t size, std::uint32_t* transferred) {
    *transferred = 0;
    Port* p = port_of(h);
    if (!p) return false;
    flush_console();
    using std::chrono::milliseconds;
    const milliseconds start(now_ms());
    milliseconds last_byte{0};
    auto* out = static_cast<unsigned char*>(buffer);
    while (*transferred < size && !stop_requested()) {
        const milliseconds deadline =
            read_deadline(p->timeouts, size, start, *transferred > 0, last_byte);
        long long wait = -1;  // no deadline: until the bytes come
        if (deadline != milliseconds::max()) {
            wait = (deadline - milliseconds(now_ms())).count();
            if (wait <= 0) break;  // a time-out: success with what came
        }
        bool gone = false;
        if (!wait_for(p->fd, POLLIN, wait, &gone)) {
            if (gone) return fail(kErrorGenFailure);
            continue;  // re-evaluates the deadlines (and the stop flag)
        }
        const ssize_t n = ::read(p->fd, out + *transferred, size - *transferred);
        if (n > 0) {
            *transferred += static_cast<std::uint32_t>(n);
            last_byte = milliseconds(now_ms());
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return fail(kErrorGenFailure);  // hang-up or I/O error: the device is gone
        }
    }
    error_code = kErrorSuccess;
    return true;
}

bool Backend::write_device(Handle h, const void* buffer, std::uint32_t size,
                           std::uint32_t* transferred) {
    *transferred = 0;
    Port* p = port_of(h);
    if (!p) return false;
    flush_console();
    const CommTimeouts& t = p->timeouts;
    const std::uint64_t start = now_ms();
    const std::uint64_t total = static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * size +
                                t.WriteTotalTimeoutConstant;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (*transferred < size && !stop_requested()) {
        const ssize_t n = ::write(p->fd, in + *transferred, size - *transferred);
        if (n > 0) {
            *transferred += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(kErrorGenFailure);
        long long wait = -1;
        if (total > 0) {
            wait = static_cast<long long>(start + total) - static_cast<long long>(now_ms());
            if (wait <= 0) break;  // a write time-out: success with what went out
        }
        bool gone = false;
        if (!wait_for(p->fd, POLLOUT, wait, &gone) && gone) return fail(kErrorGenFailure);
    }
    error_code = kErrorSuccess;
    return true;
}

std::uint32_t Backend::last_error() {
    return error_code;
}

void Backend::system_time(SystemTime* now) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *now = utc_system_time(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

std::uint32_t Backend::tick_count() {
    return static_cast<std::uint32_t>(now_ms());
}

void Backend::sleep_ms(std::uint32_t ms) {
    flush_console();
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !stop_requested()) {
    }
}

int Backend::read_char() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    const int c = std::getchar();
    if (c == EOF) {
        std::clearerr(stdin);  // a stop interrupts the read; a later read may go on
        return kEndOfInput;
    }
    return c;
}

int Backend::read_key_echo() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    termios saved;
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // stdio, not read(2): numbers typed after a key are read with scanf from
    // the same stream, and a key must not be taken from under its buffer.
    const int key = std::getchar();
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (key == EOF) {
        std::clearerr(stdin);
        return kEndOfInput;
    }
    std::putchar(key);
    flush_console();
    return key;
}

void install_stop_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns and sees the flag
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);  // the terminal closed
    // A console whose reader has gone (`gpsins-nav | head`): its writes fail
    // with EPIPE, which the program sees, instead of ending it.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
