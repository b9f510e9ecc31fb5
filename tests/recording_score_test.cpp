// The score of a run on a recorded walk: the estimate's horizontal error at
// the epochs held back from the navigator, between the trajectory's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "motion.h"
#include "recording_score.h"

namespace {

constexpr double kLat0 = 40.0, kLon0 = -105.0;

const char kSidecar[] =
    "{\n  \"version\": \"x\",\n  \"origin\": {\"latitude\": 40.0000000, \"longitude\": "
    "-105.0000000, \"altitude\": 1600.00},\n  \"columns\": {}\n}\n";

// A truth row at time of day `utc`, north and east metres from the origin.
std::string truth_row(double utc, double north, double east, int fed) {
    const double d2r = M_PI / 180.0, r = sim::Motion::kEarthRadius;
    char text[200];
    std::snprintf(text, sizeof text, "0,%.3f,0,0,0,0,0,0,%.10f,%.10f,1600,1,25,%d,0\n", utc,
                  kLat0 + north / r / d2r, kLon0 + east / (r * std::cos(kLat0 * d2r)) / d2r, fed);
    return text;
}

const char kTruthHeader[] =
    "t,utc,north,east,up,vel_north,vel_east,vel_up,latitude,longitude,altitude,quality,"
    "satellites,fed,gps_time\n";

// A trajectory row: the columns the score reads and one it does not.
std::string track_row(double utc, double x, double y) {
    char text[120];
    std::snprintf(text, sizeof text, "%.3f,1,%.4f,%.4f\n", utc, x, y);
    return text;
}

const char kTrackHeader[] = "utc_seconds,fix,est_x,est_y\n";

}  // namespace

TEST(RecordingScore, ScoresTheHeldBackEpochsBetweenTheRows) {
    // The estimate runs north at 1 m/s from 100 s with 1 m east of error.
    std::string track = kTrackHeader;
    for (int k = 0; k <= 30; ++k) track += track_row(100.0 + 0.1 * k, 0.1 * k, 1.0);
    track += track_row(106.0, 6.0, 1.0);  // after a gap of 3 s
    std::string truth = kTruthHeader;
    truth += truth_row(99.0, 0.0, 0.0, 0);     // before the trajectory: unscored
    truth += truth_row(100.25, 0.25, 4.0, 0);  // between rows: 3 m
    truth += truth_row(100.5, 0.5, 1.0, 0);    // on a row: none
    truth += truth_row(101.0, 0.0, 1.0, 1);    // fed: not scored
    truth += truth_row(102.75, 2.75, 5.0, 0);  // 4 m
    truth += truth_row(104.0, 4.0, 1.0, 0);    // inside the gap: unscored
    sim::HeldBackScore s;
    std::string error;
    ASSERT_TRUE(sim::score_held_back(truth, track, kSidecar, &s, &error)) << error;
    EXPECT_EQ(s.epochs, 3);
    EXPECT_EQ(s.unscored, 2);
    EXPECT_NEAR(s.rms, std::sqrt(25.0 / 3.0), 1e-3);
    EXPECT_NEAR(s.p95, 4.0, 1e-3);
    EXPECT_NEAR(s.largest, 4.0, 1e-3);
}

TEST(RecordingScore, ARunAcrossMidnightIsScoredInOneDay) {
    std::string track = kTrackHeader;
    for (double u : {86399.8, 86399.9, 0.0, 0.1}) track += track_row(u, 0.0, 0.0);
    std::string truth =
        kTruthHeader + truth_row(86399.85, 0.0, 2.0, 0) + truth_row(0.05, 2.0, 0.0, 0);
    sim::HeldBackScore s;
    std::string error;
    ASSERT_TRUE(sim::score_held_back(truth, track, kSidecar, &s, &error)) << error;
    EXPECT_EQ(s.epochs, 2);
    EXPECT_NEAR(s.largest, 2.0, 1e-3);
}

TEST(RecordingScore, MissingColumnsOrOriginAreNamed) {
    const std::string truth = kTruthHeader + truth_row(100.0, 0.0, 0.0, 0);
    const std::string track = std::string(kTrackHeader) + track_row(100.0, 0.0, 0.0);
    const struct {
        std::string truth, track, json, message;
    } cases[] = {
        {truth, track, "{}", "trajectory.json has no origin"},
        {"t,utc,latitude,longitude\n", track, kSidecar, "truth.csv has no column fed"},
        {truth, "utc_seconds,x,y\n", kSidecar, "trajectory.csv has no column est_x"},
    };
    for (const auto& c : cases) {
        sim::HeldBackScore s;
        std::string error;
        EXPECT_FALSE(sim::score_held_back(c.truth, c.track, c.json, &s, &error));
        EXPECT_EQ(error, c.message);
    }
}

// Without the unit: the last fed epoch carried on by its velocity.
TEST(RecordingScore, FixesAloneCarryTheLastFedEpochByItsVelocity) {
    const std::string truth = std::string(kTruthHeader) +
                              "-0.25,0,0,0,0,1,0,0,40,-105,1600,1,25,0,0\n"  // none fed yet
                              "0.00,0,0,0,0,1,2,0,40,-105,1600,1,25,1,0\n"
                              "0.25,0,0.30,0.5,0,1,2,0,40,-105,1600,1,25,0,0\n"  // 0.05 m
                              "0.50,0,0.50,1.0,0,1,2,0,40,-105,1600,1,25,0,0\n"  // none
                              "0.75,0,0.75,1.5,0,1,2,0,40,-105,1600,1,25,0,0\n"  // none
                              "1.00,0,1.00,2.0,0,1,0,0,40,-105,1600,1,25,1,0\n"
                              "1.25,0,1.00,2.0,0,1,0,0,40,-105,1600,1,25,0,0\n";  // 0.25 m
    sim::HeldBackScore s;
    std::string error;
    ASSERT_TRUE(sim::score_fixes_alone(truth, &s, &error)) << error;
    EXPECT_EQ(s.epochs, 4);
    EXPECT_EQ(s.unscored, 1);
    EXPECT_NEAR(s.largest, 0.25, 1e-9);
    EXPECT_NEAR(s.rms, std::sqrt((0.05 * 0.05 + 0.25 * 0.25) / 4), 1e-9);
}
