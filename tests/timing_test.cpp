// The instruments' clocks against the PC's, in simulated time: an inertial
// unit sampling at 100 Hz behind a line, a USB adapter and a scheduler, and
// a GPS receiver whose time is not the PC's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "timing/timing.h"

namespace {

constexpr double kLineMs = 6.25;     // a 24-byte reply at 38400 baud
constexpr double kRequestMs = 0.52;  // the 2-byte request

struct UnitRun {
    double adapter_ms = 0.0;  // the adapter's latency timer; 0: none
    double drift = 0.0;       // the unit's clock runs fast by this fraction
    double seconds = 150.0;   // long enough for two wraps of the unit's clock
};

struct Jitter {
    double mean = 0.0, rms = 0.0;  // of the result less the true time, after the first seconds
    long samples = 0;
};

// Polls a 100 Hz unit as the navigator does and scores each sample's time
// against when it was really measured (on the PC's clock).
Jitter poll_unit(const UnitRun& run, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> scheduler(0.0, 4.0), turn(0.3, 3.0);
    const double t0 = 36000000.0;  // PC ms when the unit's clock read `c0`
    const double c0 = 65000.0;     // wraps within the first second
    const auto unit_at = [&](double pc) { return c0 + (pc - t0) * (1.0 + run.drift); };
    const auto pc_at = [&](double unit) { return t0 + (unit - c0) / (1.0 + run.drift); };

    timing::UnitClock clock(kLineMs);
    std::vector<double> errors;
    double pc = t0 + 3.0;
    while (pc < t0 + run.seconds * 1000.0) {
        const double asked = pc + kRequestMs;
        const double unit = unit_at(asked);
        const double measured_unit = std::floor((unit - c0) / 10.0) * 10.0 + c0;
        const auto n = static_cast<long>((measured_unit - c0) / 10.0);
        double arrival = asked + kLineMs;
        if (run.adapter_ms > 0) arrival = std::ceil(arrival / run.adapter_ms) * run.adapter_ms;
        arrival = std::floor(arrival + scheduler(random));  // the PC's clock in whole ms
        const auto counter = static_cast<std::uint16_t>(n);
        const auto word = static_cast<std::uint16_t>(static_cast<long long>(measured_unit));
        const double at = clock.sample_ms(arrival, counter, word);
        if (arrival > t0 + 5000.0) errors.push_back(at - pc_at(measured_unit));
        pc = arrival + turn(random);
    }
    Jitter j;
    j.samples = static_cast<long>(errors.size());
    for (double e : errors) j.mean += e / j.samples;
    for (double e : errors) j.rms += (e - j.mean) * (e - j.mean) / j.samples;
    j.rms = std::sqrt(j.rms);
    return j;
}

TEST(UnitClock, SampleTimesFollowTheUnitsClockThroughAdapterAndWraps) {
    const UnitRun runs[] = {
        {0.0, 0.0},     {16.0, 0.0}, {16.0, 50e-6},  // a crystal 50 ppm fast
        {16.0, -80e-6},                              // 80 ppm slow
        {1.0, 20e-6},
    };
    for (const UnitRun& run : runs) {
        SCOPED_TRACE(testing::Message()
                     << "adapter " << run.adapter_ms << " ms, drift " << run.drift * 1e6 << " ppm");
        const Jitter j = poll_unit(run, 7);
        EXPECT_GT(j.samples, 5000);
        EXPECT_LE(j.rms, 1.0);
        // Whole-ms arrivals put it up to a ms early. Polls that follow the
        // adapter's timer never see a reply pass at once: part of its hold
        // is always there, and is taken for the line's.
        EXPECT_GE(j.mean, -1.5);
        EXPECT_LE(j.mean, 1.5 + run.adapter_ms / 2);
    }
}

TEST(UnitClock, AUnitWhoseClockDoesNotAdvanceKeepsTheArrivalTimes) {
    timing::UnitClock clock(kLineMs);
    for (int k = 0; k < 500; ++k) {
        const double arrival = 1000.0 + 7.0 * k;
        // No clock at all, and a counter that stands still or counts.
        EXPECT_EQ(clock.sample_ms(arrival, 0, 0), arrival);
    }
    timing::UnitClock counting(kLineMs);
    for (int k = 0; k < 500; ++k) {
        const double arrival = 1000.0 + 7.0 * k;
        EXPECT_EQ(counting.sample_ms(arrival, static_cast<std::uint16_t>(k), 1234), arrival);
    }
    EXPECT_FALSE(counting.running());
}

TEST(UnitClock, RepeatsKeepTheirTimeAndAResetClockStartsAgain) {
    timing::UnitClock clock(kLineMs);
    double arrival = 5000.0;
    std::uint16_t n = 0, word = 100;
    double at = 0.0;
    for (int k = 0; k < 300; ++k, arrival += 10.0) at = clock.sample_ms(arrival, ++n, word += 10);
    ASSERT_TRUE(clock.running());
    EXPECT_NEAR(at, arrival - 10.0 - kLineMs, 0.01);
    // The same sample polled again: the time it was measured, not its arrival.
    EXPECT_EQ(clock.sample_ms(arrival + 3.0, n, word), at);

    // The unit restarted: its clock from zero again. Arrival times until
    // its clock has run a while, then its own again.
    arrival += 10.0;
    EXPECT_EQ(clock.sample_ms(arrival, 1, 0), arrival);
    EXPECT_FALSE(clock.running());
    n = 1;
    word = 0;
    for (int k = 0; k < 200; ++k) at = clock.sample_ms(arrival += 10.0, ++n, word += 10);
    EXPECT_TRUE(clock.running());
    EXPECT_NEAR(at, arrival - kLineMs, 0.01);

    // Nothing for longer than the clock's wrap: the PC's time tells the wraps.
    arrival += 200000.0;
    word = static_cast<std::uint16_t>(word + 200000 % 65536);
    at = clock.sample_ms(arrival, ++n, word);
    EXPECT_TRUE(clock.running());
    EXPECT_NEAR(at, arrival - kLineMs, 0.01);
}

// A receiver fixing at 1 Hz whose sentences start `delay_ms` after each
// epoch, read by a navigator whose cycle sees them up to 20 ms late, and
// whose clock reads GPS time plus `pc_ahead_ms`.
struct GpsRun {
    double pc_ahead_ms;
    double delay_ms;          // the receiver's own output delay
    double latency_given_ms;  // --gps-latency
    std::uint32_t baud;
};

TEST(GpsClock, OffsetFromTheEarliestArrivals) {
    const GpsRun runs[] = {
        {0.0, 0.0, 0.0, 4800},          {-800.0, 0.0, 0.0, 4800},     {5000.0, 0.0, 0.0, 9600},
        {-180000.0, 0.0, 0.0, 38400},   {-800.0, 150.0, 150.0, 4800},  // the receiver's delay given
        {5000.0, 250.0, 250.0, 115200},
    };
    const std::size_t bytes = 140;  // GGA and VTG
    for (const GpsRun& run : runs) {
        SCOPED_TRACE(testing::Message()
                     << "PC ahead " << run.pc_ahead_ms << " ms, " << run.baud << " baud");
        std::mt19937 random(3);
        std::uniform_real_distribution<double> cycle(0.0, 20.0);
        timing::GpsClock clock(run.baud, run.latency_given_ms);
        EXPECT_FALSE(clock.known());
        // From just before midnight, across it.
        for (int k = 0; k < 40; ++k) {
            const double gps = 86390000.0 + 1000.0 * k;  // continuous across midnight
            const double utc = std::fmod(gps, 86400000.0);
            const double line = bytes * 10 * 1000.0 / run.baud;
            const double arrival = gps + run.delay_ms + line + run.pc_ahead_ms + cycle(random);
            clock.observe(arrival, utc, bytes);
            ASSERT_TRUE(clock.known());
            // Even the first fix is placed near its time; later ones within a few ms.
            const double within = k == 0 ? 20.0 : k < 20 ? 10.0 : 4.0;
            EXPECT_NEAR(clock.offset_ms(), run.pc_ahead_ms, within);
            EXPECT_NEAR(clock.fix_pc_ms(utc, arrival), gps + run.pc_ahead_ms, within);
        }
    }
}

TEST(GpsClock, TheReceiversDelayNotGivenIsTakenForTheClocks) {
    timing::GpsClock clock(4800, 0.0);
    for (int k = 0; k < 20; ++k)
        clock.observe(1000.0 * k + 200.0 + 10.0 * 140 / 4.8, 1000.0 * k, 140);
    EXPECT_NEAR(clock.offset_ms(), 200.0, 0.01);
}

TEST(GpsClock, WithoutAnOffsetAFixIsOnThePcClockOnlyWhenItComesSoonAfter) {
    const struct {
        double utc, now, expected;
    } cases[] = {
        {36000000.0, 36000400.0, 36000000.0},  // 0.4 s after its second
        {36000000.0, 36002500.0, 36002500.0},  // too late: as it came
        {36000000.0, 35999200.0, 35999200.0},  // before its own time: as it came
        {86399500.0, 86400300.0, 86399500.0},  // across midnight, on the continuous clock
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::fix_pc_ms(c.utc, c.now, std::nan("")), c.expected);
}

}  // namespace
