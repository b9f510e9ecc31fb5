// The console of the navigator and the replay: the instrument links and the
// filter print with printf; in quiet mode that output is dropped and the
// program's own lines go to the real standard output.
#include <cstdio>

#include "driver/driver.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define fdopen _fdopen
#define fileno _fileno
static const char* const kNullDevice = "NUL";
#else
#include <unistd.h>
static const char* const kNullDevice = "/dev/null";
#endif

std::FILE* nav_console(bool quiet) {
    if (!quiet) return stdout;
    std::fflush(stdout);
    const int copy = dup(fileno(stdout));
    std::FILE* status = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (!status) return stdout;  // nowhere else to write to: keep everything
    if (!std::freopen(kNullDevice, "w", stdout)) {
        std::fprintf(status, "cannot drop the console output (%s)\n", kNullDevice);
    } else {
        platform::set_console_dropped(true);
    }
    return status;
}
