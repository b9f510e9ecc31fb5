// One filter cycle: the time step, the dead reckoning and the model matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "accl/accl.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "support/filter_globals.h"
#include "support/scripted_backend.h"

namespace {

using FilterStep = testing_support::FilterTest;

struct TimeStepCase {
    const char* name;
    int fix_quality;
    int prev_local_seconds, local_seconds;  // gps_fix_prev, gps_fix
    platform::SystemTime previous_clock;    // step_end_time left by the last cycle
    platform::SystemTime clock;             // the UTC clock at this cycle
    double expected;
};

void PrintTo(const TimeStepCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeStep : public testing_support::FilterTest,
                 public ::testing::WithParamInterface<TimeStepCase> {};

TEST_P(TimeStep, FromTheFixesOrFromTheClockReadings) {
    const TimeStepCase& c = GetParam();
    testing_support::ScriptedBackend backend;
    backend.fixed_clock = true;
    backend.now = c.clock;
    gps_fix.positionFix = c.fix_quality;
    gps_fix_prev.positionFix = c.fix_quality;
    gps_fix_prev.localSeconds = c.prev_local_seconds;
    gps_fix.localSeconds = c.local_seconds;
    step_end_time = c.previous_clock;

    filter_step();

    EXPECT_EQ(time_step, c.expected);
    EXPECT_EQ(nav_state.timeStep, c.expected);
    EXPECT_EQ(0, std::memcmp(&step_start_time, &c.previous_clock, sizeof c.clock));
    EXPECT_EQ(0, std::memcmp(&step_end_time, &c.clock, sizeof c.clock));
}

// wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
constexpr platform::SystemTime kStartUp{};
constexpr platform::SystemTime kNoon{2024, 5, 5, 12, 4, 0, 0, 100};
constexpr platform::SystemTime kNoonLater{2024, 5, 5, 12, 4, 0, 1, 600};

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeStep,
    ::testing::Values(
        TimeStepCase{"FixOneSecond", 1, 45000, 45001, kStartUp, kNoon, 1.0},
        TimeStepCase{"FixAcrossLocalMidnight", 1, 86399, 0, kStartUp, kNoon, 1.0},
        TimeStepCase{"NoFixClocksAtStartUp", 0, 45000, 45001, kStartUp, kStartUp, 0.0},
        TimeStepCase{
            "NoFixCountsMilliseconds", 0, 0, 0, kNoon, {2024, 5, 5, 12, 4, 0, 0, 350}, 0.25},
        // 16:59:59 UTC is local 24:59:59, 17:00:00 UTC local 01:00:00.
        TimeStepCase{"NoFixAcrossLocalMidnight",
                     0,
                     0,
                     0,
                     {2024, 5, 5, 12, 16, 59, 59, 500},
                     {2024, 5, 5, 12, 17, 0, 0, 250},
                     0.75},
        // The clock's turning points: noon, 16:00 UTC (local 24:00:00, the
        // clock rule's hour 24) and the UTC day's end.
        TimeStepCase{"NoFixAcrossNoon",
                     0,
                     0,
                     0,
                     {2024, 5, 5, 12, 11, 59, 59, 500},
                     {2024, 5, 5, 12, 12, 0, 0, 250},
                     0.75},
        TimeStepCase{"NoFixIntoLocalHourTwentyFour",
                     0,
                     0,
                     0,
                     {2024, 5, 5, 12, 15, 59, 59, 500},
                     {2024, 5, 5, 12, 16, 0, 0, 250},
                     0.75},
        TimeStepCase{"NoFixAcrossUtcMidnight",
                     0,
                     0,
                     0,
                     {2024, 5, 5, 12, 23, 59, 59, 500},
                     {2024, 5, 6, 1, 0, 0, 0, 250},
                     0.75},
        TimeStepCase{"DeadReckoningQualityUsesTheClock", 6, 45000, 45010, kNoon, kNoonLater, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

struct Axes {
    double x, y, z;
};

// One GPS fix: magnitudes with their hemisphere letters, and the altitude.
struct FixPosition {
    float latitude;
    const char* ns;
    float longitude;
    const char* ew;
    float altitude;
};

struct PropagationCase {
    const char* name;
    int fix_quality;
    FixPosition prev, now;  // gps_fix_prev, gps_fix
    Axes velocity;          // expected
    Axes position;          // expected
};

void PrintTo(const PropagationCase& c, std::ostream* os) {
    *os << c.name;
}

class Propagation : public testing_support::FilterTest,
                    public ::testing::WithParamInterface<PropagationCase> {};

void set_fix(GpsFix& fix, const FixPosition& at) {
    fix.latitude = at.latitude;
    fix.longitude = at.longitude;
    fix.altitude = at.altitude;
    std::strcpy(fix.latDirection, at.ns);
    std::strcpy(fix.lonDirection, at.ew);
}

// Previous state: velocities 1, -2, 0.5 m/s, positions 100, 200, 300 m;
// accelerations 2, 0.5, -0.25 g over 0.5 s.
TEST_P(Propagation, IntegratesTheAccelerationAndTakesTheDisplacement) {
    const PropagationCase& c = GetParam();
    nav_state_prev.velX = 1, nav_state_prev.velY = -2, nav_state_prev.velZ = 0.5;
    nav_state_prev.posX = 100, nav_state_prev.posY = 200, nav_state_prev.posZ = 300;
    ins_data.accelX = 2, ins_data.accelY = 0.5, ins_data.accelZ = -0.25;
    time_step = 0.5;
    gps_fix.positionFix = c.fix_quality;
    gps_fix_prev.positionFix = c.fix_quality;
    set_fix(gps_fix_prev, c.prev);
    set_fix(gps_fix, c.now);

    propagate_nav_state();

    const NavState& s = nav_state;
    EXPECT_EQ(s.timeStep, 0.5);
    EXPECT_EQ(s.accelX, 2.0);  // kept in g
    EXPECT_EQ(s.accelZ, -0.25);
    EXPECT_DOUBLE_EQ(s.velX, c.velocity.x);
    EXPECT_DOUBLE_EQ(s.velY, c.velocity.y);
    EXPECT_DOUBLE_EQ(s.velZ, c.velocity.z);
    EXPECT_NEAR(s.posX, c.position.x, 1e-6);
    EXPECT_NEAR(s.posY, c.position.y, 1e-6);
    EXPECT_NEAR(s.posZ, c.position.z, 1e-6);
}

// velX = 1 + 2 g 0.5 = 10.8312; velY = -2 + 0.5 g 0.5 = 0.4578;
// velZ = 0.5 - 0.25 g 0.5 = -0.7289. One degree of arc on the Earth's
// radius of 6378.14 km is 111319.543153151 m, half a degree 55659.771576575564 m.
constexpr Axes kVelocity{10.8312, 0.4578, -0.7289};
constexpr double kHalfDegree = 55659.771576575564;

// The filter started from coordinates only (no place on the Earth): the
// fixes are measured from each other.
INSTANTIATE_TEST_SUITE_P(Cases, Propagation,
                         ::testing::Values(
                             // Without a fix the position follows the new velocity.
                             PropagationCase{"NoFix",
                                             0,
                                             {1.0f, "N", 10.0f, "E", 0},
                                             {1.5f, "N", 10.25f, "E", 50},
                                             kVelocity,
                                             {105.4156, 200.2289, 299.63555}},
                             PropagationCase{"DeadReckoningQualityIsNoFix",
                                             6,
                                             {1.0f, "N", 10.0f, "E", 0},
                                             {1.5f, "N", 10.25f, "E", 50},
                                             kVelocity,
                                             {105.4156, 200.2289, 299.63555}},
                             // Half a degree north, a quarter east at a mean latitude of 1.25,
                             // 12.5 m up.
                             PropagationCase{"FixInMetres",
                                             1,
                                             {1.0f, "N", 10.0f, "E", 100},
                                             {1.5f, "N", 10.25f, "E", 112.5f},
                                             kVelocity,
                                             {100 + kHalfDegree, 200 + 27823.26302910095, 312.5}},
                             // 0.25 S to 0.25 N is half a degree north; 0.5 W to 0.25 E is
                             // three quarters east (at the equator); down 3 m.
                             PropagationCase{"FixAcrossHemispheres",
                                             1,
                                             {0.25f, "S", 0.5f, "W", 10},
                                             {0.25f, "N", 0.25f, "E", 7},
                                             kVelocity,
                                             {100 + kHalfDegree, 200 + 1.5 * kHalfDegree, 297}},
                             // Southward in the south; 179.75 E to 179.75 W is half a degree
                             // east, not 359.5 degrees west.
                             PropagationCase{"FixAcrossTheDateLine",
                                             1,
                                             {0.25f, "N", 179.75f, "E", 0},
                                             {0.75f, "S", 179.75f, "W", 0},
                                             kVelocity,
                                             {100 - 2 * kHalfDegree,
                                              200 + kHalfDegree * 0.9999904807207345, 300}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first fix after cycles without one (or after a start without a fix):
// gps_fix_prev is no fix, so its stale position and time are not measured
// from; the step is dead-reckoned over the clock's step. A start from a fix
// makes that fix gps_fix_prev, so its first cycle measures from it.
TEST_F(FilterStep, AFixAfterNoFixIsDeadReckoned) {
    testing_support::ScriptedBackend backend;
    backend.fixed_clock = true;
    backend.now = kNoonLater;
    step_end_time = kNoon;
    nav_state_prev.velX = 2;
    gps_fix_prev.positionFix = 0;
    set_fix(gps_fix_prev, {1.0f, "N", 10.0f, "E", 0});
    gps_fix_prev.localSeconds = 45000;
    gps_fix.positionFix = 1;
    set_fix(gps_fix, {1.5f, "N", 10.25f, "E", 50});
    gps_fix.localSeconds = 45030;

    filter_step();

    EXPECT_EQ(time_step, 1.5);
    EXPECT_EQ(nav_state.posX, 3.0);
    EXPECT_EQ(nav_state.posZ, 0.0);
}

// A start from a fix places the coordinates on the Earth: a later fix is the
// fix's own position from the start, whatever the dead reckoning made of the
// outage before it, and the velocity is the fix's course and speed.
TEST_F(FilterStep, AFixAfterAnOutageIsTheFixsPositionFromTheStartWithItsVelocity) {
    testing_support::ScriptedBackend backend;
    backend.fixed_clock = true;
    backend.now = kNoon;
    gps_fix.positionFix = 1;
    set_fix(gps_fix, {1.0f, "N", 10.0f, "E", 100});
    initial_position.filter_initialise();
    nav_state_prev.posX = 500, nav_state_prev.posY = -700;  // the outage's error
    nav_state_prev.velX = 3;
    gps_fix_prev.positionFix = 0;
    set_fix(gps_fix, {1.5f, "N", 10.25f, "E", 112.5f});
    gps_fix.arcDeg = 30.0f;
    std::strcpy(gps_fix.arcDegRef, "T");
    gps_fix.groundSpeed = 36.0f;  // km/h
    std::strcpy(gps_fix.groundSpeedUnit, "K");
    backend.now = kNoonLater;

    filter_step();

    EXPECT_NEAR(nav_state.posX, 55659.771576575564, 1e-6);
    EXPECT_NEAR(nav_state.posY, 27823.26302910095, 1e-6);
    EXPECT_NEAR(nav_state.posZ, 12.5, 1e-6);
    EXPECT_NEAR(nav_state.velX, 10.0 * std::sqrt(3.0) / 2.0, 1e-5);  // 10 m/s at 30 degrees
    EXPECT_NEAR(nav_state.velY, 5.0, 1e-5);
}

TEST_F(FilterStep, ConstantMatricesRestoreTheIdentityAndTheModel) {
    for (int k = 0; k < 6; k += 2) transition_matrix.element[k][k + 1] = 0.5;
    transition_matrix.element[3][3] = 7;
    transition_matrix_prev.element[5][0] = 2;

    set_constant_matrices();

    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(transition_matrix.element[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
            EXPECT_EQ(transition_matrix_prev.element[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
            if (r < 3) {
                const double h = c == 2 * r ? 1.0 : 0.0;
                EXPECT_EQ(measurement_matrix.element[r][c], h) << r << "," << c;
                EXPECT_EQ(measurement_matrix_prev.element[r][c], h) << r << "," << c;
            }
            if (c < 3) {
                const double g = r / 2 == c ? 1.0 : 0.0;
                EXPECT_EQ(noise_input.element[r][c], g) << r << "," << c;
                EXPECT_EQ(noise_input_prev.element[r][c], g) << r << "," << c;
            }
        }
    }
}

// A whole cycle without a fix, one second after the start: the new state is
// in the vectors, the step in F, and the update has run on them.
TEST_F(FilterStep, CycleLoadsTheVectorsAndRunsTheUpdate) {
    testing_support::ScriptedBackend backend;
    backend.fixed_clock = true;
    backend.now = kNoon;
    gps_fix.positionFix = 1;
    gps_fix.satelliteNo = 8;
    initial_position.posX = 10;
    initial_position.filter_initialise();
    gps_fix.positionFix = 0;
    backend.now.wSecond = 1;
    ins_data.accelY = 0.1;

    filter_step();

    EXPECT_EQ(time_step, 1.0);
    EXPECT_DOUBLE_EQ(nav_state.velY, 0.1 * kGravity);
    EXPECT_DOUBLE_EQ(nav_state.posY, 0.1 * kGravity);
    EXPECT_EQ(nav_vector.element[0][0], 10.0);
    EXPECT_EQ(nav_vector.element[3][0], nav_state.velY);
    EXPECT_EQ(measurement.element[1][0], nav_state.posY);
    for (int k = 0; k < 6; k += 2) EXPECT_EQ(transition_matrix.element[k][k + 1], 1.0);
    EXPECT_EQ(innovation.element[0][0], 10.0);  // z - H F x with x still zero
    EXPECT_NEAR(state_estimate.element[0][0], 10.0 * 4.2 / 4.3, 1e-12);
}

}  // namespace
