// Win32 backend: a thin forwarding to the real API, with the toolchain's own
// headers.
//
// Three things go beyond forwarding. The error code of a failed call is kept
// at once, so console output between the call and last_error() cannot change
// it. The stop handler (Ctrl-C, Ctrl-Break, closing the console) cancels the
// main thread's blocking port or console read and ends its sleep, so a
// program stops within a moment rather than after its time-outs. And a key is
// read from standard input, not from the keyboard, when standard input is not
// a console (a file or a pipe), as on POSIX.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static_assert(sizeof(DCB) == sizeof(platform::Dcb), "Dcb must match DCB");
static_assert(offsetof(DCB, ByteSize) == offsetof(platform::Dcb, ByteSize), "DCB layout");
static_assert(offsetof(DCB, EvtChar) == offsetof(platform::Dcb, EvtChar), "DCB layout");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(platform::CommTimeouts), "COMMTIMEOUTS layout");
static_assert(sizeof(SYSTEMTIME) == sizeof(platform::SystemTime), "SYSTEMTIME layout");
static_assert(platform::kPurgeTxClear == PURGE_TXCLEAR && platform::kPurgeRxClear == PURGE_RXCLEAR,
              "purge flags");
static_assert(platform::kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
                  platform::kErrorInvalidHandle == ERROR_INVALID_HANDLE &&
                  platform::kErrorOperationAborted == ERROR_OPERATION_ABORTED,
              "error codes");

namespace platform {

namespace {

thread_local DWORD error_code = ERROR_SUCCESS;
HANDLE main_thread = nullptr;  // whose blocking calls a stop cancels
HANDLE stop_event = nullptr;   // set by a stop; ends sleeps

HANDLE to_win(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

// Keeps the outcome of a call: 0 after success, the call's code after failure.
bool kept(BOOL ok) {
    error_code = ok ? ERROR_SUCCESS : GetLastError();
    return ok != 0;
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    request_stop();
    SetEvent(stop_event);
    CancelSynchronousIo(main_thread);  // fails harmlessly when nothing blocks
    return TRUE;
}

// One character of stdio's standard input; a stop interrupts the read, and a
// later read may go on.
int stdin_char() {
    const int c = std::getchar();
    if (c == EOF) {
        std::clearerr(stdin);
        return kEndOfInput;
    }
    return c;
}

bool stdin_is_console() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace

bool name_com_device(int, const char*) {
    return false;
}

const char* const kNullDevice = "NUL";

std::FILE* duplicate_stdout() {
    const int copy = _dup(_fileno(stdout));
    if (copy < 0) return nullptr;
    std::FILE* stream = _fdopen(copy, "w");
    if (!stream) _close(copy);
    return stream;
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

const char* resolve_device_path(const char* path, char* out, std::size_t out_size) {
    if (std::strlen(path) >= out_size) return nullptr;
    std::memcpy(out, path, std::strlen(path) + 1);
    return out;
}

Handle Backend::open_device(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!kept(h != INVALID_HANDLE_VALUE)) {
        // "\\.\COM8: The system cannot find the file specified."
        char reason[256] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       error_code, 0, reason, sizeof reason, nullptr);
        std::size_t end = std::strlen(reason);
        while (end > 0 && (reason[end - 1] == '\r' || reason[end - 1] == '\n')) --end;
        reason[end] = '\0';
        if (end == 0) std::snprintf(reason, sizeof reason, "error %lu", error_code);
        std::fprintf(stderr, "%s: %s\n", path, reason);
        return kInvalidHandle;
    }
    return reinterpret_cast<Handle>(h);
}

bool Backend::close_device(Handle h) {
    return kept(CloseHandle(to_win(h)));
}

bool Backend::get_comm_state(Handle h, Dcb* dcb) {
    return kept(GetCommState(to_win(h), reinterpret_cast<DCB*>(dcb)));
}

bool Backend::set_comm_state(Handle h, const Dcb* dcb) {
    DCB copy;
    std::memcpy(&copy, dcb, sizeof copy);
    return kept(SetCommState(to_win(h), &copy));
}

bool Backend::set_comm_timeouts(Handle h, const CommTimeouts* timeouts) {
    COMMTIMEOUTS copy;
    std::memcpy(&copy, timeouts, sizeof copy);
    return kept(SetCommTimeouts(to_win(h), &copy));
}

bool Backend::purge_comm(Handle h, std::uint32_t flags) {
    return kept(PurgeComm(to_win(h), flags));
}

bool Backend::input_waiting(Handle h, std::uint32_t* count) {
    DWORD errors = 0;
    COMSTAT status = {};
    const bool ok = kept(ClearCommError(to_win(h), &errors, &status));
    *count = ok ? status.cbInQue : 0;
    return ok;
}

// A read cancelled by a stop ends like a time-out: success with what came.
bool Backend::read_device(Handle h, void* buffer, std::uint32_t size, std::uint32_t* transferred) {
    flush_console();
    DWORD n = 0;
    BOOL ok = ReadFile(to_win(h), buffer, size, &n, nullptr);
    if (!ok && GetLastError() == ERROR_OPERATION_ABORTED && stop_requested()) ok = TRUE;
    *transferred = n;
    return kept(ok);
}

// A write whose total time-out runs out is success with what went out, as
// Windows reports it (STATUS_TIMEOUT is a success status).
bool Backend::write_device(Handle h, const void* buffer, std::uint32_t size,
                           std::uint32_t* transferred) {
    flush_console();
    DWORD n = 0;
    BOOL ok = WriteFile(to_win(h), buffer, size, &n, nullptr);
    if (!ok && GetLastError() == ERROR_OPERATION_ABORTED && stop_requested()) ok = TRUE;
    *transferred = n;
    return kept(ok);
}

std::uint32_t Backend::last_error() {
    return error_code;
}

void Backend::system_time(SystemTime* now) {
    GetSystemTime(reinterpret_cast<SYSTEMTIME*>(now));
}

std::uint32_t Backend::tick_count() {
    return GetTickCount();
}

void Backend::sleep_ms(std::uint32_t ms) {
    flush_console();
    if (ms > 0 && stop_event) {
        WaitForSingleObject(stop_event, ms);
    } else {
        Sleep(ms);
    }
}

int Backend::read_char() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    return stdin_char();
}

// _getche reads the keyboard whatever standard input is; a key given on a
// file or pipe comes from stdio, so that numbers read with scanf after it
// come from the same stream.
int Backend::read_key_echo() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    if (stdin_is_console()) {
        const int key = _getche();
        return key < 0 || stop_requested() ? kEndOfInput : key;
    }
    const int key = stdin_char();
    if (key == kEndOfInput) return key;
    std::putchar(key);
    flush_console();
    return key;
}

void install_stop_handler() {
    if (!main_thread) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
        stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace platform
