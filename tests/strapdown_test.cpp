// The estimator in simulated time: exact vehicle motion, a unit with its
// errors and a receiver drawn from seeds, and the estimate compared with
// the truth. Bounds are the measured figures with room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geodesy/geodesy.h"
#include "strapdown/strapdown.h"
#include "support/vehicle_motion.h"

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kImuRate = 100.0;

struct Outage {
    double from, to;  // s
};

struct Scenario {
    motion::Route route;
    motion::UnitErrors unit;
    motion::ReceiverErrors gps;
    double gps_rate = 1.0;  // Hz
    double latency = 0.0;   // s between a fix's time of validity and its delivery
    std::vector<Outage> outages;
    strapdown::Config config;
    std::uint64_t seed = 1;
    // Turns a fix before it is delivered (faults of a receiver); none by default.
    std::function<void(strapdown::Fix&)> fault;
};

struct Row {
    double t = 0.0;
    bool in_outage = false;
    Eigen::Vector3d error{0, 0, 0};  // north east up, m
    double heading_error = 0.0;      // deg
    strapdown::Estimate estimate;
};

struct Played {
    std::vector<Row> rows;  // at 10 Hz once valid
    std::vector<strapdown::FixResult> fixes;
    std::vector<motion::Truth> truth;
};

double wrap180(double deg) {
    return std::remainder(deg, 360.0);
}

bool in_outage(const Scenario& s, double t) {
    for (const Outage& o : s.outages)
        if (t >= o.from && t < o.to) return true;
    return false;
}

Played play(const Scenario& s) {
    Played out;
    out.truth = motion::drive(s.route, kImuRate);
    const std::vector<strapdown::ImuSample> samples = motion::measure(out.truth, s.unit, s.seed);
    motion::Receiver receiver(s.gps, s.seed + 1000);
    strapdown::Estimator nav(s.config);
    const int every = static_cast<int>(std::lround(kImuRate / s.gps_rate));
    const int late = static_cast<int>(std::lround(s.latency * kImuRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        nav.predict(samples[i]);
        const long due = static_cast<long>(i) - late;
        if (due >= 0 && due % every == 0) {
            const motion::Truth& at = out.truth[static_cast<std::size_t>(due)];
            strapdown::Fix fix = receiver.fix(at, 1.0 / s.gps_rate);
            if (s.fault) s.fault(fix);
            if (!in_outage(s, at.t)) out.fixes.push_back(nav.correct(fix));
        }
        if (i % 10 != 0) continue;
        const strapdown::Estimate e = nav.estimate();
        if (!e.valid) continue;
        Row r;
        r.t = samples[i].t;
        r.in_outage = in_outage(s, r.t);
        r.error = motion::north_east_up(out.truth[i].unit,
                                        {e.latitude * kDeg, e.longitude * kDeg, e.height});
        r.heading_error = wrap180(e.heading - out.truth[i].heading);
        r.estimate = e;
        out.rows.push_back(r);
    }
    return out;
}

// Rows of a time span.
std::vector<Row> between(const Played& p, double from, double to) {
    std::vector<Row> rows;
    for (const Row& r : p.rows)
        if (r.t >= from && r.t < to) rows.push_back(r);
    return rows;
}

double largest_horizontal(const std::vector<Row>& rows) {
    double m = 0.0;
    for (const Row& r : rows) m = std::max(m, r.error.head<2>().norm());
    return m;
}

double rms_horizontal(const std::vector<Row>& rows) {
    double s = 0.0;
    for (const Row& r : rows) s += r.error.head<2>().squaredNorm();
    return rows.empty() ? 0.0 : std::sqrt(s / static_cast<double>(rows.size()));
}

double rms_heading(const std::vector<Row>& rows) {
    double s = 0.0;
    for (const Row& r : rows) s += r.heading_error * r.heading_error;
    return rows.empty() ? 0.0 : std::sqrt(s / static_cast<double>(rows.size()));
}

// Share of north and east errors within their reported 2-sigma.
double within_two_sigma(const std::vector<Row>& rows) {
    int in = 0, all = 0;
    for (const Row& r : rows) {
        for (int i = 0; i < 2; ++i) {
            in += std::abs(r.error(i)) <= 2.0 * r.estimate.position_sigma(i);
            ++all;
        }
    }
    return all ? static_cast<double>(in) / all : 0.0;
}

// A drive that shows the unit's errors: standing, away, turns both ways,
// a hill, stops.
motion::Route town_drive() {
    motion::Route r;
    r.heading = 30.0;
    r.legs = {{20.0},
              {5.0, 2.0},
              {20.0},
              {15.0, 0.0, 6.0},
              {10.0},
              {15.0, 0.0, -6.0},
              {10.0, 0.0, 0.0, 0.3},
              {20.0},
              {10.0, 0.0, 0.0, -0.3},
              {5.0, -2.0},
              {10.0},
              {5.0, 2.0},
              {30.0, 0.0, 3.0},
              {20.0},
              {30.0, 0.0, -6.0},
              {20.0}};
    return r;
}

motion::UnitErrors consumer_unit() {
    motion::UnitErrors u;
    u.gyro_bias = {0.3, -0.2, 0.4};
    u.gyro_scale = {0.004, -0.006, 0.008};
    u.accel_bias = {12.0, -18.0, 20.0};
    return u;
}

Scenario town_scenario() {
    Scenario s;
    s.route = town_drive();
    s.unit = consumer_unit();
    return s;
}

// The town drive's legs start at: 0 stand, 20 away, 25 straight, 45 right
// turn, 60, 70 left turn, 85 up a hill, 95, 115 down, 125 stop, 130 stand,
// 140 away, 145 long right turn, 175, 195 tight left turn, 225 straight.

TEST(Geodesy, EcefRoundTripsAndLocalOffsets) {
    const geodesy::Geodetic points[] = {
        {0.0, 0.0, 0.0}, {0.8, 0.2, 100.0}, {-0.6, -2.5, -50.0}, {1.5, 3.0, 8000.0}};
    for (const geodesy::Geodetic& p : points) {
        const geodesy::Geodetic back = geodesy::to_geodetic(geodesy::to_ecef(p));
        EXPECT_NEAR(back.latitude, p.latitude, 1e-11);
        EXPECT_NEAR(back.longitude, p.longitude, 1e-11);
        EXPECT_NEAR(back.height, p.height, 1e-4);
        // Offsets and places are inverses to a millimetre, out to 10 km.
        const geodesy::LocalOffset offsets[] = {{120.0, -340.0, 15.0},
                                                {10000.0, 0.0, 0.0},
                                                {-7071.0, 7071.0, -30.0},
                                                {0.0, -10000.0, 250.0}};
        for (const geodesy::LocalOffset& d : offsets) {
            const geodesy::LocalOffset again =
                geodesy::local_offset_from(p, geodesy::point_at_offset(p, d));
            EXPECT_NEAR(again.north, d.north, 1e-3);
            EXPECT_NEAR(again.east, d.east, 1e-3);
            EXPECT_NEAR(again.up, d.up, 1e-3);
        }
    }
    const geodesy::Geodetic o{0.8, 0.2, 0.0};
    const geodesy::Geodetic north{0.8 + 1e-5, 0.2, 0.0};
    EXPECT_NEAR(geodesy::local_offset_from(o, north).north, 1e-5 * geodesy::meridian_radius(0.8),
                1e-3);
    // Published values: radii at the equator, normal gravity at the
    // equator, the pole, and 1 km up (about 3.1 mm/s^2 less).
    EXPECT_NEAR(geodesy::meridian_radius(0.0), 6335439.327, 1e-3);
    EXPECT_NEAR(geodesy::prime_vertical_radius(0.0), 6378137.0, 1e-6);
    EXPECT_NEAR(geodesy::normal_gravity(0.0, 0.0), 9.7803253359, 1e-9);
    EXPECT_NEAR(geodesy::normal_gravity(90.0 * kDeg, 0.0), 9.8321849378, 1e-9);
    EXPECT_NEAR(geodesy::normal_gravity(0.8, 0.0) - geodesy::normal_gravity(0.8, 1000.0), 3.086e-3,
                0.01e-3);
}

TEST(StrapdownAlignment, LevelsFromGravityThenTakesTheCourse) {
    Scenario s = town_scenario();
    s.unit.accel_bias.setZero();  // a bias tilts the levelling by bias / g
    s.route.mount_roll = 2.0;
    s.route.mount_pitch = -3.0;
    s.route.mount_yaw = 5.0;
    s.config.mount_roll = 2.0;
    s.config.mount_pitch = -3.0;
    s.config.mount_yaw = 5.0;
    s.config.mounting_known = true;
    const Played p = play(s);
    const std::vector<Row> standing = between(p, 2.0, 20.0);
    ASSERT_FALSE(standing.empty());
    for (const Row& r : standing) {
        EXPECT_EQ(r.estimate.basis, strapdown::Basis::standing);
        EXPECT_FALSE(r.estimate.heading_known);
        EXPECT_NEAR(r.estimate.roll, 0.0, 0.1);
        EXPECT_NEAR(r.estimate.pitch, 0.0, 0.1);
        EXPECT_NEAR(r.estimate.velocity.norm(), 0.0, 0.05);
    }
    const std::vector<Row> moving = between(p, 30.0, 250.0);
    double worst_pitch = 0.0;
    for (const Row& r : moving) {
        EXPECT_TRUE(r.estimate.heading_known);
        EXPECT_LT(std::abs(r.heading_error), 1.0) << r.t;
        // Moving straight, the pitch and the forward accelerometer bias
        // cannot be told apart: within the reported uncertainty until the
        // turns separate them.
        const double pitch_error =
            r.estimate.pitch - p.truth[static_cast<std::size_t>(r.t * kImuRate)].pitch;
        EXPECT_LT(std::abs(pitch_error), 2.5 * r.estimate.pitch_sigma) << r.t;
        if (r.t > 150.0) worst_pitch = std::max(worst_pitch, std::abs(pitch_error));
    }
    EXPECT_LT(worst_pitch, 0.3);
}

TEST(StrapdownAlignment, StartsWhileMoving) {
    Scenario s = town_scenario();
    s.route.legs.erase(s.route.legs.begin(), s.route.legs.begin() + 2);
    s.route.speed = 10.0;
    const Played p = play(s);
    ASSERT_FALSE(p.rows.empty());
    EXPECT_LT(p.rows.front().t, 0.1);
    EXPECT_TRUE(p.rows.front().estimate.heading_known);
    const std::vector<Row> later = between(p, 20.0, 250.0);
    EXPECT_LT(rms_heading(later), 1.0);
    EXPECT_LT(largest_horizontal(later), 4.0);
}

TEST(StrapdownDeadReckoning, TurnInTheDarkStaysWithinMetres) {
    Scenario s = town_scenario();
    s.outages = {{195.0, 225.0}};
    const Played p = play(s);
    const std::vector<Row> dark = between(p, 195.0, 225.0);
    EXPECT_LT(largest_horizontal(dark), 5.0);
    // Honest in the dark: the error at the end within the grown 3 sigma.
    EXPECT_LT(dark.back().error.head<2>().norm(),
              3.0 * dark.back().estimate.position_sigma.head<2>().norm());
    // The first fix after the outage is taken at once.
    const Row after = between(p, 226.0, 227.0).front();
    EXPECT_EQ(after.estimate.basis, strapdown::Basis::gps);
    EXPECT_EQ(after.estimate.fixes_set_aside, 0);
    EXPECT_LT(after.error.head<2>().norm(), 4.0);
}

TEST(StrapdownDeadReckoning, UncertaintyGrowsInTheDarkAndFallsAtTheNextFix) {
    Scenario s = town_scenario();
    s.gps = {0.01, 0.01, 60.0, 0.02, 4, 0.7};  // RTK fixed
    s.outages = {{195.0, 225.0}};
    const Played p = play(s);
    const Row before = between(p, 194.0, 195.0).back();
    const Row end = between(p, 195.0, 225.0).back();
    const Row after = between(p, 225.5, 226.0).front();
    EXPECT_LT(before.estimate.position_sigma(0), 0.05);
    EXPECT_GT(end.estimate.position_sigma(0), 10.0 * before.estimate.position_sigma(0));
    EXPECT_EQ(end.estimate.basis, strapdown::Basis::dead_reckoning);
    EXPECT_NEAR(end.estimate.since_fix, 30.0, 1.1);
    EXPECT_LT(after.estimate.position_sigma(0), 0.05);
    EXPECT_LT(after.error.head<2>().norm(), 0.1);
    EXPECT_EQ(after.estimate.fixes_set_aside, 0);
    EXPECT_LT(rms_horizontal(between(p, 30.0, 190.0)), 0.05);
}

TEST(StrapdownDeadReckoning, SixtySecondsOnAStraightAndOverAHill) {
    struct Case {
        const char* name;
        Outage outage;
        double largest;  // m
    } cases[] = {{"straight", {250.0, 310.0}, 5.0}, {"hill and a stop", {80.0, 140.0}, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = town_scenario();
        s.route.legs.push_back({70.0});
        s.outages = {c.outage};
        const Played p = play(s);
        const std::vector<Row> dark = between(p, c.outage.from, c.outage.to);
        EXPECT_LT(largest_horizontal(dark), c.largest);
        EXPECT_LT(rms_heading(dark), 0.5);
        EXPECT_LT(dark.back().error.head<2>().norm(),
                  3.0 * dark.back().estimate.position_sigma.head<2>().norm());
    }
}

// A parking lot's loops at 6 m/s, 20 deg/s, the unit ahead of the axle.
TEST(StrapdownDeadReckoning, ThirtySecondsInTightLoops) {
    for (const bool axle_given : {true, false}) {
        SCOPED_TRACE(axle_given ? "axle given" : "axle not given");
        Scenario s = town_scenario();
        s.route.legs.resize(3);  // standing, away at 10 m/s, 20 s straight
        s.route.legs.push_back({2.0, -2.0});
        s.route.legs.push_back({90.0, 0.0, 20.0});
        s.route.legs.push_back({60.0, 0.0, -20.0});
        s.route.mount_pitch = 6.7;
        s.route.mount_yaw = 5.4;
        s.route.axle_arm = {-1.5, 0.1, -0.3};
        if (axle_given) {
            s.config.axle_arm = s.route.axle_arm;
            s.config.axle_arm_known = true;
        }
        s.outages = {{150.0, 180.0}};
        const Played p = play(s);
        const std::vector<Row> dark = between(p, 150.0, 180.0);
        EXPECT_LT(largest_horizontal(dark), 5.0);
        if (!axle_given) {
            EXPECT_NEAR(p.rows.back().estimate.axle_arm.x(), -1.5, 1.0);
        }
    }
}

TEST(StrapdownCalibration, RecoversBiasesAndScaleFactors) {
    const Played p = play(town_scenario());
    const strapdown::Estimate e = p.rows.back().estimate;
    const motion::UnitErrors u = consumer_unit();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e.gyro_bias(i) / kDeg, u.gyro_bias(i), 0.01) << i;
    // The scale of the axis the drive turns about.
    EXPECT_NEAR(e.gyro_scale(2), u.gyro_scale(2), 0.001);
    // All three accelerometer biases: the turns tell the horizontal ones
    // from the tilt.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(e.accel_bias(i) / 9.80665e-3, u.accel_bias(i), 2.0) << i;
}

// The unit 1.5 m ahead of the rear axle: in a turn it slides sideways
// there, and the constraint holds at the axle only.
TEST(StrapdownCalibration, RecoversAnUnknownMountingFromTheCarsConstraints) {
    struct Case {
        const char* name;
        bool axle_given;
    } cases[] = {{"axle given", true}, {"axle not given", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = town_scenario();
        s.route.mount_pitch = 4.0;
        s.route.mount_yaw = -5.0;
        s.route.axle_arm = {-1.5, 0.1, -0.3};
        if (c.axle_given) {
            s.config.axle_arm = s.route.axle_arm;
            s.config.axle_arm_known = true;
        }
        const Played p = play(s);
        const strapdown::Estimate e = p.rows.back().estimate;
        EXPECT_NEAR(e.misalignment_pitch, 4.0, 0.5);
        EXPECT_NEAR(e.misalignment_yaw, -5.0, 0.5);
        const std::vector<Row> moving = between(p, 60.0, 250.0);
        EXPECT_LT(rms_heading(moving), 1.0);
        EXPECT_LT(largest_horizontal(moving), 4.0);
    }
}

void shift(strapdown::Fix& f, double north, double east) {
    const double lat = f.latitude * kDeg;
    f.latitude += north / geodesy::meridian_radius(lat) / kDeg;
    f.longitude += east / (geodesy::prime_vertical_radius(lat) * std::cos(lat)) / kDeg;
}

// Faults of a receiver whose sentences are well formed: each fix of the
// span set aside, the estimate kept.
TEST(StrapdownGating, SetsAsideFixesThatDisagree) {
    struct Case {
        const char* name;
        std::function<void(strapdown::Fix&)> fault;
        int set_aside;  // the first frozen fix is still right
    };
    const auto frozen = std::make_shared<strapdown::Fix>();
    const auto count = std::make_shared<int>(0);
    const Case cases[] = {
        {"frozen",
         [frozen](strapdown::Fix& f) {
             if (f.t < 60.0) return;
             if (frozen->t == 0.0) *frozen = f;
             const double t = f.t;
             f = *frozen;
             f.t = t;
         },
         29},
        {"jumping",
         [count](strapdown::Fix& f) {
             if (f.t < 60.0) return;
             const double a = 2.4 * (*count)++;
             shift(f, 50.0 * std::cos(a), 50.0 * std::sin(a));
         },
         30},
        {"multipath for 5 s",
         [](strapdown::Fix& f) {
             if (f.t >= 60.0 && f.t < 65.0) shift(f, 50.0, 0.0);
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = town_scenario();
        s.route.legs.resize(8);  // to the top of the hill, 115 s
        s.fault = [&c](strapdown::Fix& f) {
            if (f.t < 90.0) c.fault(f);
        };
        const Played p = play(s);
        int set_aside = 0, taken_in_span = 0;
        for (std::size_t k = 0; k < p.fixes.size(); ++k) {
            const double t = static_cast<double>(k);  // one fix a second from t = 0
            const bool faulty =
                std::string(c.name) == "multipath for 5 s" ? t >= 60 && t < 65 : t >= 60 && t < 90;
            if (faulty) {
                set_aside += p.fixes[k].outcome == strapdown::FixOutcome::set_aside;
            } else if (t > 1.0) {
                taken_in_span += p.fixes[k].outcome != strapdown::FixOutcome::accepted;
            }
        }
        const int faulty_count = c.set_aside;
        EXPECT_EQ(set_aside, faulty_count);
        EXPECT_EQ(taken_in_span, 0);
        EXPECT_EQ(p.rows.back().estimate.fixes_set_aside, faulty_count);
        const std::vector<Row> span = between(p, 60.0, 95.0);
        EXPECT_LT(largest_horizontal(span), 5.0);
    }
}

// Fixes that agree with each other but not with the estimate: the
// estimate was wrong and moves onto them, standalone fixes only once they
// have agreed for longer than a multipath episode.
TEST(StrapdownGating, TakesAJumpThatTheFixesAgreeOn) {
    struct Case {
        const char* name;
        motion::ReceiverErrors gps;
        int first, last;  // the fix that is taken after agreeing
        double largest;   // m, after it
    } cases[] = {{"standalone", {}, 68, 70, 3.0},
                 {"RTK fixed", {0.01, 0.01, 60.0, 0.02, 4, 0.7}, 62, 62, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = town_scenario();
        s.route.legs.resize(8);
        s.gps = c.gps;
        s.fault = [](strapdown::Fix& f) {
            if (f.t >= 60.0) shift(f, 40.0, 0.0);
        };
        const Played p = play(s);
        int reset_at = -1;
        for (std::size_t k = 0; k < p.fixes.size(); ++k)
            if (p.fixes[k].outcome == strapdown::FixOutcome::accepted_after_agreement)
                reset_at = static_cast<int>(k);
        EXPECT_GE(reset_at, c.first);
        EXPECT_LE(reset_at, c.last);
        for (int k = 60; k < reset_at; ++k)
            EXPECT_EQ(p.fixes[static_cast<std::size_t>(k)].outcome,
                      strapdown::FixOutcome::set_aside);
        std::vector<Row> after = between(p, reset_at + 2.0, 115.0);
        for (Row& r : after) r.error(0) -= 40.0;
        EXPECT_LT(largest_horizontal(after), c.largest);
    }
}

TEST(StrapdownGating, RefusesFixesOutOfTime) {
    strapdown::Estimator nav{strapdown::Config{}};
    strapdown::Fix f;
    f.latitude = 45.0;
    f.longitude = 10.0;
    f.quality = 1;
    f.t = 0.5;
    EXPECT_EQ(nav.correct(f).outcome, strapdown::FixOutcome::refused_future);  // no sample yet
    for (int i = 0; i <= 200; ++i) {
        strapdown::ImuSample m;
        m.t = 0.01 * i;
        m.specific_force = {0.0, 0.0, 9.806};
        nav.predict(m);
    }
    struct Case {
        double t;
        int quality;
        strapdown::FixOutcome outcome;
    } cases[] = {
        {1.9, 1, strapdown::FixOutcome::accepted},  // standing: the start
        {1.9, 1, strapdown::FixOutcome::refused_backwards},
        {1.8, 4, strapdown::FixOutcome::refused_backwards},
        {1.95, 0, strapdown::FixOutcome::refused_no_fix},
        {1.95, 6, strapdown::FixOutcome::refused_no_fix},
        {2.5, 1, strapdown::FixOutcome::refused_future},
        {1.95, 1, strapdown::FixOutcome::accepted},
    };
    for (const Case& c : cases) {
        f.t = c.t;
        f.quality = c.quality;
        EXPECT_EQ(nav.correct(f).outcome, c.outcome) << c.t << " quality " << c.quality;
    }
    for (int i = 201; i <= 400; ++i) {
        strapdown::ImuSample m;
        m.t = 0.01 * i;
        m.specific_force = {0.0, 0.0, 9.806};
        nav.predict(m);
    }
    f.t = 2.5;  // 1.5 s before the newest sample
    f.quality = 1;
    EXPECT_EQ(nav.correct(f).outcome, strapdown::FixOutcome::refused_stale);
    EXPECT_EQ(nav.estimate().fixes_refused, 7);
    EXPECT_EQ(nav.estimate().fixes_used, 2);
}

// The fixes' weight follows their quality and HDOP.
TEST(StrapdownGating, WeighsFixesByQualityAndHdop) {
    struct Case {
        int quality;
        double hdop;
        double low, high;  // bounds of the north 1-sigma after a minute standing, m
    } cases[] = {
        {4, 0.7, 0.005, 0.05}, {5, 0.7, 0.05, 0.5}, {1, 0.9, 0.5, 2.0}, {1, 21.0, 10.0, 40.0}};
    for (const Case& c : cases) {
        Scenario s;
        s.route.legs = {{60.0}};
        s.gps = {0.0, 0.0, 60.0, 0.02, c.quality, c.hdop};
        const Played p = play(s);
        const double sigma = p.rows.back().estimate.position_sigma(0);
        EXPECT_GT(sigma, c.low) << c.quality << " " << c.hdop;
        EXPECT_LT(sigma, c.high) << c.quality << " " << c.hdop;
    }
}

// Fixes at 5 and 10 Hz with the same receiver's errors: no divergence, no
// more error than at 1 Hz, an uncertainty that stays honest.
TEST(StrapdownGating, FastFixesStayHonest) {
    for (const bool driving : {false, true}) {
        double rms_1hz = 0.0;
        for (const double rate : {1.0, 5.0, 10.0}) {
            std::vector<Row> all;
            for (std::uint64_t seed = 1; seed <= 4; ++seed) {
                Scenario s = town_scenario();
                if (!driving) s.route.legs = {{250.0}};
                s.gps_rate = rate;
                s.seed = seed;
                const std::vector<Row> rows = between(play(s), 30.0, 250.0);
                all.insert(all.end(), rows.begin(), rows.end());
            }
            char what[64];
            std::snprintf(what, sizeof what, "%s at %.0f Hz", driving ? "driving" : "standing",
                          rate);
            if (rate == 1.0) rms_1hz = rms_horizontal(all);
            EXPECT_LT(rms_horizontal(all), 1.1 * rms_1hz) << what;
            EXPECT_LT(largest_horizontal(all), 6.0) << what;
            // A wander of 60 s over four runs of 220 s: the share is itself
            // uncertain by a few percent.
            EXPECT_GT(within_two_sigma(all), 0.8) << what;
            EXPECT_LT(within_two_sigma(all), 0.995) << what;
        }
    }
}

// Fixes valid 0.3 s before they arrive are taken at their own time: RTK
// fixes, an antenna away from the unit, a mounting not given.
TEST(StrapdownGating, TakesLateFixesAtTheirOwnTime) {
    Scenario s = town_scenario();
    s.gps = {0.01, 0.01, 60.0, 0.02, 4, 0.7};
    s.latency = 0.3;
    s.route.mount_pitch = 6.7;
    s.route.mount_yaw = 5.4;
    s.route.antenna_arm = {0.6, -0.3, 0.9};
    s.config.antenna_arm = s.route.antenna_arm;
    const Played p = play(s);
    const std::vector<Row> moving = between(p, 30.0, 250.0);
    EXPECT_LT(rms_horizontal(moving), 0.05);
    EXPECT_LT(rms_heading(moving), 0.3);
    for (const strapdown::FixResult& r : p.fixes)
        EXPECT_TRUE(r.outcome == strapdown::FixOutcome::accepted ||
                    r.outcome == strapdown::FixOutcome::aligning);
    EXPECT_EQ(p.rows.back().estimate.fixes_set_aside, 0);
}

// A fix that comes half a second late is applied at its own time: the
// estimate is then the one that fix would have given on time.
TEST(StrapdownGating, LateFixGivesTheEstimateOfItsOwnTime) {
    strapdown::Config config;
    config.replay_late_fixes = true;
    strapdown::Estimator on_time{config}, late{config};
    strapdown::Fix fix;
    fix.latitude = 45.0;
    fix.longitude = 10.0;
    fix.quality = 1;
    strapdown::Fix second = fix;
    second.t = 2.0;
    second.latitude += 2e-5;  // about 2 m north: the first fix was off
    for (int i = 0; i <= 250; ++i) {
        strapdown::ImuSample m;
        m.t = 0.01 * i;
        m.specific_force = {0.3, 0.0, 9.806};
        m.gyro = {0.0, 0.0, 0.05};
        on_time.predict(m);
        late.predict(m);
        if (i == 100) {
            fix.t = m.t;
            on_time.correct(fix);
            late.correct(fix);
        }
        if (i == 200) on_time.correct(second);
    }
    EXPECT_EQ(late.correct(second).outcome, strapdown::FixOutcome::accepted);
    const strapdown::Estimate a = on_time.estimate(), b = late.estimate();
    EXPECT_NEAR(a.latitude, b.latitude, 1e-12);
    EXPECT_NEAR(a.longitude, b.longitude, 1e-12);
    EXPECT_NEAR(a.position_sigma.x(), b.position_sigma.x(), 1e-9);
    EXPECT_EQ(a.fixes_used, b.fixes_used);
}

}  // namespace
