// The instruments' clocks against the PC's: when the inertial unit measured
// each sample, and how far the PC's clock is from the GPS receiver's time.
// Values in, values out: no globals, no I/O. Times on the PC's clock are ms
// on a continuous clock (the navigator's: ms of the day made continuous
// across midnight).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace timing {

// The inertial unit's sample counter and millisecond clock (both 16 bits,
// wrapping) tied to the PC's clock. Where the unit's clock advances with the
// PC's, a sample's time of measurement is the unit's clock, unwrapped, put
// on the PC's clock by a running fit
//     PC = offset + (1 + drift) x unit time
// through the earliest arrivals of each second of the unit's clock (a
// packet cannot come before its measurement plus its line time, so the
// earliest arrivals are the ones the adapter and the scheduler delayed
// least). Where the clock does not advance (a unit that sends no clock), a
// sample's time is its arrival, as the PC saw it.
class UnitClock {
public:
    // `line_ms`: the time a reply takes on the line (a 24-byte packet at
    // 38400 baud is 6.25 ms).
    explicit UnitClock(double line_ms);

    // A packet that arrived at `arrival_ms` (PC) with the counter and the
    // clock it carries: the time of measurement of its sample on the PC's
    // clock. A packet that repeats the last sample (same counter and clock)
    // gets that sample's time.
    double sample_ms(double arrival_ms, std::uint16_t counter, std::uint16_t clock);

    // The unit's clock is being used (it advances with the PC's).
    bool running() const { return running_; }

private:
    struct Earliest {  // of one second of the unit's clock
        double unit = 0.0;
        double lag = 0.0;  // arrival less the line time less the unit's time (less lag_base_)
    };
    void restart(double arrival_ms, std::uint16_t counter, std::uint16_t clock);
    double fitted_lag(double unit) const;

    double line_ms_;
    bool started_ = false;
    bool running_ = false;
    std::uint16_t last_counter_ = 0, last_clock_ = 0;
    double last_arrival_ = 0.0;
    double last_result_ = 0.0;
    double unit_ = 0.0;             // the unit's clock, unwrapped (ms)
    double first_unit_ = 0.0;       // and at the start of this run of it
    double still_since_ = 0.0;      // PC time the clock was last seen to change
    Earliest current_;              // the second of the unit's clock under way
    std::deque<Earliest> seconds_;  // the last whole seconds', oldest first
    double lowest_lag_ = 0.0;       // of all samples since the start of the run
    // The lags are kept less the first one's (a whole ms less the line
    // time), so that the fit's sums are small numbers.
    double lag_base_ = 0.0;
};

// The offset of the PC's clock from GPS time (the receiver's UTC), from the
// fixes' arrivals: the earliest arrival of the last epochs less the line
// time of the sentences that completed each epoch and the receiver's own
// output delay (which arrival times cannot show: the user gives it).
class GpsClock {
public:
    GpsClock(std::uint32_t baud, double latency_ms);

    // An epoch with a fix: its time of validity (`utc_ms`, ms of the UTC
    // day), its arrival on the PC's clock and the bytes of its sentences up
    // to the one that completed it.
    void observe(double arrival_ms, double utc_ms, std::size_t bytes);

    // An offset has been estimated (an epoch was observed).
    bool known() const { return !lags_.empty(); }
    // The PC's clock minus GPS time, ms (known() only).
    double offset_ms() const { return offset_; }

    // A fix's time of validity on the PC's clock: fix_pc_ms with this
    // offset, once known.
    double fix_pc_ms(double utc_ms, double now_ms) const;

    // Epochs the earliest arrival is taken over.
    static constexpr std::size_t kWindow = 20;

private:
    double ms_per_byte_;
    double latency_ms_;
    std::deque<double> lags_;  // the last epochs' arrival less line, latency and UTC
    double offset_ = 0.0;
};

// The time of validity `utc_ms` (ms of the UTC day) of a fix that came at
// `now_ms` on the PC's clock. With the offset of the PC's clock from GPS
// time known (`pc_minus_gps_ms` finite), the fix's UTC plus the offset, in
// the day nearest `now_ms`. Without it, the fix's UTC on the PC's clock when
// it came at most kTrustedDelayMs after it, and `now_ms` otherwise (the
// clocks disagree by an unknown amount).
constexpr double kTrustedDelayMs = 2000.0;
double fix_pc_ms(double utc_ms, double now_ms, double pc_minus_gps_ms);

// A time in ms to the nearest 1/1024 ms: sums of such times and whole ms
// are exact at any time of day, so that a run comes out the same whenever
// it is made.
double fine_ms(double ms);

// A time difference put within half a day of zero (a clock's ms of the day
// read against another's across midnight).
double within_half_day(double ms);

}  // namespace timing
