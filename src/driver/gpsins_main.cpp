// gpsins: configures the inertial unit on COM8 and polls it until stopped
// (Ctrl-C or SIGTERM), logging every packet. The accelerometer's port (COM1)
// is opened and configured as well.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins [--help | --version]\n"
                 "Configures the inertial unit on COM8 and polls it until Ctrl-C or SIGTERM,\n"
                 "logging every packet in ins_log.txt and its time in time.txt; the\n"
                 "accelerometer's port COM1 is opened and set up as well. On Linux COMn is\n"
                 "the device $COMn names, else /dev/ttyS<n-1> (COM8=/dev/ttyUSB0 gpsins).\n"
                 "The nine logs of the working directory are emptied at start; a log that\n"
                 "cannot be written is reported and the polling goes on.\n"
                 "\n"
                 "Exit status: 0 when stopped; 1 when the inertial unit's port cannot be\n"
                 "opened, nothing at all came from it, or a log could not be written;\n"
                 "2 for any argument but these two.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Runs at most once, as both ways through the body return. Help and version count only as the
    // sole argument: "gpsins --help --version" is refused, naming --help, with status 2.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        const bool version = std::strcmp(argv[i], "--version") == 0;
        if (argc == 2 && (help || version)) {
            if (help) usage(stdout);
            if (version) print_version("gpsins");
            return 0;
        }
        std::fprintf(stderr, "gpsins: unexpected argument %s\n", argv[i]);
        usage(stderr);
        return kExitUsage;
    }
    // Installed ahead of the start-up, so that a Ctrl-C while the ports are being set up already
    // meets the handler.
    platform::install_stop_handler();
    // Zero stands for a port that did not open. Any other value is handed on to the polling as it
    // is.
    const char mode = start_gpsins();
    if (!mode) {
        // Flushed before writing to stderr, so that the message comes after the console output
        // that led up to it.
        platform::flush_console();
        std::fprintf(stderr, "gpsins: the inertial unit's port COM8 could not be opened\n");
        return kExitFailed;
    }
    // Comes back once the polling has ended. The checks below judge the run as a whole, so they
    // have to stay after it.
    run_ins_polling(mode);
    // Asked before the logs: a unit that sent nothing is reported even if a log failed too, as
    // only one message is given.
    if (platform::bytes_received() == 0) {
        platform::flush_console();
        std::fprintf(stderr, "gpsins: nothing came from the inertial unit on COM8\n");
        return kExitFailed;
    }
    // An empty path means that no log failed. A fault does not end the polling, so it shows only
    // here, in the exit status and the message.
    const platform::LogFault& fault = platform::first_log_fault();
    if (!fault.path.empty()) {
        platform::flush_console();
        std::fprintf(stderr, "gpsins: %s could not be written (%s): its lines are not all there\n",
                     fault.path.c_str(), fault.reason.c_str());
        return kExitFailed;
    }
    return 0;
}
