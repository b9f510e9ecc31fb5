// Platform layer: the serial ports, clocks and console that the instrument
// links use, with the behaviour of the Windows API they were written for.
//
// Backends: posix.cpp (termios) and win32.cpp (a thin forwarding to the real
// API). Tests swap in their own Backend to script a device, fail a given call
// or fix a clock; every free function below forwards to the current backend.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace platform {

// A device handle. 0 is what a global handle holds before its opener runs;
// kInvalidHandle is what a failed open returns (INVALID_HANDLE_VALUE).
using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1;

// Error codes, with the values Windows gives them.
constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorGenFailure = 31;  // device gone (hang-up, EIO)
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorOperationAborted = 995;

// Port settings, laid out like a DCB (28 bytes): what GetCommState reports and
// SetCommState applies.
struct Dcb {
    std::uint32_t DCBlength;
    std::uint32_t BaudRate;
    std::uint32_t fBinary : 1;
    std::uint32_t fParity : 1;
    std::uint32_t fOutxCtsFlow : 1;
    std::uint32_t fOutxDsrFlow : 1;
    std::uint32_t fDtrControl : 2;
    std::uint32_t fDsrSensitivity : 1;
    std::uint32_t fTXContinueOnXoff : 1;
    std::uint32_t fOutX : 1;  // XON/XOFF on what we send
    std::uint32_t fInX : 1;   // XON/XOFF on what we receive
    std::uint32_t fErrorChar : 1;
    std::uint32_t fNull : 1;
    std::uint32_t fRtsControl : 2;
    std::uint32_t fAbortOnError : 1;
    std::uint32_t fDummy2 : 17;
    std::uint16_t wReserved;
    std::uint16_t XonLim;
    std::uint16_t XoffLim;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    std::uint16_t wReserved1;
};
static_assert(sizeof(Dcb) == 28, "Dcb must have the size of a DCB");

constexpr std::uint8_t kNoParity = 0;
constexpr std::uint8_t kOddParity = 1;
constexpr std::uint8_t kEvenParity = 2;
constexpr std::uint8_t kOneStopBit = 0;
constexpr std::uint8_t kOne5StopBits = 1;
constexpr std::uint8_t kTwoStopBits = 2;

// Read and write time-outs in milliseconds, with the meaning of COMMTIMEOUTS:
// a read of n bytes ends when n bytes have arrived, when more than
// ReadIntervalTimeout ms pass between two bytes, or after
// ReadTotalTimeoutMultiplier * n + ReadTotalTimeoutConstant ms. A time-out is
// success with the bytes that came, possibly none. Writes are bounded by
// WriteTotalTimeoutMultiplier * n + WriteTotalTimeoutConstant ms. Zero
// members mean no bound of that kind.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout;
    std::uint32_t ReadTotalTimeoutMultiplier;
    std::uint32_t ReadTotalTimeoutConstant;
    std::uint32_t WriteTotalTimeoutMultiplier;
    std::uint32_t WriteTotalTimeoutConstant;
};

// When a read under `t` of `size` bytes, started at `start`, stops waiting
// for more: at its total time-out, and once a byte has come (the last at
// `last_byte`) at the interval time-out when that is nearer; Time::max()
// when neither applies. For a backend that keeps these rules itself.
template <typename Time>
Time read_deadline(const CommTimeouts& t, std::uint32_t size, Time start, bool got_byte,
                   Time last_byte) {
    using std::chrono::milliseconds;
    Time deadline = Time::max();
    const milliseconds total(static_cast<std::int64_t>(t.ReadTotalTimeoutMultiplier) * size +
                             t.ReadTotalTimeoutConstant);
    if (total.count() > 0) deadline = start + total;
    if (t.ReadIntervalTimeout > 0 && got_byte) {
        deadline = std::min<Time>(deadline, last_byte + milliseconds(t.ReadIntervalTimeout));
    }
    return deadline;
}

constexpr std::uint32_t kPurgeTxClear = 0x0004;
constexpr std::uint32_t kPurgeRxClear = 0x0008;

// UTC clock reading, laid out like a SYSTEMTIME.
struct SystemTime {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

// The UTC time `unix_ms` milliseconds after 1970-01-01 00:00:00 UTC.
SystemTime utc_system_time(std::int64_t unix_ms);

constexpr int kEndOfInput = -1;  // what the console readers return at EOF

// The operations. The defaults are the native ones (POSIX or Win32); a test
// derives from Backend and overrides what it needs.
class Backend {
public:
    virtual ~Backend() = default;

    // Open a device for reading and writing, exclusively. "\\.\COMn" names a
    // COM port (on POSIX: $COMn, else /dev/ttyS<n-1>); any other text is a
    // device path. Returns kInvalidHandle on failure.
    virtual Handle open_device(const char* path);
    virtual bool close_device(Handle h);
    virtual bool get_comm_state(Handle h, Dcb* dcb);
    virtual bool set_comm_state(Handle h, const Dcb* dcb);
    virtual bool set_comm_timeouts(Handle h, const CommTimeouts* timeouts);
    virtual bool purge_comm(Handle h, std::uint32_t flags);
    // How many received bytes wait to be read, without reading them (the
    // cbInQue that ClearCommError reports).
    virtual bool input_waiting(Handle h, std::uint32_t* count);
    virtual bool read_device(Handle h, void* buffer, std::uint32_t size,
                             std::uint32_t* transferred);
    virtual bool write_device(Handle h, const void* buffer, std::uint32_t size,
                              std::uint32_t* transferred);
    virtual std::uint32_t last_error();

    virtual void system_time(SystemTime* now);
    virtual std::uint32_t tick_count();       // ms since start; wraps at 2^32
    virtual void sleep_ms(std::uint32_t ms);  // 0 yields the time slice

    virtual int read_char();      // one character of standard input (getchar)
    virtual int read_key_echo();  // one key, echoed, without Enter (_getche)
};

// The backend every free function forwards to; nullptr restores the native.
void use_backend(Backend* backend);
Backend& backend();
Backend& native_backend();

inline Handle open_device(const char* path) {
    return backend().open_device(path);
}
inline bool close_device(Handle h) {
    return backend().close_device(h);
}
inline bool get_comm_state(Handle h, Dcb* dcb) {
    return backend().get_comm_state(h, dcb);
}
inline bool set_comm_state(Handle h, const Dcb* dcb) {
    return backend().set_comm_state(h, dcb);
}
inline bool set_comm_timeouts(Handle h, const CommTimeouts* t) {
    return backend().set_comm_timeouts(h, t);
}
inline bool purge_comm(Handle h, std::uint32_t flags) {
    return backend().purge_comm(h, flags);
}
inline bool input_waiting(Handle h, std::uint32_t* count) {
    return backend().input_waiting(h, count);
}
// Bytes read_device has delivered since the program started, from every
// device and backend: 0 while nothing at all has come from any instrument.
std::uint64_t bytes_received();
void count_received(std::uint32_t bytes);
inline bool read_device(Handle h, void* buffer, std::uint32_t size, std::uint32_t* transferred) {
    const bool ok = backend().read_device(h, buffer, size, transferred);
    if (transferred) count_received(*transferred);
    return ok;
}
inline bool write_device(Handle h, const void* buffer, std::uint32_t size,
                         std::uint32_t* transferred) {
    return backend().write_device(h, buffer, size, transferred);
}
inline std::uint32_t last_error() {
    return backend().last_error();
}
inline void system_time(SystemTime* now) {
    backend().system_time(now);
}
inline std::uint32_t tick_count() {
    return backend().tick_count();
}
inline void sleep_ms(std::uint32_t ms) {
    backend().sleep_ms(ms);
}
inline int read_char() {
    return backend().read_char();
}
inline int read_key_echo() {
    return backend().read_key_echo();
}

// Orderly stop. After install_stop_handler, Ctrl-C (SIGINT, or the console's
// Ctrl-C event on Windows), SIGTERM and SIGHUP (the terminal closed; the
// console's close event on Windows) set the stop flag instead of killing
// the process. While it is set, the native backend's blocking calls return
// early: a read with the bytes that came so far, a sleep at once, the console
// readers with kEndOfInput. A program checks stop_requested() between
// operations and ends normally, so every log is closed and nothing is lost.
// SIGPIPE is ignored from then on: a console whose reader has gone (a closed
// pipe) fails its writes with EPIPE and ends nothing.
void install_stop_handler();
bool stop_requested();
void request_stop();

// The device a path opens on this system ("\\.\COM8" -> "/dev/ttyS7" or $COM8
// on POSIX; the path itself on Windows), for messages. nullptr when it does
// not fit in `out_size` characters with the terminator: a path is never cut.
const char* resolve_device_path(const char* path, char* out, std::size_t out_size);

// COM ports are numbered 1 to kMaxComPort. The number a port name gives: n
// for "n", "COMn", "comn" or "\\.\COMn"; -1 for such a name whose number is
// not 1 to kMaxComPort; 0 for anything else (a device path).
constexpr int kMaxComPort = 99;
int com_port_number(const char* name);

// Makes "\\.\COMn" open `device`, a path the user gave; it takes precedence
// over $COMn, and messages about the port name the device alone. False where
// a port is named by its COM number alone (Windows).
bool name_com_device(int n, const char* device);

// A second stream on what standard output writes to now (for a program that
// then sends standard output itself to kNullDevice), or nullptr.
std::FILE* duplicate_stdout();
extern const char* const kNullDevice;

// Whether a stream writes to a terminal (a console window on Windows), where
// a status line can be rewritten in place.
bool is_terminal(std::FILE* stream);

// Console output is flushed before every blocking call of the native backend,
// so a user or a script reading a pipe sees each message before the program
// waits, and nothing is lost when it is stopped.
void flush_console();

// Console output that goes nowhere: the navigator's quiet mode and the replay
// send standard output to the null device and say so here, and output whose
// only reader is the console (the filter's matrices on every step) is then
// not formatted at all.
void set_console_dropped(bool dropped);
bool console_dropped();

// Log files. Each writer opens its log within its own operation and closes it
// at the end. A log that cannot be opened is skipped and the caller goes on
// without it; with LogOpen::reported one message says so, once per file name
// for the whole run, while LogOpen::quiet leaves any message to the caller.
// A log's name is taken in the log folder (messages give the name alone).
// The reports go to the console, or to standard error while the console is
// dropped (set_console_dropped).
enum class LogOpen { reported, quiet };
// fopen(path, mode), but a symbolic link (on Windows, a reparse point) as
// the path's last part is never followed: it is refused with errno ELOOP
// and the file it points to stays untouched. Logs are opened so, and so is
// any file a program writes into a run's folder. Modes "a" and "w"; on
// POSIX any mode.
std::FILE* open_unfollowed(const char* path, const char* mode);
// A run's file opened for reading ("rb"), only when it is a plain file: a
// symbolic link (a reparse point) is not followed, and a FIFO, a device or
// a directory is refused (a FIFO without waiting for a writer). nullptr,
// with the reason in words; its size at the open in `size`.
std::FILE* open_plain_for_reading(const char* path, long& size, std::string& reason);
// The folder the logs are in; empty (at program start) is the working
// directory. A run that writes its logs elsewhere sets it at its start.
void set_log_folder(const std::string& folder);
// The path of the log `name`: in the log folder.
std::string log_path(const char* name);
std::FILE* open_log_file(const char* name, const char* mode, LogOpen open = LogOpen::reported);
// Closes a log opened by open_log_file (nullptr is allowed). What the writer
// wrote reaches the log whole or not at all: a log whose lines cannot be
// written (a full disk) is cut back to its length at the open, and reported
// once until it can be written again: "Log file <name> cannot be written
// (<reason>): its lines are being lost". The first lines written after that
// are reported as "<name> writable again: <n> lines were lost".
// True when the lines reached the log.
bool close_log_file(std::FILE* file);
// Closes logs whose lines belong together (a packet's line in ins_log.txt and
// its time in time.txt): all of them keep this operation's lines, or, when
// one cannot be written, none does. True when every one's lines reached it.
bool close_log_files(std::initializer_list<std::FILE*> files);
// Writes what the writers wrote so far to their logs, as close_log_files
// does, and keeps them open: for a writer whose operation may go on for a
// long time, so that its lines do not wait in memory.
void flush_log_files(std::initializer_list<std::FILE*> files);
// Forgets which logs were reported unopenable or unwritable: the logs are
// named relative to the working directory, and one made new (a test's
// scratch folder) holds new logs.
void forget_log_reports();

// The first log that could not be opened or written (since the start, or
// forget_log_reports), by its path, with the reason; an empty path while
// every log could.
struct LogFault {
    std::string path;
    std::string reason;
};
const LogFault& first_log_fault();
// With `stop`, the first fault ends all logging: from then on no log is
// opened and no line reaches one, without a report of its own. A program
// that ends its run there leaves every log as it stood, each whole and all
// of them of the same moment, and reports the fault itself.
void stop_logs_at_fault(bool stop);
// stop_logs_at_fault is on and a fault has come.
bool logs_stopped();
// For a run's length: no fault yet, and the first one stops the logs.
struct LogsStopAtFault {
    LogsStopAtFault() {
        forget_log_reports();
        stop_logs_at_fault(true);
    }
    ~LogsStopAtFault() { stop_logs_at_fault(false); }
    LogsStopAtFault(const LogsStopAtFault&) = delete;
    LogsStopAtFault& operator=(const LogsStopAtFault&) = delete;
};

// A run's folder locked for one process: the lock file kFolderLockFile in it,
// holding that process's id, locked through the system (flock on POSIX,
// LockFileEx on Windows) for as long as the process keeps it. The system
// drops the lock with the process, however it ends: the file of a process
// that died locks nothing. The file itself stays.
extern const char* const kFolderLockFile;
class FolderLock {
public:
    enum Result {
        locked,  // lock: taken; probe: nobody holds it
        held,    // another process holds it: holder()
        failed,  // the lock file cannot be used: reason()
    };

    FolderLock() = default;
    ~FolderLock();  // releases it
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of `folder` for this process, until release() or the
    // object's end (a second lock() of the same object first releases).
    Result lock(const std::string& folder);
    // Whether another process holds `folder`'s lock now; nothing is taken,
    // and a folder without a lock file is left without one.
    Result probe(const std::string& folder);
    void release();

    const std::string& path() const { return path_; }  // of the lock file
    // The holder's process id as its lock file gives it; 0 when it gives none.
    long holder() const { return holder_; }
    const std::string& reason() const { return reason_; }

private:
    std::intptr_t handle_ = -1;
    std::string path_;
    long holder_ = 0;
    std::string reason_;
};

}  // namespace platform
