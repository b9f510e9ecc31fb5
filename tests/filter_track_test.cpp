// The navigator's dead reckoning in simulated time: every packet integrated
// over its own step, fixes applied at their time of validity, the
// accelerometer bias learnt from the GPS, and the error model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "accl/accl.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "support/filter_globals.h"
#include "timing/timing.h"

namespace {

constexpr double kNoon = 12 * 3600 * 1000.0;  // ms of the day
constexpr double kDegreesPerMetre = 1.0 / (kEarthRadiusM * 3.14159265358979323846 / 180.0);
constexpr double kLatitude = 1.0;
constexpr double kLongitude = 10.0;

class Track : public testing_support::FilterTest {
protected:
    // A start from a fix at kLatitude N, kLongitude E, at rest, at `ms`.
    void start(double ms) {
        initial_position.latitude = kLatitude;
        initial_position.longitude = kLongitude;
        initial_position.gpsFixUsed = 1;
        track_set_gps_sigma(2.0);
        track_start(ms);
    }

    GpsFix last;  // the fix before, for the change of position
    // Packets every 10 ms up to `until`, each with `accel_north` (g).
    void packets(double& ms, double until, double accel_north) {
        InsData sample;
        sample.accelX = accel_north;
        while (ms + 10 <= until) {
            ms += 10;
            track_inertial(ms, sample);
        }
    }

    // A fix `north` metres north of the start at UTC second `utc_ms` (a
    // multiple of 1000), moving north at `speed` m/s; applied at the last
    // packet's time.
    void fix(double utc_ms, double north, double speed, bool with_course = true) {
        GpsFix f;
        f.positionFix = 1;
        const long long s = static_cast<long long>(utc_ms) / 1000 % 86400;
        f.utcHour = static_cast<std::int32_t>(s / 3600);
        f.utcMinute = static_cast<std::int32_t>(s / 60 % 60);
        f.utcSecond = static_cast<std::int32_t>(s % 60);
        f.latitude = static_cast<float>(kLatitude + north * kDegreesPerMetre);
        f.longitude = static_cast<float>(kLongitude);
        std::strcpy(f.latDirection, "N");
        std::strcpy(f.lonDirection, "E");
        f.groundSpeed = static_cast<float>(speed * 3.6);
        f.arcDeg = 0.0f;
        if (with_course) {
            std::strcpy(f.groundSpeedUnit, "K");
            std::strcpy(f.arcDegRef, "T");
        } else {
            f.groundSpeed = 0.0f;  // what an epoch without a course sentence gives
        }
        // At its UTC second when that is just before the last packet's time.
        const double valid_ms = timing::fix_pc_ms(utc_ms, nav_track.ms, std::nan(""));
        taken = track_fix(valid_ms, f, nav_track.fixes > 0 ? &last : nullptr);
        if (taken) last = f;
    }
    bool taken = false;  // the last fix was fused
};

// Constant acceleration from rest: the packets give the position and
// velocity of the motion exactly, whatever their number.
TEST_F(Track, EveryPacketIsIntegratedOverItsOwnStep) {
    double ms = kNoon;
    start(ms);
    packets(ms, kNoon + 2000, 0.1);
    const NavTrack::Point p = track_at(ms, nullptr);
    const double a = 0.1 * kGravity;
    EXPECT_NEAR(p.vel[0], a * 2.0, 1e-9);
    EXPECT_NEAR(p.pos[0], 0.5 * a * 4.0, 1e-9);
    // Half a packet on, with the same acceleration.
    EXPECT_NEAR(track_at(ms + 5, nullptr).pos[0], 0.5 * a * 2.005 * 2.005, 1e-9);
}

// The packets' clock across midnight: 23:59:59.990 to 00:00:00.000 is 10 ms.
TEST_F(Track, ATimeOfDayAfterMidnightFollowsTheOneBefore) {
    const double before = 86400000.0 - 10;
    EXPECT_EQ(day_unwrap_ms(0.0, before), 86400000.0);
    EXPECT_EQ(day_unwrap_ms(before, 86400000.0), before);
    EXPECT_EQ(day_unwrap_ms(43200000.0, 43199990.0), 43200000.0);  // noon is no turning point
    start(before);
    InsData sample;
    sample.accelX = 0.1;
    track_inertial(day_unwrap_ms(0.0, nav_track.ms), sample);
    EXPECT_NEAR(track_at(nav_track.ms, nullptr).vel[0], 0.1 * kGravity * 0.010, 1e-12);
}

// A fix that comes 600 ms after its UTC second is applied at that second:
// the position then is the fix's, carried on by the packets since.
TEST_F(Track, AFixIsAppliedAtItsTimeOfValidity) {
    double ms = kNoon;
    start(ms);
    fix(kNoon, 0.0, 10.0);  // moving north at 10 m/s from here
    packets(ms, kNoon + 1600, 0.0);
    fix(kNoon + 1000, 10.0 + 3.0, 10.0);  // 3 m ahead of the dead reckoning
    const NavTrack::Point p = track_at(ms, nullptr);
    EXPECT_NEAR(p.pos[0], 13.0 + 10.0 * 0.6, 0.02);  // the record's float: ~1 cm
    EXPECT_NEAR(nav_track.at_fix.pos[0], 13.0, 0.02);
    EXPECT_NEAR(p.vel[0], 10.0, 0.01);
}

// An epoch without a course sentence gives speed 0 with no unit: it is no
// velocity, and the change of position since the fix before is taken.
TEST_F(Track, AnEpochWithoutACourseKeepsTheVelocity) {
    double ms = kNoon;
    start(ms);
    fix(kNoon, 0.0, 10.0);
    packets(ms, kNoon + 1000, 0.0);
    fix(kNoon + 1000, 10.0, 10.0);
    packets(ms, kNoon + 2000, 0.0);
    fix(kNoon + 2000, 20.0, 0.0, false);
    EXPECT_NEAR(track_at(ms, nullptr).vel[0], 10.0, 0.1);
}

// A unit 3 mg off while standing still, with a fix every second: the bias is
// learnt, so a 30 s outage after it dead-reckons a few metres, not the 13 m
// the bias alone gives; the variance grows through the outage and falls at
// the next fix.
TEST_F(Track, TheBiasIsLearntWhileTheGpsIsThere) {
    const double bias = 0.003;
    double ms = kNoon;
    start(ms);
    for (int s = 1; s <= 120; ++s) {
        packets(ms, kNoon + s * 1000.0, bias);
        fix(kNoon + s * 1000.0, 0.0, 0.0);
    }
    EXPECT_NEAR(nav_track.axis[0].bias, bias, 0.0003);
    double variance[6];
    track_at(ms, variance);
    const double open_sky = variance[0];
    EXPECT_NEAR(open_sky, 2.0, 0.1);  // half of the 2 m horizontal RMS squared

    packets(ms, ms + 30000, bias);
    const NavTrack::Point p = track_at(ms, variance);
    EXPECT_LT(std::fabs(p.pos[0]), 3.0);
    EXPECT_GT(variance[0], 1.5 * open_sky);
    EXPECT_GT(4 * variance[0], p.pos[0] * p.pos[0]);  // the error within 2 sigma
    fix(std::floor(ms / 1000) * 1000, 0.0, 0.0);
    track_at(ms, variance);
    EXPECT_NEAR(variance[0], open_sky, 0.1);
    EXPECT_NEAR(track_at(ms, nullptr).pos[0], 0.0, 0.05);
}

// A fix thousands of kilometres from the dead reckoning (a receiver's
// glitch, or a crafted sentence) is set aside: the track keeps its place
// and its variance, and the next good fix is fused as usual.
TEST_F(Track, AFixFarFromTheDeadReckoningIsSetAside) {
    double ms = kNoon;
    start(ms);
    for (int s = 1; s <= 5; ++s) {
        packets(ms, kNoon + s * 1000, 0.0);
        fix(kNoon + s * 1000, 0.0, 0.0);
        ASSERT_TRUE(taken) << s;
    }
    double before[6];
    const NavTrack::Point p = track_at(ms, before);
    packets(ms, kNoon + 6000, 0.0);
    fix(kNoon + 6000, 9000e3, 0.0);
    EXPECT_FALSE(taken);
    EXPECT_EQ(nav_track.set_aside, 1);
    double after[6];
    const NavTrack::Point q = track_at(ms, after);
    EXPECT_NEAR(q.pos[0], p.pos[0], 0.01);
    EXPECT_GE(after[0], before[0]);  // no fix fused: the variance has grown
    packets(ms, kNoon + 7000, 0.0);
    fix(kNoon + 7000, 0.5, 0.0);
    EXPECT_TRUE(taken);
    EXPECT_NEAR(track_at(ms, nullptr).pos[0], 0.5, 0.1);
}

// The vehicle carried 500 m (on a ferry, a trailer) or a wrong start: the
// fixes keep agreeing with each other away from the dead reckoning, and after
// a few of them the track moves to them instead of refusing the GPS for ever.
TEST_F(Track, FixesThatAgreeAwayFromTheDeadReckoningMoveTheTrack) {
    double ms = kNoon;
    start(ms);
    for (int s = 1; s <= 3; ++s) {
        packets(ms, kNoon + s * 1000, 0.0);
        fix(kNoon + s * 1000, 0.0, 0.0);
    }
    int set_aside = 0;
    for (int s = 4; s <= 8; ++s) {
        packets(ms, kNoon + s * 1000, 0.0);
        fix(kNoon + s * 1000, 500.0, 0.0);
        set_aside += !taken;
    }
    EXPECT_EQ(set_aside, 2);
    EXPECT_NEAR(track_at(ms, nullptr).pos[0], 500.0, 0.5);
}

}  // namespace
