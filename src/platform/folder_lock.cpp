// A run folder's lock: the lock file, its process id and the system's lock
// on it (see FolderLock in platform.h).
//
// On POSIX the lock is flock's: it belongs to the open file, so a second
// lock of the same folder fails even within one process, and it ends when
// the descriptor is closed, the process's end included. On Windows it is a
// LockFileEx range far past the file's end, so that the holder's id at its
// start can still be read by a process that is refused.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace platform {

const char* const kFolderLockFile = "gpsins.lock";

namespace {

// The process id at the start of a lock file's text; 0 when there is none.
long holder_of(const char* text) {
    char* end = nullptr;
    const long id = std::strtol(text, &end, 10);
    return end != text && id > 0 ? id : 0;
}

std::string lock_path(const std::string& folder) {
    return (std::filesystem::path(folder.empty() ? "." : folder) / kFolderLockFile).string();
}

#ifdef _WIN32
HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// The locked range: one byte 4 GiB in, past any text of the file.
constexpr DWORD kRangeHigh = 1;

std::string windows_reason(DWORD error) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

long read_holder(HANDLE h) {
    char text[32] = "";
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(h, text, sizeof text - 1, &got, nullptr)) return 0;
    text[got] = '\0';
    return holder_of(text);
}

// Opens the lock file (a reparse point is refused); nullptr with the reason.
HANDLE open_lock_file(const std::string& path, bool create, std::string& reason) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | (create ? GENERIC_WRITE : 0),
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 create ? OPEN_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = windows_reason(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = "a symbolic link";
        CloseHandle(h);
        return nullptr;
    }
    return h;
}

bool lock_range(HANDLE h, DWORD flags) {
    OVERLAPPED at = {};
    at.OffsetHigh = kRangeHigh;
    return LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlock_range(HANDLE h) {
    OVERLAPPED at = {};
    at.OffsetHigh = kRangeHigh;
    UnlockFileEx(h, 0, 1, 0, &at);
}
#else
long read_holder(int fd) {
    char text[32] = "";
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return 0;
    text[got] = '\0';
    return holder_of(text);
}

// Opens the lock file without following a link and without waiting on a
// FIFO; -1 with the reason, or for anything but a plain file.
int open_lock_file(const std::string& path, bool create, std::string& reason) {
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        reason = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a plain file";
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

}  // namespace

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (handle_ == -1) return;
#ifdef _WIN32
    unlock_range(as_handle(handle_));
    CloseHandle(as_handle(handle_));
#else
    ::close(static_cast<int>(handle_));  // the flock goes with it
#endif
    handle_ = -1;
}

FolderLock::Result FolderLock::lock(const std::string& folder) {
    release();
    path_ = lock_path(folder);
    holder_ = 0;
#ifdef _WIN32
    const HANDLE h = open_lock_file(path_, true, reason_);
    if (!h) return failed;
    if (!lock_range(h, LOCKFILE_EXCLUSIVE_LOCK)) {
        const DWORD error = GetLastError();
        holder_ = read_holder(h);
        CloseHandle(h);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return held;
        reason_ = windows_reason(error);
        return failed;
    }
    const std::string text = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD wrote = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!SetEndOfFile(h) ||
        !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) ||
        wrote != text.size()) {
        reason_ = windows_reason(GetLastError());
        unlock_range(h);
        CloseHandle(h);
        return failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
#else
    const int fd = open_lock_file(path_, true, reason_);
    if (fd < 0) return failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        holder_ = read_holder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK) return held;
        reason_ = std::strerror(error);
        return failed;
    }
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        reason_ = std::strerror(errno == 0 ? EIO : errno);
        ::close(fd);
        return failed;
    }
    handle_ = fd;
#endif
    return locked;
}

FolderLock::Result FolderLock::probe(const std::string& folder) {
    const std::string path = lock_path(folder);
    holder_ = 0;
    std::string reason;
#ifdef _WIN32
    const HANDLE h = open_lock_file(path, false, reason);
    if (!h) return locked;  // no lock file: no run has had the folder
    const bool free = lock_range(h, 0);
    if (free) unlock_range(h);
    if (!free) holder_ = read_holder(h);
    CloseHandle(h);
#else
    const int fd = open_lock_file(path, false, reason);
    if (fd < 0) return locked;
    const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (!free) holder_ = read_holder(fd);
    ::close(fd);
#endif
    if (free) return locked;
    path_ = path;
    return held;
}

}  // namespace platform
