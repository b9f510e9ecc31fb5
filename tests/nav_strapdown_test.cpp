// gpsins-nav with the unit bolted in: the strapdown estimator fed by the
// navigator. The mounting means what the simulator's --ins-mount means, a
// sample polled twice is fed once, and a drive on the simulated clock
// (gpsins-nav's own run in this process against gpsins-sim's default unit,
// its errors drawn from the seed) follows the truth with an attitude, an
// honest 1 sigma and a basis, its replay giving every row again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_figures.h"
#include "bolted_unit.h"
#include "driver/nav_estimator.h"
#include "ins/ins.h"
#include "installation.h"
#include "motion.h"
#include "sim_nav.h"
#include "strapdown/strapdown.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::ScratchDir;

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

sim::InstrumentConfig unit_config(const std::string& mount) {
    sim::InstrumentConfig c;
    c.seed = 5;
    c.extra["mount"] = mount;
    c.extra["ideal"] = "1";
    return c;
}

// A car standing on the flat, its unit mounted as gpsins-sim --ins-mount
// says: given the same numbers, the estimator has the vehicle level.
TEST(NavStrapdown, MountingMeansWhatTheSimulatorsMeans) {
    for (const char* mount : {"0,0,0", "0,5,0", "2,-3,6", "-2,7,-7"}) {
        SCOPED_TRACE(mount);
        sim::Motion motion;  // standing at its start
        const sim::InstrumentConfig ins = unit_config(mount);
        motion.fit(sim::car_for(ins, sim::InstrumentConfig{}));
        sim::BoltedUnit unit(motion, sim::BoltedErrors::from(ins, ins.seed), ins.seed);

        NavSetup setup{InsAxes::unit};
        std::sscanf(mount, "%lf,%lf,%lf", &setup.mount[0], &setup.mount[1], &setup.mount[2]);
        setup.mount_given = true;
        strapdown::Estimator nav(estimator_config(setup));
        for (int k = 0; k <= 200; ++k) {
            const sim::InertialSample x = unit.sample_at(k * 0.01);
            strapdown::ImuSample s;
            s.t = x.t;
            for (int a = 0; a < 3; ++a) {
                s.gyro[a] = x.rate[a] * kRadiansPerDegree;
                s.specific_force[a] = x.force[a] * kInsGravity;
            }
            nav.predict(s);
        }
        const sim::Truth truth = motion.at(2.0);
        strapdown::Fix fix;
        fix.t = 2.0;
        fix.latitude = truth.latitude;
        fix.longitude = truth.longitude;
        fix.height = truth.altitude;
        fix.quality = 4;
        fix.satellites = 12;
        fix.velocity_north_east = Eigen::Vector2d(0.0, 0.0);
        const strapdown::FixResult r = nav.correct(fix);
        EXPECT_EQ(static_cast<int>(r.outcome), 0) << truth.velNorth;
        const strapdown::Estimate e = nav.estimate();
        ASSERT_TRUE(e.valid);
        EXPECT_NEAR(e.roll, truth.roll, 0.2);
        EXPECT_NEAR(e.pitch, truth.pitch, 0.2);
    }
}

// A level unit at rest: about zero on every axis once decoded, so its
// specific force is 1 g up and its rates nothing; a poll that came before
// the unit's next sample got the same counter again, and is not fed again.
TEST(NavStrapdown, SampleOfARepeatedCounterIsFedOnce) {
    InsData d;
    d.accelX = d.accelY = d.accelZ = 0.0;
    double force[3];
    ins_specific_force(d, force);
    EXPECT_NEAR(force[2], kInsAccelBiasZ * kInsGravity, 1e-12);
    EXPECT_EQ(force[0], 0.0);

    NavEstimator nav(estimator_config(NavSetup{InsAxes::unit}));
    const struct {
        double ms;
        double counter;
    } packets[] = {{1000, 7}, {1004, 7}, {1010, 8}, {1013, 8}, {1013.5, 8}, {1020, 9}};
    for (const auto& p : packets) {
        d.word7 = p.counter;
        nav.inertial(p.ms, d);
    }
    EXPECT_EQ(nav.fed_samples(), 3);
}

// The trajectory's columns by name.
struct Trajectory {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    int column(const std::string& name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return static_cast<int>(i);
        }
        return -1;
    }
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) out.push_back(f);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

Trajectory read_columns(const std::string& text) {
    Trajectory t;
    std::stringstream in(text);
    std::string line;
    if (std::getline(in, line)) t.names = fields(line);
    while (std::getline(in, line)) t.rows.push_back(fields(line));
    return t;
}

// The reference drive with the default unit as bolted in (seed 3, its
// mounting and lever arms not given) and a 30 s outage over its left turn.
// Measured: estimate 2.6 m RMS, headings 0.4 deg RMS and 3.2 deg at most,
// 45 % of the position errors and 91 % of the headings within 2 sigma, the
// outage's largest 4.1 m. The bounds leave room for a loaded machine's
// missed packets.
TEST(NavStrapdown, BoltedUnitDriveFollowsTheTruthAndItsReplayGivesEveryRowAgain) {
    ScratchDir dir;
    const std::string d = dir.path();
    sim::SimNav run;
    // The receiver's own delay, which the fixes' arrivals cannot tell from
    // the PC's clock's, given as its maker states it.
    run.args = {"--quiet", "--duration", "260", "--gps-latency", "150"};
    run.sim = {"--seed",       "3",      "--drive",       "reference",
               "--gps-outage", "210,30", "--gps-latency", "150"};
    run.record = false;
    ASSERT_EQ(sim::in_child([&] { return sim::navigate(d, run); }), 0) << dir.read("nav.out");
    ASSERT_EQ(sim::in_child([&] { return sim::replay_in(d); }), 0);
    EXPECT_EQ(dir.read("replay/trajectory.csv"), dir.read("trajectory.csv"));

    const Trajectory t = read_columns(dir.read("trajectory.csv"));
    const char* appended[] = {"est_latitude", "est_longitude", "est_height", "roll",  "pitch",
                              "heading",      "sd_north",      "sd_east",    "sd_up", "sd_roll",
                              "sd_pitch",     "sd_heading",    "basis"};
    for (const char* name : appended) EXPECT_GE(t.column(name), 0) << name;
    // The PC's clock beside the rows' GPS time, last.
    ASSERT_GE(t.names.size(), 2u);
    EXPECT_EQ(t.names[t.names.size() - 2], "basis");
    EXPECT_EQ(t.names.back(), "pc_utc");
    ASSERT_GT(t.rows.size(), 2000u);

    // Through the outage the basis counts up from the last fix; GPS again
    // after it.
    const int basis = t.column("basis");
    double last_dr = -1.0, longest_dr = 0.0;
    int run_rows = 0, longest_rows = 0;
    bool gps_after = false;
    for (const auto& row : t.rows) {
        const std::string& b = row[static_cast<std::size_t>(basis)];
        if (b.rfind("dr ", 0) == 0) {
            const double s = std::atof(b.c_str() + 3);
            if (run_rows > 0) {
                EXPECT_GE(s, last_dr - 1e-9) << b;
            }
            last_dr = s;
            ++run_rows;
            if (s > longest_dr) longest_dr = s, longest_rows = run_rows;
        } else {
            gps_after = gps_after || (longest_dr > 25.0 && b == "gps");
            run_rows = 0;
        }
    }
    EXPECT_GT(longest_rows, 250);
    EXPECT_GT(longest_dr, 25.0);
    EXPECT_LT(longest_dr, 33.0);
    EXPECT_TRUE(gps_after);

    sim::RunFigures f;
    std::string error;
    ASSERT_TRUE(sim::run_figures_in(d, {sim::Outage{210, 30}}, &f, &error)) << error;
    ASSERT_TRUE(f.has_heading);
    EXPECT_LT(sim::rms(f.estimate), 5.0);
    EXPECT_LT(sim::rms(f.heading), 1.0);
    EXPECT_LT(sim::largest(f.heading), 6.0);
    ASSERT_EQ(f.outages.size(), 1u);
    EXPECT_LT(f.outages[0].largest, 10.0);
    // The share within 2 sigma: neither near none (a 1 sigma of nothing)
    // nor all (one far too large).
    const double within = static_cast<double>(f.axes_within) / static_cast<double>(f.axes);
    EXPECT_GT(within, 0.3);
    EXPECT_LT(within, 0.995);
    const double headings_within =
        static_cast<double>(f.headings_within) / static_cast<double>(f.headings);
    EXPECT_GT(headings_within, 0.75);
}

}  // namespace
