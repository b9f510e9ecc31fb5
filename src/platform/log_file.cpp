// The logs' open and close, shared by every writer, with the reports of a
// log that cannot be opened or written.
//
// A writer's lines go to memory first and reach the log at the close, in
// one write. When that write fails (a full disk) the log is cut back to the
// length it had before: it holds whole lines only, and once there is room
// again the next line does not glue onto a cut one. Logs closed together
// keep their lines together, all of them or none.
//
// On POSIX the log is a file descriptor: an open, one write and a close,
// and no other system call while the disk has room (every operation that
// writes a log opens and closes it, several times a packet).
//
// A program that must not go on once a log fails (the navigator, the
// replay) has the first fault end all logging (stop_logs_at_fault): the
// logs then stay as they were at that moment, of one moment together.
//
// A log is never opened through a symbolic link (on Windows, a reparse
// point): a link planted in a run folder would otherwise have the logs empty
// and fill whatever file it points to.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Where a log's trouble is reported: the console, or standard error while
// the console is dropped (quiet mode), so that the user still hears of it.
std::FILE* reports() {
    return console_dropped() ? stderr : stdout;
}

// Where the logs are; empty: the working directory.
std::string log_folder;

// Names already reported as unopenable, so that a log failing at every
// poll is reported once.
std::vector<std::string> unopenable;

bool first_report(std::vector<std::string>& reported, const std::string& name) {
    for (const std::string& r : reported) {
        if (r == name) return false;
    }
    reported.push_back(name);
    return true;
}

// A log that could not be written: its lines lost since.
struct Outage {
    std::string name;
    long lines = 0;
};
std::vector<Outage> outages;

LogFault fault;
bool stop_at_fault = false;

void note_fault(const std::string& path, const std::string& reason) {
    if (fault.path.empty()) fault = LogFault{path, reason};
}

Outage* outage_of(const std::string& name) {
    for (Outage& o : outages) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// A log open now: the stream its writer writes to and the log itself,
// either a descriptor that the writer's lines in memory are written to, or
// a stream the writer writes to directly (Windows has no memory streams).
struct OpenLog {
    std::FILE* writer = nullptr;
    std::FILE* file = nullptr;  // when the writer writes to the log's stream
    int fd = -1;                // when it writes to memory
    std::string name;           // as the writer names it, for messages
    std::string path;           // the name in the log folder
    long start = 0;             // the stream's length at the open or its last good write
    char* data = nullptr;       // the writer's lines, when it writes to memory
    std::size_t size = 0;
};
std::vector<std::unique_ptr<OpenLog>> open_logs;

std::unique_ptr<OpenLog> take(std::FILE* writer) {
    for (auto it = open_logs.begin(); it != open_logs.end(); ++it) {
        if ((*it)->writer == writer) {
            std::unique_ptr<OpenLog> log = std::move(*it);
            open_logs.erase(it);
            return log;
        }
    }
    return nullptr;
}

// One log of a write: what it wrote, whether that reached it, and why not.
struct Pending {
    OpenLog* log;
    long lines = 0;
    bool wrote = false;       // it had lines to write
    std::size_t written = 0;  // bytes of them that reached a descriptor
    bool failed = false;
    int error = 0;
    bool dropped = false;  // not written: the logs stopped at a fault
};

#ifndef _WIN32
// Writes all of data, or fails with the error of the call that stopped.
int write_all(int fd, const char* data, std::size_t size, std::size_t* written) {
    while (*written < size) {
        const ssize_t n = ::write(fd, data + *written, size - *written);
        if (n > 0) {
            *written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return errno;
        } else if (n == 0) {
            return EIO;
        }
    }
    return 0;
}

// A descriptor's log cut back to its length before this write's bytes (a
// device such as /dev/full has none to cut).
void cut_back(const OpenLog& log, std::size_t written) {
    struct stat st;
    if (fstat(log.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t before = st.st_size - static_cast<off_t>(written);
    // A cut that fails leaves what got through; there is nothing more to do.
    if (ftruncate(log.fd, before > 0 ? before : 0) != 0) return;
}
#endif

// A stream's log cut back to its length after its last good write.
void cut_back_stream(OpenLog& log) {
    std::fflush(log.file);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(log.path, ignored)) {
        std::filesystem::resize_file(log.path, static_cast<std::uintmax_t>(log.start), ignored);
    }
    std::clearerr(log.file);
    std::fseek(log.file, 0, SEEK_END);
}

// What the writer wrote since the last write reaches the log. From memory
// it is one write of the descriptor; to a stream, lines are written when it
// is flushed, and a full disk shows in the flush or in a write error of the
// stream.
void write_pending(Pending& p) {
    OpenLog& log = *p.log;
    int error = 0;
    if (logs_stopped()) {
        p.dropped = true;
        if (!log.file) {
            std::fflush(log.writer);
            p.wrote = log.size > 0;
            std::fseek(log.writer, 0, SEEK_SET);
        } else {
            std::fflush(log.file);
            p.wrote = std::ftell(log.file) > log.start;
            cut_back_stream(log);
        }
        return;
    }
    if (!log.file) {
        if (std::fflush(log.writer) != 0) error = errno;
        for (std::size_t i = 0; i < log.size; ++i) p.lines += log.data[i] == '\n';
        p.wrote = log.size > 0;
#ifndef _WIN32
        if (!error && p.wrote) error = write_all(log.fd, log.data, log.size, &p.written);
#endif
        std::fseek(log.writer, 0, SEEK_SET);  // the next lines from the start
    } else {
        if (std::fflush(log.file) != 0) error = errno;
        p.wrote = std::ftell(log.file) > log.start;
        if (!error && std::ferror(log.file)) error = EIO;
    }
    p.failed = error != 0;
    p.error = error;
}

// The logs of one write keep their lines, or, when one failed, none does.
bool settle(std::vector<Pending>& group) {
    const Pending* failed = nullptr;
    bool dropped = false;
    for (const Pending& p : group) {
        if (p.failed && !failed) failed = &p;
        dropped = dropped || (p.dropped && p.wrote);
    }
    if (failed) note_fault(failed->log->path, std::strerror(failed->error));
    for (Pending& p : group) {
        OpenLog& log = *p.log;
        if (p.dropped) continue;
        Outage* outage = outage_of(log.name);
        if (!failed) {
            // Lines written to a stream: its length now is where a later
            // write that fails cuts it back to.
            const long length = p.wrote && log.file ? std::ftell(log.file) : 0;
            if (length > 0) log.start = length;
            if (outage && p.wrote) {
#ifdef _WIN32
                std::fprintf(reports(), "%s writable again: lines were lost\n", log.name.c_str());
#else
                std::fprintf(reports(), "%s writable again: %ld lines were lost\n",
                             log.name.c_str(), outage->lines);
#endif
                outages.erase(outages.begin() + (outage - outages.data()));
            }
            continue;
        }
        // None of the lines stay: the log is cut back to its length before.
#ifndef _WIN32
        if (!log.file) cut_back(log, p.written);
#endif
        if (log.file) cut_back_stream(log);
        if (stop_at_fault) continue;  // the program reports the fault itself
        if (!outage) {
            const std::string reason = p.failed
                                           ? std::strerror(p.error)
                                           : failed->log->name + " could not be written with it";
            std::fprintf(reports(),
                         "Log file %s cannot be written (%s): its lines are being lost\n",
                         log.name.c_str(), reason.c_str());
            outages.push_back(Outage{log.name, 0});
            outage = &outages.back();
        }
        outage->lines += p.lines;
    }
    return !failed && !dropped;
}

bool write_group(std::initializer_list<std::FILE*> writers) {
    std::vector<Pending> group;
    for (std::FILE* w : writers) {
        for (const auto& log : open_logs) {
            if (w && log->writer == w) group.push_back(Pending{log.get()});
        }
    }
    for (Pending& p : group) write_pending(p);
    return settle(group);
}

bool opened(const OpenLog& log, bool ok, LogOpen open) {
    if (ok) return true;
    const int error = errno;
    const char* name = log.name.c_str();
    note_fault(log.path, error == ELOOP ? "a symbolic link" : std::strerror(error));
    if (open == LogOpen::reported && !stop_at_fault && first_report(unopenable, name)) {
        // With the link left alone, ELOOP means the name is a link.
        const char* reason =
            error == ELOOP ? "a symbolic link, which a log never follows" : std::strerror(error);
        std::fprintf(reports(), "Log file %s cannot be opened (%s): going on without it\n", name,
                     reason);
    }
    return false;
}

// The log as a stream its writer writes to directly.
bool open_stream(OpenLog& log, const char* mode) {
    log.file = open_unfollowed(log.path.c_str(), mode);
    if (!log.file) return false;
    log.writer = log.file;
    if (mode[0] == 'a' && std::fseek(log.file, 0, SEEK_END) == 0) {
        const long length = std::ftell(log.file);
        log.start = length > 0 ? length : 0;
    }
    return true;
}

#ifndef _WIN32
// The log as a descriptor, its writer's lines in the memory stream already
// open; false, with that closed, when the log cannot be opened.
bool open_descriptor(OpenLog& log, const char* mode) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    log.fd = ::open(log.path.c_str(), flags, 0666);
    if (log.fd >= 0) return true;
    const int error = errno;
    std::fclose(log.writer);
    std::free(log.data);
    errno = error;
    return false;
}
#endif

}  // namespace

#ifdef _WIN32
// A reparse point (a symbolic link or a junction) is refused as O_NOFOLLOW
// refuses a link: the point itself is opened, looked at, and only emptied
// once it is known to be a plain file.
std::FILE* open_unfollowed(const char* name, const char* mode) {
    const HANDLE h =
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        errno = e == ERROR_ACCESS_DENIED                                 ? EACCES
                : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                         : EIO;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool link = !GetFileInformationByHandle(h, &info) ||
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool append = mode[0] == 'a';
    if (link || (!append && !SetEndOfFile(h))) {
        CloseHandle(h);
        errno = link ? ELOOP : EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h),
                                   _O_WRONLY | _O_TEXT | (append ? _O_APPEND : 0));
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file) _close(fd);
    return file;
}
#else
std::FILE* open_unfollowed(const char* name, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY) | O_NOFOLLOW | O_CLOEXEC;
    if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
    const int fd = ::open(name, flags, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}
#endif

#ifdef _WIN32
std::FILE* open_plain_for_reading(const char* path, long& size, std::string& reason) {
    const HANDLE h = CreateFileA(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        reason = std::strerror(e == ERROR_ACCESS_DENIED                                 ? EACCES
                               : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                        : EIO);
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    const char* refused = !got ? "cannot be read"
                          : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                              ? "a symbolic link, which is not followed"
                          : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                              ? std::strerror(EISDIR)
                          : GetFileType(h) != FILE_TYPE_DISK ? "not a plain file"
                                                             : nullptr;
    const int fd =
        refused ? -1 : _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        reason = refused ? refused : "cannot be read";
        CloseHandle(h);
        return nullptr;
    }
    size = static_cast<long>(info.nFileSizeLow);
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        reason = "cannot be read";
        _close(fd);
    }
    return file;
}
#else
std::FILE* open_plain_for_reading(const char* path, long& size, std::string& reason) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == ELOOP ? "a symbolic link, which is not followed" : std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    const char* refused = fstat(fd, &info) != 0 ? std::strerror(errno)
                          : S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                          : !S_ISREG(info.st_mode)
                              ? "not a plain file (a FIFO, a device or a socket)"
                              : nullptr;
    // Reads wait as a plain file's do.
    std::FILE* file = refused || fcntl(fd, F_SETFL, 0) != 0 ? nullptr : fdopen(fd, "rb");
    if (!file) {
        reason = refused ? refused : std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    size = static_cast<long>(info.st_size);
    return file;
}
#endif

void set_log_folder(const std::string& folder) {
    log_folder = folder;
}

std::string log_path(const char* name) {
    if (log_folder.empty()) return name;
    return (std::filesystem::path(log_folder) / name).string();
}

std::FILE* open_log_file(const char* name, const char* mode, LogOpen open) {
    if (logs_stopped()) {
        errno = ECANCELED;
        return nullptr;
    }
    auto log = std::make_unique<OpenLog>();
    log->name = name;
    log->path = log_path(name);
#ifdef _WIN32
    const bool ok = open_stream(*log, mode);
#else
    // The writers append or start afresh; any other mode (or no memory for
    // the lines) is a stream.
    const bool plain = (mode[0] == 'a' || mode[0] == 'w') && mode[1] == '\0';
    log->writer = plain ? open_memstream(&log->data, &log->size) : nullptr;
    const bool ok = log->writer ? open_descriptor(*log, mode) : open_stream(*log, mode);
#endif
    if (!opened(*log, ok, open)) return nullptr;
    open_logs.push_back(std::move(log));
    return open_logs.back()->writer;
}

bool close_log_file(std::FILE* file) {
    return close_log_files({file});
}

void flush_log_files(std::initializer_list<std::FILE*> files) {
    write_group(files);
}

bool close_log_files(std::initializer_list<std::FILE*> files) {
    const bool written = write_group(files);
    for (std::FILE* f : files) {
        if (!f) continue;
        std::unique_ptr<OpenLog> log = take(f);
        if (!log) continue;
        if (log->writer != log->file) {
            std::fclose(log->writer);
            std::free(log->data);
        }
        if (log->file) std::fclose(log->file);
#ifndef _WIN32
        if (log->fd >= 0) ::close(log->fd);
#endif
    }
    return written;
}

void forget_log_reports() {
    unopenable.clear();
    outages.clear();
    fault = LogFault{};
}

const LogFault& first_log_fault() {
    return fault;
}

void stop_logs_at_fault(bool stop) {
    stop_at_fault = stop;
}

bool logs_stopped() {
    return stop_at_fault && !fault.path.empty();
}

}  // namespace platform
