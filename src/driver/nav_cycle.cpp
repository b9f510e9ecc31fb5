// The navigator's start-up and its cycle: the three instruments and the
// filter, in the order the filter's data flow needs.
#include <cstdio>
#include <memory>
#include <string>

#include "accl/accl.h"
#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// Any reading type other than the first reading's and the velocity start's
// is a full integration step.
constexpr int kAcclFullReading = 0;

// The initialisation sets the prior covariance to 2 on its diagonal; it has
// not started the filter while that is still zero (the operator declined, or
// nobody was there to answer).
bool filter_started() {
    return covariance_prev.element[0][0] != 0.0;
}

// A failed read or write call on the inertial unit's line, in the last
// attempt of the last cycle: the next attempt first waits a packet's time-out,
// so a dead line is not polled once a cycle in a hot loop.
bool ins_line_failed = false;

// Waiting for the first fix, at most one round a second: a GPS line that
// fails at once is not read in a hot loop.
constexpr std::uint32_t kWaitRoundMs = 1000;

// The run's start (tick count) and length in ms, 0 for no end of its own.
std::uint32_t run_start = 0;
double run_ms = 0.0;

// The GPS receiver's line rate (--gps-baud).
std::uint32_t gps_baud = 4800;

// The receiver's session, made fresh by nav_reset_gps.
std::unique_ptr<GpsSession> gps_session;

GpsSession& gps_link() {
    if (!gps_session) gps_session = std::make_unique<GpsSession>();
    return *gps_session;
}

// A cycle waits for the receiver's next epoch at most an epoch and a half
// of a 1 Hz receiver; a round of the wait for the first fix, a second.
constexpr std::uint32_t kGpsCycleWaitMs = 1500;
constexpr std::uint32_t kGpsStartWaitMs = 1000;

// At most what is left of the run, so that --duration ends it on time.
std::uint32_t wait_within_run(std::uint32_t ms) {
    if (run_ms <= 0.0) return ms;
    const double left = run_ms - (platform::tick_count() - run_start);
    return left <= 0.0 ? 0 : left < ms ? static_cast<std::uint32_t>(left) : ms;
}

// The first accelerometer reading is of the first kind (it discards one
// message and integrates over no time); every later one a full reading.
bool accl_started = false;

// Empties the navigator's own files, as the links' logs are emptied.
void clear_nav_files() {
    for (const char* name : {kTrajectoryFile, kTrajectorySidecar, kCycleLogFile}) {
        if (std::FILE* f = std::fopen(name, "w")) std::fclose(f);
    }
}

}  // namespace

void nav_set_duration(double seconds) {
    run_start = platform::tick_count();
    run_ms = seconds * 1000.0;
}

bool nav_stop_due() {
    if (platform::stop_requested()) return true;
    return run_ms > 0.0 && platform::tick_count() - run_start >= run_ms;
}

bool nav_refresh_ins(char mode, NavCounters& counters) {
    InsPoll poll;
    ins_poll_begin(poll);
    poll.line_failed = ins_line_failed;
    const std::uint32_t start = platform::tick_count();
    bool valid = false;
    for (int attempt = 0; attempt < kNavInsAttempts && !valid; ++attempt) {
        const bool waited_enough = platform::tick_count() - start >= kNavInsWaitMs;
        if (attempt > 0 && (poll.line_failed || waited_enough)) break;
        if (platform::stop_requested()) break;
        valid = ins_poll_attempt(poll, mode);
    }
    ins_poll_end(poll);
    ins_line_failed = poll.line_failed;
    counters.packets_read += poll.invalid_packets + (valid ? 1 : 0);
    counters.packets_rejected += poll.invalid_packets;
    if (!valid) {
        ++counters.ins_stale_cycles;
        std::printf("\nNo valid INS packet this cycle: going on with the last sample\n");
    }
    return valid;
}

void nav_set_gps_baud(std::uint32_t baud) {
    gps_baud = baud;
}

void nav_reset_gps() {
    gps_session.reset();
}

bool nav_refresh_gps(bool acquire, NavCounters& counters, std::FILE* status) {
    gps_fix.positionFix = 0;
    GpsSession& gps = gps_link();
    const std::size_t before = gps.bytes_read();
    gps.poll(wait_within_run(acquire ? kGpsStartWaitMs : kGpsCycleWaitMs));
    if (gps.bytes_read() == before) {
        ++counters.gps_quiet_cycles;
        std::printf("\nNothing from the GPS receiver: no fix this cycle\n");
    }
    const bool fix = gps_fix_valid();
    counters.gps_reads_without_fix += !fix && gps.bytes_read() != before;
    const std::string notice = gps.take_notice();
    if (status && status != stdout && !notice.empty()) {
        std::fprintf(status, "gpsins-nav: %s\n", notice.c_str());
        std::fflush(status);
    }
    log_gps_read();
    return fix;
}

char nav_start(int ins_com, int gps_com, int accl_com, bool ask_operator, NavCounters& counters,
               std::FILE* status) {
    clear_log_files();
    clear_nav_files();
    open_accl_port(accl_com);
    open_ins_port(ins_com);
    open_gps_port(gps_com, gps_baud);
    // With no instrument at all there is nothing to run: the caller says so.
    const platform::Handle none = platform::kInvalidHandle;
    if (ins_port == none && gps_port == none && accl_port == none) return 0;

    // A unit that answered no ping is still polled, so one that comes up late
    // is used; the navigator does not wait for the operator here.
    const char mode = configure_ins();
    if (mode == 'e') {
        std::printf("Ins not connected\n");
        if (status != stdout) {
            std::fprintf(status,
                         "gpsins-nav: the inertial unit did not answer; polled all the same\n");
        }
    }

    bool asked = false;
    bool told = false;
    while (!nav_stop_due()) {
        const std::uint32_t round = platform::tick_count();
        nav_refresh_ins(mode, counters);
        const bool fix = nav_refresh_gps(true, counters, status);
        if (fix || (ask_operator && !asked)) {
            asked = asked || !fix;
            initial_position.filter_initialise();
            if (filter_started()) {
                log_initialisation();
                write_trajectory_header(kTrajectoryFile);
                return mode;
            }
        }
        if (!told) {
            std::fprintf(status, "gpsins-nav: waiting for a GPS fix to start the filter\n");
            std::fflush(status);
            told = true;
        }
        const std::uint32_t spent = platform::tick_count() - round;
        if (spent < kWaitRoundMs) platform::sleep_ms(kWaitRoundMs - spent);
    }
    return 0;
}

bool nav_read_accelerometer(NavCounters& counters) {
    std::uint32_t waiting = 0;
    if (!platform::input_waiting(accl_port, &waiting) || waiting == 0) {
        ++counters.accl_quiet_cycles;
        std::printf("\nNothing from the accelerometer: no reading this cycle\n");
        return false;
    }
    read_accelerometer(accl_started ? kAcclFullReading : kAcclFirstReading);
    accl_started = true;
    return true;
}

void nav_cycle(char mode, NavCounters& counters, std::FILE* status) {
    const bool ins_fresh = nav_refresh_ins(mode, counters);
    const bool fix = nav_refresh_gps(false, counters, status);
    nav_read_accelerometer(counters);

    filter_step();
    print_filter_matrices();
    save_filter_state();

    ++counters.cycles;
    if (fix) ++counters.fixes_used;
    log_cycle(counters.cycles);
    write_trajectory_row(kTrajectoryFile, counters.cycles, step_end_time);
    if (status) print_status_line(status, counters.cycles, step_end_time, ins_fresh);
}

void print_nav_summary(std::FILE* out, const NavCounters& c) {
    std::fprintf(out,
                 "gpsins-nav: %ld cycles, %ld with a GPS fix; %ld inertial packets read, %ld "
                 "rejected, %ld cycles on an earlier sample; %ld GPS reads without a fix, %ld "
                 "times nothing from the receiver; %ld cycles without an accelerometer reading\n",
                 c.cycles, c.fixes_used, c.packets_read, c.packets_rejected, c.ins_stale_cycles,
                 c.gps_reads_without_fix, c.gps_quiet_cycles, c.accl_quiet_cycles);
}
