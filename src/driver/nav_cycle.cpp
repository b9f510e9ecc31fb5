// The navigator's start-up and its cycle: the three instruments and the
// filter, in the order the filter's data flow needs.
#include <cstdio>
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

// What came from the receiver and is not parsed yet: a pair whose VTG has
// not come, or a sentence cut off by the end of a read.
std::string gps_pending;

// A pair that has begun is read to its VTG within this time from the start of
// the cycle's GPS read (the rest of a 1 Hz receiver's epoch).
constexpr std::uint32_t kGpsPairWaitMs = 1500;

// A receiver that sent within the last kGpsAliveMs is between two epochs of
// sentences when nothing waits: its next bytes are waited for, at most
// kGpsGapWaitMs (a 1 Hz receiver is never quiet for longer). One that has
// been silent for longer is not waited for.
constexpr std::uint32_t kGpsAliveMs = 3000;
constexpr std::uint32_t kGpsGapWaitMs = 1000;
constexpr std::uint32_t kGpsGapPollMs = 10;
std::uint32_t gps_last_seen = 0;
bool gps_seen = false;

// The GPS line itself failed (a vanished device) when no input came.
bool gps_line_failed = false;

bool gps_input_waiting() {
    std::uint32_t waiting = 0;
    gps_line_failed = !platform::input_waiting(gps_port, &waiting);
    const bool some = !gps_line_failed && waiting > 0;
    if (some) {
        gps_last_seen = platform::tick_count();
        gps_seen = true;
    }
    return some;
}

bool gps_input_coming() {
    if (gps_input_waiting()) return true;
    const std::uint32_t start = platform::tick_count();
    if (gps_line_failed || !gps_seen || start - gps_last_seen > kGpsAliveMs) return false;
    while (platform::tick_count() - start < kGpsGapWaitMs && !platform::stop_requested()) {
        platform::sleep_ms(kGpsGapPollMs);
        if (gps_input_waiting()) return true;
        if (gps_line_failed) return false;
    }
    return false;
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

bool nav_refresh_gps(bool acquire, NavCounters& counters) {
    gps_fix.positionFix = 0;
    if (!gps_input_coming()) {
        ++counters.gps_quiet_cycles;
        if (gps_line_failed) std::printf("Gps Serial Read Error\n");
        std::printf("\nNothing from the GPS receiver: no fix this cycle\n");
    } else if (acquire) {
        read_gps();
        counters.gps_reads_without_fix += gps_fix.positionFix == 0;
    } else {
        // Every pair that came since the last cycle is parsed; the last one
        // is the cycle's fix.
        const std::uint32_t start = platform::tick_count();
        while (read_gps_waiting(gps_pending)) {
            parse_gps_pairs(gps_pending, false);
            const bool pair_begun = gps_pending.compare(0, 6, "$GPGGA") == 0;
            if (!pair_begun || platform::tick_count() - start >= kGpsPairWaitMs) break;
            if (!gps_input_coming()) break;
        }
        counters.gps_reads_without_fix += gps_fix.positionFix == 0;
    }
    log_gps_read();
    return gps_fix_valid();
}

char nav_start(int ins_com, int gps_com, int accl_com, bool ask_operator, NavCounters& counters,
               std::FILE* status) {
    clear_log_files();
    clear_nav_files();
    open_accl_port(accl_com);
    open_ins_port(ins_com);
    open_gps_port(gps_com);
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
        const bool fix = nav_refresh_gps(true, counters);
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
    const bool fix = nav_refresh_gps(false, counters);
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
