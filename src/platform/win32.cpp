// Win32 backend: a thin forwarding to the real API.
#include <conio.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static_assert(sizeof(DCB) == sizeof(platform::Dcb), "Dcb must match DCB");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(platform::CommTimeouts), "timeouts layout");
static_assert(sizeof(SYSTEMTIME) == sizeof(platform::SystemTime), "SYSTEMTIME layout");

namespace platform {

namespace {

HANDLE to_win(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        request_stop();
        return TRUE;
    }
    return FALSE;
}

}  // namespace

const char* resolve_device_path(const char* path, char* out, std::size_t out_size) {
    std::snprintf(out, out_size, "%s", path);
    return out;
}

Handle Backend::open_device(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        std::fprintf(stderr, "%s: error %lu\n", path, static_cast<unsigned long>(e));
        SetLastError(e);
        return kInvalidHandle;
    }
    return reinterpret_cast<Handle>(h);
}

bool Backend::close_device(Handle h) {
    return CloseHandle(to_win(h)) != 0;
}

bool Backend::get_comm_state(Handle h, Dcb* dcb) {
    return GetCommState(to_win(h), reinterpret_cast<DCB*>(dcb)) != 0;
}

bool Backend::set_comm_state(Handle h, const Dcb* dcb) {
    DCB copy;
    std::memcpy(&copy, dcb, sizeof copy);
    return SetCommState(to_win(h), &copy) != 0;
}

bool Backend::set_comm_timeouts(Handle h, const CommTimeouts* timeouts) {
    COMMTIMEOUTS copy;
    std::memcpy(&copy, timeouts, sizeof copy);
    return SetCommTimeouts(to_win(h), &copy) != 0;
}

bool Backend::purge_comm(Handle h, std::uint32_t flags) {
    return PurgeComm(to_win(h), flags) != 0;
}

bool Backend::read_device(Handle h, void* buffer, std::uint32_t size, std::uint32_t* transferred) {
    flush_console();
    DWORD n = 0;
    const BOOL ok = ReadFile(to_win(h), buffer, size, &n, nullptr);
    *transferred = n;
    return ok != 0;
}

bool Backend::write_device(Handle h, const void* buffer, std::uint32_t size,
                           std::uint32_t* transferred) {
    flush_console();
    DWORD n = 0;
    const BOOL ok = WriteFile(to_win(h), buffer, size, &n, nullptr);
    *transferred = n;
    return ok != 0;
}

std::uint32_t Backend::last_error() {
    return GetLastError();
}

void Backend::system_time(SystemTime* now) {
    GetSystemTime(reinterpret_cast<SYSTEMTIME*>(now));
}

std::uint32_t Backend::tick_count() {
    return GetTickCount();
}

void Backend::sleep_ms(std::uint32_t ms) {
    flush_console();
    Sleep(ms);
}

int Backend::read_char() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    const int c = std::getchar();
    return c == EOF ? kEndOfInput : c;
}

int Backend::read_key_echo() {
    flush_console();
    if (stop_requested()) return kEndOfInput;
    const int c = _getche();
    return c < 0 ? kEndOfInput : c;
}

void install_stop_handler() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace platform
