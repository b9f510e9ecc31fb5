// gpsins-nav: the integrated navigator. Runs the inertial unit, the GPS
// receiver and the accelerometer module together and fuses them with the
// navigation filter until Ctrl-C, SIGTERM or --duration; see --help.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    NavOptions options;
    switch (parse_nav_options(argc, argv, options)) {
        case NavCommand::help: print_nav_help(stdout); return 0;
        case NavCommand::error: return 2;
        case NavCommand::run: break;
    }
    // Device paths are mapped to the COM numbers 97 to 99.
    const int ins = nav_port_number(options.ins, 97);
    const int gps = nav_port_number(options.gps, 98);
    const int accl = nav_port_number(options.accl, 99);
    if (!ins || !gps || !accl) return 2;
    if (!options.dir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.dir, error);
        std::filesystem::current_path(options.dir, error);
        if (error) {
            std::fprintf(stderr, "gpsins-nav: %s: %s\n", options.dir.c_str(),
                         error.message().c_str());
            return 1;
        }
    }

    platform::install_stop_handler();
    std::FILE* console = nav_console(options.quiet);
    nav_set_duration(options.duration);
    nav_set_gps_baud(options.gps_baud);
    NavCounters counters;
    track_set_gps_sigma(options.gps_sigma);
    const char mode = nav_start(ins, gps, accl, !options.quiet, counters, console);
    if (mode) nav_begin_cycles(options.rate, counters);
    while (mode && !nav_stop_due()) nav_cycle(mode, counters, options.quiet ? console : nullptr);

    std::fprintf(console, "\n");
    print_nav_summary(console, counters, nav_clock_ms());
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    std::fprintf(console, "gpsins-nav: trajectory in %s\n",
                 (here / kTrajectoryFile).string().c_str());
    return 0;
}
