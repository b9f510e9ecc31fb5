// The console of the navigator and the replay: the instrument links and the
// filter print with printf; in quiet mode that output is dropped and the
// program's own lines go to the real standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

std::FILE* nav_console(bool quiet) {
    if (!quiet) return stdout;
    std::fflush(stdout);
    std::FILE* status = platform::duplicate_stdout();
    if (!status) return stdout;  // nowhere else to write to: keep everything
    if (!std::freopen(platform::kNullDevice, "w", stdout)) {
        std::fprintf(status, "cannot drop the console output (%s)\n", platform::kNullDevice);
    } else {
        platform::set_console_dropped(true);
    }
    return status;
}

std::FILE* checked_console(std::FILE* console) {
    if (console == stderr) return console;  // dropped already
    const bool flushed = std::fflush(console) == 0;
    if (flushed && !std::ferror(console)) return console;
    // The reason is known when this flush is the write that failed.
    const std::string reason = flushed ? "" : std::string(" (") + std::strerror(errno) + ")";
    if (console != stdout) std::fclose(console);
    if (std::freopen(platform::kNullDevice, "w", stdout)) platform::set_console_dropped(true);
    std::fprintf(stderr,
                 "gpsins-nav: standard output cannot be written%s: the console is dropped and "
                 "the run goes on\n",
                 reason.c_str());
    return stderr;
}
