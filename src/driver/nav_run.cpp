// The run of gpsins-nav with its options: the ports opened, the start-up,
// the cycles until the run's end and the summary.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/driver.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// The instruments as the user named them, for the messages of a failed run.
void print_instruments(const NavOptions& o) {
    std::fprintf(stderr, " (--ins %s, --gps %s, --accl %s)\n", o.ins.c_str(), o.gps.c_str(),
                 o.accl.c_str());
}

// The instruments' fixed line rates (the GPS receiver's is --gps-baud).
constexpr std::uint32_t kInsBaud = 38400;
constexpr std::uint32_t kAcclBaud = 9600;

}  // namespace

int run_nav(const NavOptions& options) {
    // Device paths are mapped to the COM numbers 97 to 99.
    const int ins = nav_port_number(options.ins, 97);
    const int gps = nav_port_number(options.gps, 98);
    const int accl = nav_port_number(options.accl, 99);
    if (!ins || !gps || !accl) return kExitUsage;
    const int nmea = options.nmea_out.empty() ? 0 : nav_port_number(options.nmea_out, 96);
    if (!options.nmea_out.empty() && !nmea) return kExitUsage;
    // The logs go into the run's folder: the folder itself, resolved as the
    // system resolves a working directory, for the summary's message.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (!options.dir.empty()) {
        // The reason reported is that of the call that failed.
        std::filesystem::create_directories(options.dir, error);
        if (!error) folder = std::filesystem::canonical(options.dir, error);
        if (error) {
            std::fprintf(stderr, "gpsins-nav: %s: %s\n", options.dir.c_str(),
                         error.message().c_str());
            return kExitFailed;
        }
        platform::set_log_folder(options.dir);
    }
    // One run at a time in a folder: a second one would empty the logs of
    // the first and mix its own into them.
    platform::FolderLock lock;
    if (!lock_run_folder(lock, options.dir, "gpsins-nav")) return kExitFailed;

    NmeaOut nmea_out;
    nmea_out.set_dead_reckoning_limit(options.nmea_dr_limit);
    if (nmea && !nmea_out.open(nmea, options.nmea_out, options.nmea_baud)) {
        std::fprintf(stderr, "gpsins-nav: --nmea-out %s cannot be opened\n",
                     options.nmea_out.c_str());
        return kExitFailed;
    }

    // A log that cannot be written ends the run: what the logs hold then
    // stays whole and replays.
    const platform::LogsStopAtFault stop_at_fault;
    platform::install_stop_handler();
    std::FILE* console = nav_console(options.quiet);
    Navigator nav;
    nav.set_duration(options.duration);
    nav.set_gps_baud(options.gps_baud);
    nav.set_status(options.status, options.quiet && platform::is_terminal(console));
    nav.set_gps_latency(options.gps_latency);
    const bool given = options.gps_sigma > 0.0;
    NavSetup setup = options.setup;
    setup.gps_sigma = given ? options.gps_sigma : kNavGpsSigma;
    nav.set_navigation(setup);
    track_set_gps_sigma(given ? options.gps_sigma : kTrackGpsSigma);
    print_port_banner(console, "inertial unit", options.ins, ins, kInsBaud);
    print_port_banner(console, "GPS receiver", options.gps, gps, options.gps_baud);
    print_port_banner(console, "accelerometer", options.accl, accl, kAcclBaud);
    const bool started = nav.start(ins, gps, accl, !options.quiet, console);
    const platform::Handle none = platform::kInvalidHandle;
    if (ins_port == none && gps_port == none && accl_port == none) {
        std::fflush(console);
        std::fprintf(stderr, "gpsins-nav: no instrument could be opened");
        print_instruments(options);
        return kExitFailed;
    }
    if (started) nav.begin_cycles(options.rate);
    console = checked_console(console);
    while (started && !nav.stop_due()) {
        // A dropped console takes no status lines.
        nav.cycle(options.quiet && console != stderr ? console : nullptr);
        nmea_out.cycle(nav);
        console = checked_console(console);
    }

    if (console != stderr) std::fprintf(console, "\n");
    print_nav_summary(console, nav.counters, nav.clock_ms());
    if (platform::logs_stopped()) {
        const platform::LogFault& fault = platform::first_log_fault();
        std::fflush(console);
        std::fprintf(stderr,
                     "gpsins-nav: %s cannot be written (%s): the run stopped there, its logs "
                     "whole up to then\n",
                     fault.path.c_str(), fault.reason.c_str());
        return kExitFailed;
    }
    std::fprintf(console, "gpsins-nav: trajectory in %s\n",
                 (folder / kTrajectoryFile).string().c_str());
    std::fflush(console);
    if (platform::bytes_received() == 0) {
        std::fprintf(stderr, "gpsins-nav: nothing came from any instrument during the run");
        print_instruments(options);
        return kExitFailed;
    }
    return 0;
}
