// gpsins-nav: the integrated navigator. Runs the inertial unit, the GPS
// receiver and the accelerometer module together and fuses them with the
// navigation filter until Ctrl-C, SIGTERM or --duration; see --help.
#include <cstdio>

#include "driver/driver.h"

int main(int argc, char** argv) {
    NavOptions options;
    switch (parse_nav_options(argc, argv, options)) {
        case NavCommand::help: print_nav_help(stdout); return 0;
        case NavCommand::version: print_version("gpsins-nav"); return 0;
        case NavCommand::error: return kExitUsage;
        case NavCommand::run: break;
    }
    return run_nav(options);
}
