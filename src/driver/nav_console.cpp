// The console of the navigator and the replay: the instrument links and the
// filter print with printf; in quiet mode that output is dropped and the
// program's own lines go to the real standard output.
#include <cstdio>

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
