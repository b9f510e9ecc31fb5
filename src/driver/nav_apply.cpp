// The navigator's rules for each event, the live run's and the replay's:
// where a GPS fix is taken as used, what a packet and a read count, and the
// filter's step and rows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "driver/driver.h"
#include "driver/nav_estimator.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "timing/timing.h"

namespace {

// The last GGA that came, for the status line.
void note_gga(const std::vector<GpsEpoch>& epochs, NavCounters& counters) {
    counters.gps_epochs += static_cast<long>(epochs.size());
    if (epochs.empty()) return;
    const GpsEpoch& last = epochs.back();
    counters.gga_quality = fix_quality(last.fix);
    counters.gga_satellites = satellites_in_use(last.fix);
    counters.gga_hdop = last.hdop;
    counters.gps_course = last.course.empty() ? -1.0 : last.fix.arcDeg;
    counters.gps_speed = last.course.empty() ? 0.0 : last.fix.groundSpeed / 3.6;
}

}  // namespace

Navigator::Navigator() = default;

void Navigator::set_navigation(const NavSetup& setup) {
    setup_ = setup;
}

// Until the estimator has started (and for a levelled unit always), the
// dead reckoning's estimate.
NavRow Navigator::estimate_at(double ms) const {
    NavRow row;
    const InitialPosition& o = initial_position;
    const Geodetic origin{signed_degrees(o.latitude, o.latDirection, 'S'),
                          signed_degrees(o.longitude, o.lonDirection, 'W'), o.altitude};
    if (estimator_ && estimator_->row_at(ms, origin, row)) return row;
    double variance[6];
    const NavTrack::Point p = track_at(ms, variance);
    for (int k = 0; k < 3; ++k) {
        row.pos[k] = p.pos[k];
        row.vel[k] = p.vel[k];
        row.pos_variance[k] = variance[2 * k];
        row.vel_variance[k] = variance[2 * k + 1];
        row.sd[k] = std::sqrt(variance[2 * k]);
    }
    nav_degrees(p.pos, row.latitude, row.longitude);
    row.height = o.altitude + p.pos[2] + separation_;
    if (estimator_) return row;  // "aligning"
    const double since_s = (ms - nav_track.last_fix_ms) / 1000.0;
    if (nav_track.fixes == 0 || since_s > 2.0) {
        std::snprintf(row.basis, sizeof row.basis, "dr %.1f", since_s);
    } else {
        std::snprintf(row.basis, sizeof row.basis, "gps");
    }
    return row;
}

void Navigator::apply(const NavEvent& event) {
    std::visit([this](const auto& e) { on(e); }, event);
}

void Navigator::before_gps_read() {
    // Before the start, a fix counts only for the read that completes it.
    if (!cycling_) mark_gps_fix_used();
}

void Navigator::on(const InertialPacket& packet) {
    const double ms = day_unwrap_ms(packet.ms_of_day, nav_track.ms);
    // A unit that repeats itself has nothing new to dead-reckon.
    if (ins_counter_.stale(packet.sample.word7, ms)) {
        ++counters.packets_repeated;
        return;
    }
    ++counters.packets_used;
    // Polled faster than it samples, the unit sends a sample again.
    if (packet.sample.word7 != last_counter_) ++counters.samples_new;
    last_counter_ = packet.sample.word7;
    // Timed by the unit's own clock where it has one that runs.
    const auto word = [](double count) {
        return static_cast<std::uint16_t>(static_cast<long>(count));
    };
    const double measured =
        unit_clock_.sample_ms(ms, word(packet.sample.word7), word(packet.sample.word9));
    track_inertial(measured, packet.sample);
    if (estimator_) estimator_->inertial(measured, packet.sample);
}

void Navigator::on(const GpsRead& read) {
    note_gga(read.epochs, counters);
    if (!read.epochs.empty()) counters.gga_ms = clock_.now;
    if (std::isfinite(read.pc_minus_gps_ms)) counters.pc_minus_gps_ms = read.pc_minus_gps_ms;
    if (!cycling_) return;  // start-up's read: the filter's start takes its fix
    if (!read.epochs.empty()) separation_ = read.epochs.back().geoid_separation;
    if (estimator_) {
        estimator_->epochs(read.epochs, counters.pc_minus_gps_ms);
        counters.estimator_fixes = estimator_->fixes_taken();
        counters.estimator_set_aside = estimator_->fixes_set_aside();
    }
    if (gps_fix_valid()) return;
    // A read that did not end with a fix leaves none for the next step.
    mark_gps_fix_used();
    ++counters.gps_reads_without_fix;
    counters.gps.unusable += static_cast<long>(read.epochs.size());
}

void Navigator::on(const StepDue&) {
    // A step without a new fix has none.
    if (!gps_fix_valid()) mark_gps_fix_used();
    step();
}

void Navigator::step() {
    bool fix = gps_fix_valid();
    // The fix at its time of validity on the PC's clock.
    const double utc = ms_of_day(gps_fix.utcHour, gps_fix.utcMinute, gps_fix.utcSecond, 0.0);
    const double valid_ms = timing::fix_pc_ms(utc, nav_track.ms, counters.pc_minus_gps_ms);
    if (fix && !track_fix(valid_ms, gps_fix, &last_fix_applied_)) {
        // Set aside by the gate (it is in gps_data.txt): not fused, and the
        // filter's step dead-reckons as without a fix.
        fix = false;
        mark_gps_fix_used();
    }
    filter_step();
    print_filter_matrices();
    save_filter_state();
    ++counters.steps;
    log_cycle(counters.steps);
    if (fix) {
        ++counters.fixes_used;
        last_fix_applied_ = gps_fix;
        row_fix_ = gps_fix;
        fix_applied_ = true;
    }
    mark_gps_fix_used();  // used: the next step without a new one has no fix
}

void Navigator::on(const RowDue& row) {
    // Counted once in trajectory.csv: the summary's rows are the file's.
    const long n = counters.rows + 1;
    log_row(n, row.valid_ms);
    if (write_trajectory_row(kTrajectoryFile, n, row.valid_ms, counters.pc_minus_gps_ms,
                             fix_applied_ ? &row_fix_ : nullptr, estimate_at(row.valid_ms)))
        counters.rows = n;
    fix_applied_ = false;
}

bool Navigator::fix_waiting() const {
    return gps_fix_valid();
}
