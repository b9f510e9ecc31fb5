// The navigator's start-up and its cycle: the three instruments and the
// filter, in the order the filter's data flow needs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "driver/driver.h"
#include "driver/nav_estimator.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// What the unit's configuration gave, and the reading kind, between the
// links' values and the navigator's.
InsMode ins_mode(char mode) {
    return mode == 'e' ? InsMode::unanswered : InsMode::polled;
}

int accl_reading_kind(AcclReading reading) {
    return reading == AcclReading::first ? kAcclFirstReading : kAcclFullReading;
}

// Waiting for the first fix, at most one round a second: a GPS line that
// fails at once is not read in a hot loop.
constexpr std::uint32_t kWaitRoundMs = 1000;

// A cycle waits for the receiver's next epoch at most an epoch and a half
// of a 1 Hz receiver; a round of the wait for the first fix, a second.
constexpr std::uint32_t kGpsCycleWaitMs = 1500;
constexpr std::uint32_t kGpsStartWaitMs = 1000;
// A start-up read that returned sooner found its epoch waiting.
constexpr std::uint32_t kGpsWaitedMs = 3;

// Short reads from start-up's end on: a unit that does not answer must not
// hold up the GPS and the rows (the configuration needed the long ones).
constexpr std::uint32_t kInsAnswerMs = 50;
void set_cycle_timeouts() {
    platform::CommTimeouts t{};
    t.ReadTotalTimeoutConstant = kInsAnswerMs;
    t.WriteTotalTimeoutMultiplier = 200;
    t.WriteTotalTimeoutConstant = 3000;
    platform::set_comm_timeouts(ins_port, &t);
}

// A request to the inertial unit: a packet that came, valid or not, or
// nothing at all (a silent unit sends no packet to reject).
void count_inertial(const InsPoll& poll, bool valid, NavCounters& counters) {
    counters.ins_line.bytes += poll.bytes_read;
    counters.ins_line.framed = counters.ins_line.framed || valid;
    if (!valid && poll.bytes_read == 0) {
        ++counters.packets_unanswered;
        return;
    }
    ++counters.packets_received;
    counters.packets_rejected += valid ? 0 : 1;
}

// Bytes enough for a few whole items of an instrument: a line that sent
// that many and framed none runs at another baud rate, or its cable goes to
// another instrument.
constexpr long kHintItems = 8;
constexpr long kLongestSentence = 82;  // NMEA 0183's, line end included

void hint_unframed(LineFraming& line, long item_bytes, const char* name, std::FILE* status) {
    if (line.hinted || line.framed || line.bytes < kHintItems * item_bytes) return;
    line.hinted = true;
    status_message(status ? status : stdout,
                   "%s: check the baud rate and the cable: %ld bytes, none framed", name,
                   line.bytes);
}

// Empties the navigator's own files, as the links' logs are emptied.
void clear_nav_files() {
    for (const char* name : {kTrajectoryFile, kTrajectorySidecar, kCycleLogFile, kInsArrivalLog}) {
        if (std::FILE* f = platform::open_unfollowed(platform::log_path(name).c_str(), "w"))
            std::fclose(f);
    }
}

}  // namespace

Navigator::~Navigator() {
    if (opened_ports_) close_instrument_ports();
}

void Navigator::set_duration(double seconds) {
    run_start_ = platform::tick_count();
    run_ms_ = seconds * 1000.0;
}

void Navigator::set_gps_baud(std::uint32_t baud) {
    gps_baud_ = baud;
}

void Navigator::set_status(StatusStyle style, bool in_place) {
    status_style_ = style;
    status_in_place_ = in_place;
}

void Navigator::set_gps_latency(double ms) {
    gps_latency_ms_ = ms;
}

// The PC's clock against GPS time, from the epochs of a read that came by
// `arrival_ms`: the bytes of each up to the sentence that completed it were
// on the line before. NaN: the read's time of arrival is not known.
void Navigator::time_gps_read(GpsRead& read, double arrival_ms) {
    for (const GpsEpoch& e : read.epochs) {
        if (!e.usable || !std::isfinite(arrival_ms)) continue;
        const double utc = e.utc_seconds >= 0.0
                               ? e.utc_seconds * 1000.0
                               : ms_of_day(e.fix.utcHour, e.fix.utcMinute, e.fix.utcSecond, 0.0);
        gps_clock_.observe(arrival_ms, utc, e.line_bytes);
    }
    if (gps_clock_.known()) read.pc_minus_gps_ms = gps_clock_.offset_ms();
}

double Navigator::clock_ms() const {
    return clock_.now;
}

double Navigator::pc_ahead_ms() const {
    return std::isfinite(counters.pc_minus_gps_ms) ? counters.pc_minus_gps_ms : 0.0;
}

double Navigator::first_row_after(double pc_ms) const {
    return (std::floor((pc_ms - pc_ahead_ms()) / clock_.row_ms) + 1) * clock_.row_ms;
}

bool Navigator::stop_due() const {
    if (platform::stop_requested() || platform::logs_stopped()) return true;
    return run_ms_ > 0.0 && platform::tick_count() - run_start_ >= run_ms_;
}

// At most what is left of the run, so that --duration ends it on time.
std::uint32_t Navigator::wait_within_run(std::uint32_t ms) const {
    if (run_ms_ <= 0.0) return ms;
    const double left = run_ms_ - (platform::tick_count() - run_start_);
    return left <= 0.0 ? 0 : left < ms ? static_cast<std::uint32_t>(left) : ms;
}

void Navigator::hint_unframed_lines(std::FILE* status) {
    counters.gps_line.bytes = static_cast<long>(gps_.bytes_read());
    counters.gps_line.framed = gps_.sentences_framed() > 0;
    hint_unframed(counters.ins_line, kInsPacketSize, "inertial unit", status);
    hint_unframed(counters.gps_line, kLongestSentence, "GPS receiver", status);
    hint_unframed(counters.accl_line, kAcclMessageSize, "accelerometer", status);
}

InsPoll Navigator::begin_ins_poll(int ahead) {
    InsPoll poll;
    poll.log_arrivals = true;
    poll.requests = ins_requests_;
    poll.requests.ahead = ahead;
    ins_poll_begin(poll);
    return poll;
}

void Navigator::end_ins_poll(InsPoll& poll) {
    ins_poll_end(poll);
    ins_requests_ = poll.requests;
}

bool Navigator::refresh_ins() {
    InsPoll poll = begin_ins_poll(1);
    poll.line_failed = ins_line_failed_;
    const std::uint32_t start = platform::tick_count();
    bool valid = false;
    for (int attempt = 0; attempt < kNavInsAttempts && !valid; ++attempt) {
        const bool waited_enough = platform::tick_count() - start >= kNavInsWaitMs;
        if (attempt > 0 && (poll.line_failed || waited_enough)) break;
        if (platform::stop_requested()) break;
        valid = ins_poll_attempt(poll, kNavPollMode);
        count_inertial(poll, valid, counters);
    }
    end_ins_poll(poll);
    ins_line_failed_ = poll.line_failed;
    if (!valid) {
        std::printf("\nNo valid INS packet this cycle: going on with the last sample\n");
    }
    return valid;
}

bool Navigator::refresh_gps(bool acquire, std::FILE* status) {
    before_gps_read();
    GpsSession& gps = gps_;
    const std::size_t before = gps.bytes_read();
    const std::uint32_t asked = platform::tick_count();
    GpsRead read{gps.poll(wait_within_run(acquire ? kGpsStartWaitMs : kGpsCycleWaitMs))};
    // An epoch that was whole when the read began came at some time before
    // it (start-up sleeps between its rounds): only one the read waited for
    // tells when it came.
    platform::SystemTime now;
    platform::system_time(&now);
    const bool waited = platform::tick_count() - asked >= kGpsWaitedMs;
    time_gps_read(read, waited ? ::clock_ms(now) : std::nan(""));
    apply(read);
    counters.gps_rejected = gps.sentences_rejected();
    if (gps.bytes_read() == before) {
        ++counters.gps_quiet_cycles;
        std::printf("\nNothing from the GPS receiver: no fix this cycle\n");
    }
    const bool fix = fix_waiting();
    counters.gps_reads_without_fix += !fix && gps.bytes_read() != before;
    const std::string notice = gps.take_notice();
    if (status && status != stdout && !notice.empty()) status_message(status, "%s", notice.c_str());
    log_gps_read(read.pc_minus_gps_ms);
    return fix;
}

bool Navigator::start(int ins_com, int gps_com, int accl_com, bool ask_operator,
                      std::FILE* status) {
    clear_log_files();
    clear_nav_files();
    gps_clock_ = timing::GpsClock(gps_baud_, gps_latency_ms_);
    open_accl_port(accl_com);
    open_ins_port(ins_com);
    open_gps_port(gps_com, gps_baud_);
    opened_ports_ = true;
    // With no instrument at all there is nothing to run: the caller says so.
    const platform::Handle none = platform::kInvalidHandle;
    if (ins_port == none && gps_port == none && accl_port == none) return false;

    // A unit that answered no ping is still polled, so one that comes up late
    // is used; the navigator does not wait for the operator here.
    ins_mode_ =
        ins_mode(configure_ins(setup_.axes == InsAxes::unit ? InsWords::rates : InsWords::angles));
    if (ins_mode_ == InsMode::unanswered) {
        std::printf("Ins not connected\n");
        if (status != stdout) {
            status_message(status, "the inertial unit did not answer; polled all the same");
        }
    }

    // A port that did not open is not read: its calls would only fail, and
    // the inertial link waits out a failed line's time-out before each try.
    bool asked = false;
    bool told = false;
    clock_.now = read_clock();
    status_line_ = StatusLine(status_style_, status_in_place_);
    status_line_.start(
        counters, clock_.now,
        gps_port == none ? "no GPS receiver to start from" : "waiting for a GPS fix");
    while (!stop_due()) {
        const std::uint32_t round = platform::tick_count();
        const long epochs = counters.gps_epochs;
        if (ins_port != none && refresh_ins()) counters.ins.ever = true;
        clock_.now = read_clock();
        const bool fix = gps_port != none && refresh_gps(true, status);
        hint_unframed_lines(status);
        if (fix || (ask_operator && !asked)) {
            asked = asked || !fix;
            if (initialise_filter(initial_position)) {
                log_setup(setup_);
                log_initialisation();
                write_trajectory_header(kTrajectoryFile, counters.pc_minus_gps_ms);
                set_cycle_timeouts();
                return true;
            }
        }
        if (!told) {
            status_message(status, "%s",
                           gps_port == none ? "no GPS receiver (its port did not open): the "
                                              "filter cannot start from a fix"
                                            : "waiting for a GPS fix to start the filter");
            told = true;
        }
        // What the instruments send meanwhile, where the links' own output
        // is not on the console. Nothing reads the accelerometer before the
        // start: what waits on its line shows what it sends (it is heard
        // only once its messages are read and framed).
        NavCounters seen = counters;
        std::uint32_t waiting = 0;
        if (accl_port != none && platform::input_waiting(accl_port, &waiting)) {
            seen.accl_messages = static_cast<long>(waiting / kAcclMessageSize);
        }
        if (status != stdout) status_line_.update(status, seen, clock_.now, NavRow());
        // A receiver that sends epochs paces the rounds itself: the next read
        // waits for its next epoch, and so tells when that came.
        const std::uint32_t spent = platform::tick_count() - round;
        if (counters.gps_epochs == epochs && spent < kWaitRoundMs) {
            platform::sleep_ms(wait_within_run(kWaitRoundMs - spent));
        }
    }
    return false;
}

namespace {

// The cycle's inertial polling. A packet takes 6.25 ms at 38400 baud; a unit
// that does not answer a request costs at most kInsAnswerMs, and is asked
// again after kInsSilentPauseMs. After a failed read or write call the line
// is tried again after kInsRetryMs, without the cycle waiting for it.
constexpr double kInsSilentPauseMs = 100.0;
constexpr double kInsRetryMs = read_timeout_ms(kInsPacketSize);
constexpr double kGpsRetryMs = 1000.0;

// Without a fix the filter steps once a second; the first such step waits
// half a second more, for a fix that comes late.
constexpr double kStepWithoutFixMs = 1000.0;
constexpr double kFixLateMs = 500.0;
// A turn of the cycle with nothing to do sleeps this long.
constexpr std::uint32_t kIdleMs = 2;

// An instrument is lost when nothing usable came from it for this long.
constexpr double kInsLostMs = 1000.0;
constexpr double kGpsLostMs = 3000.0;  // a fix, for the GPS
constexpr double kAcclLostMs = 2000.0;

// An instrument's loss and return are said on the status stream, or on the
// console when there is none.
void note_heard(Liveness& l, double now, const char* name, std::FILE* status) {
    l.unusable = 0;
    l.told_unusable = false;
    if (l.lost) {
        l.lost = false;
        const double lost = std::fmax(0.0, now - l.lost_since - l.interval);
        l.lost_ms += lost;
        status_message(status ? status : stdout, "%s back after %.1f s", name, lost / 1000.0);
    } else if (l.ever) {
        l.interval = now - l.heard;
    }
    l.heard = now;
    l.ever = true;
}

// Lost: nothing usable for `after` ms. What came in that time (`what`:
// "packets", ...) is said; and, once, when a lost instrument begins to send
// what cannot be used.
void check_lost(Liveness& l, double now, double after, const char* name, const char* what,
                std::FILE* status) {
    std::FILE* out = status ? status : stdout;
    const double silent_s = (now - l.heard) / 1000.0;
    if (l.lost) {
        if (l.told_unusable || l.unusable == 0) return;
        l.told_unusable = true;
        status_message(out, "%s sends only what cannot be used: %ld %s, none usable", name,
                       l.unusable, what);
        return;
    }
    if (now - l.heard < after) return;
    l.lost = true;
    l.lost_since = l.heard;
    ++l.losses;
    if (l.unusable == 0) {
        status_message(out, "%s lost: nothing for %.1f s", name, silent_s);
    } else {
        l.told_unusable = true;
        status_message(out, "%s lost: %ld %s in %.1f s, none usable", name, l.unusable, what,
                       silent_s);
    }
}

}  // namespace

double Navigator::read_clock() const {
    platform::SystemTime t;
    platform::system_time(&t);
    return day_unwrap_ms(::clock_ms(t), clock_.now);
}

// One inertial request, unless the unit is being given a pause. True when a
// valid packet was dead-reckoned.
bool Navigator::poll_inertial() {
    if (clock_.now < clock_.ins_next_try) return false;
    InsPoll poll = begin_ins_poll(kNavInsAhead);
    const bool valid = ins_poll_attempt(poll, kNavPollMode);
    end_ins_poll(poll);
    count_inertial(poll, valid, counters);
    if (!valid && poll.bytes_read > 0) ++counters.ins.unusable;
    if (!valid) {
        bool nothing = true;
        for (unsigned char b : poll.ins_data_sample) nothing = nothing && b == 0;
        if (poll.line_failed) {
            clock_.ins_next_try = clock_.now + kInsRetryMs;
        } else if (nothing) {
            clock_.ins_next_try = clock_.now + kInsSilentPauseMs;
        }
        return false;
    }
    apply(InertialPacket{::clock_ms(poll.read_time), ins_data});
    if (ins_counter_.frozen()) {
        ++counters.ins.unusable;
        return false;
    }
    return true;
}

// A unit whose counter froze is told once, and again when it moves on.
void Navigator::note_frozen_counter(std::FILE* status) {
    if (ins_counter_.frozen() == told_frozen_) return;
    told_frozen_ = ins_counter_.frozen();
    std::FILE* out = status ? status : stdout;
    if (told_frozen_) {
        status_message(out,
                       "inertial unit repeats itself: its sample counter has stood at %.0f for "
                       "%.1f s; its packets are not used",
                       ins_counter_.counter(), (clock_.now - ins_counter_.since_ms()) / 1000.0);
    } else {
        status_message(out, "inertial unit's sample counter moves again");
    }
}

// The epochs that came whole since the last turn, none waited for; true when
// the last one is a fix the filter uses. A failed line is tried again after
// kGpsRetryMs.
bool Navigator::take_gps(std::FILE* status) {
    if (clock_.now < clock_.gps_next_try) return false;
    GpsSession& gps = gps_;
    GpsRead read{gps.poll(0)};
    counters.gps_rejected = gps.sentences_rejected();
    if (gps.line_failed()) clock_.gps_next_try = clock_.now + kGpsRetryMs;
    const std::string notice = gps.take_notice();
    if (status && status != stdout && !notice.empty()) status_message(status, "%s", notice.c_str());
    if (read.epochs.empty()) return false;
    time_gps_read(read, clock_.now);
    log_gps_read(read.pc_minus_gps_ms);
    apply(read);
    return fix_waiting();
}

bool Navigator::take_accelerometer() {
    std::uint32_t waiting = 0;
    const bool first = accl_next_ == AcclReading::first;
    const std::uint32_t whole = first ? 2 * kAcclMessageSize : kAcclMessageSize;
    if (!accl_aligner_.ready(clock_.now)) return false;
    if (!platform::input_waiting(accl_port, &waiting) || waiting < whole) return false;
    const AcclReadResult reading = read_accelerometer_checked(accl_reading_kind(accl_next_));
    accl_aligner_.took(reading);
    accl_next_ = AcclReading::full;
    LineFraming& line = counters.accl_line;
    line.bytes += reading.bytes;
    line.framed = line.framed || reading.framed;
    // A message is one with its three labels (an axis without its label
    // reads 0.0), from a line that sends the module's messages: bytes that
    // were never framed as one are no message at all.
    if (!line.framed || !reading.taken || !reading.labelled) {
        ++counters.accl.unusable;
        return false;
    }
    ++counters.accl_messages;
    return true;
}

void Navigator::begin_cycles(double rate_hz) {
    clock_ = CycleClock();
    clock_.row_ms = 1000.0 / rate_hz;
    clock_.now = ::clock_ms(step_end_time);
    clock_.last_step = clock_.now;
    clock_.rows_ahead = pc_ahead_ms();
    clock_.next_row = first_row_after(clock_.now);
    fix_applied_ = false;
    cycling_ = true;
    // Each instrument is lost when it stays silent from here.
    for (Liveness* l : {&counters.ins, &counters.gps, &counters.accl}) l->heard = clock_.now;
    // The start's fix and GGA are the first heard.
    counters.gps.ever = counters.gps.ever || initial_position.gpsFixUsed;
    counters.gga_ms = clock_.now;
    track_start(clock_.now);
    estimator_.reset();
    if (setup_.axes == InsAxes::unit) {
        estimator_ = std::make_unique<NavEstimator>(estimator_config(setup_));
        counters.estimator = true;
    }
    status_line_ = StatusLine(status_style_, status_in_place_);
    status_line_.start(counters, clock_.now);
    mark_gps_fix_used();  // the start's fix is used: the first step needs a new one
}

void Navigator::cycle(std::FILE* status) {
    clock_.now = read_clock();
    const bool packet = poll_inertial();
    clock_.now = read_clock();
    note_frozen_counter(status);
    if (packet) note_heard(counters.ins, clock_.now, "inertial unit", status);

    const bool fix = take_gps(status);
    if (fix) note_heard(counters.gps, clock_.now, "GPS fix", status);
    const bool accl = take_accelerometer();
    if (accl) note_heard(counters.accl, clock_.now, "accelerometer", status);

    const double wait = kStepWithoutFixMs + (clock_.last_step_fix ? kFixLateMs : 0.0);
    if (fix || clock_.now - clock_.last_step >= wait) {
        apply(StepDue{});
        clock_.last_step = clock_.now;
        clock_.last_step_fix = fix;
    }
    // Rows at whole tenths (or so) of GPS time, each due when the PC's clock
    // reaches it. A row that a smaller offset puts at or before the last
    // row is left out: its time has had one.
    // An offset that moved by more than a row (the first one known, a clock
    // set) starts the rows again from the GPS time of now.
    if (std::fabs(pc_ahead_ms() - clock_.rows_ahead) > clock_.row_ms) {
        clock_.next_row = first_row_after(clock_.now);
    }
    clock_.rows_ahead = pc_ahead_ms();
    while (clock_.next_row + pc_ahead_ms() <= clock_.now) {
        const double at = clock_.next_row + pc_ahead_ms();
        if (at > clock_.last_row) {
            apply(RowDue{at});
            clock_.last_row = at;
        }
        clock_.next_row += clock_.row_ms;
    }

    check_lost(counters.ins, clock_.now, kInsLostMs, "inertial unit", "packets", status);
    check_lost(counters.gps, clock_.now, kGpsLostMs, "GPS fix", "epochs without a fix", status);
    check_lost(counters.accl, clock_.now, kAcclLostMs, "accelerometer", "messages", status);
    hint_unframed_lines(status);
    if (status && status_line_.due(clock_.now)) {
        status_line_.update(status, counters, clock_.now, estimate_at(clock_.now));
    }
    if (!packet && !fix && !accl) platform::sleep_ms(kIdleMs);
}

namespace {

void print_liveness(std::FILE* out, const char* name, const Liveness& l, double end_ms) {
    if (!l.ever) {
        std::fprintf(out, "; %s never heard", name);
        return;
    }
    const double lost_ms =
        l.lost_ms + (l.lost ? std::fmax(0.0, end_ms - l.lost_since - l.interval) : 0.0);
    if (l.losses == 0) return;
    std::fprintf(out, "; %s lost %ld time%s (%.1f s in all)%s", name, l.losses,
                 l.losses == 1 ? "" : "s", lost_ms / 1000.0, l.lost ? ", lost at the end" : "");
}

}  // namespace

void print_nav_summary(std::FILE* out, const NavCounters& c, double end_ms) {
    std::fprintf(out,
                 "gpsins-nav: %ld rows, %ld filter steps, %ld with a GPS fix; %ld inertial "
                 "packets received, %ld rejected, %ld used, %ld requests unanswered; %ld GPS "
                 "epochs, %ld sentences rejected, %ld reads without a fix; %ld accelerometer "
                 "messages",
                 c.rows, c.steps, c.fixes_used, c.packets_received, c.packets_rejected,
                 c.packets_used, c.packets_unanswered, c.gps_epochs, c.gps_rejected,
                 c.gps_reads_without_fix, c.accl_messages);
    if (c.packets_repeated > 0) {
        std::fprintf(out, "; %ld inertial packets repeated with a frozen sample counter, not used",
                     c.packets_repeated);
    }
    if (c.estimator) {
        const long aside = c.estimator_set_aside;
        std::fprintf(out,
                     "; %ld GPS fix%s taken by the estimator, %ld set aside as disagreeing with it",
                     c.estimator_fixes, c.estimator_fixes == 1 ? "" : "es", aside);
    }
    // Quiet, the gate's own message goes to the dropped console.
    const long aside = nav_track.set_aside;
    if (!c.estimator && aside > 0) {
        std::fprintf(out, "; %ld GPS fix%s set aside as too far from the dead reckoning", aside,
                     aside == 1 ? "" : "es");
    }
    print_liveness(out, "inertial unit", c.ins, end_ms);
    print_liveness(out, "GPS fix", c.gps, end_ms);
    print_liveness(out, "accelerometer", c.accl, end_ms);
    std::fprintf(out, "\n");
}
