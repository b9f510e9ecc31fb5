// The filter's start: from a GPS fix without a word, or through the operator
// dialogue on standard input.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "support/console.h"
#include "support/filter_globals.h"
#include "support/scripted_backend.h"

namespace {

using FilterInitialise = testing_support::FilterTest;

const char* const kQ1 = "\nNo GPS fix available do you want to continue with INS only y/n";
const char* const kQ2 = "\nDo you want to enter initial position in latitude and longitude y/n";
const char* const kQ3 = "\nDo you want to enter the initial position as coordinates y/n";
const char* const kInvalid = "\nInvalid option! Reenter";
// Before them, the form of the numbers.
const std::string kLatLon =
    std::string(
        "\n(latitude and longitude in decimal degrees, north and east positive, as 1.29 "
        "and 103.85; altitude in metres)") +
    "\nEnter latitude : " + "\nEnter longitude : " + "\nEnter altitude";
const std::string kXyz =
    std::string("\nEnter X position") + "\nEnter Y position" + "\nEnter Z position";

// Returned as a vector so that one comparison covers the number of rows as well as the values.
std::vector<double> column(const Matrix& m) {
    std::vector<double> values;
    for (int r = 0; r < m.rows; ++r) values.push_back(m.element[r][0]);
    return values;
}

// Compares exactly, without a tolerance: a start has to set 2.0 and 0.0, not arrive near them by
// arithmetic.
bool is_twice_identity(const Matrix& m) {
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            if (m.element[r][c] != (r == c ? 2.0 : 0.0)) return false;
    return true;
}

// All nine values differ, so a member copied from the wrong source shows up in the comparison.
void give_ins_sample() {
    ins_data.accelX = 0.01, ins_data.accelY = 0.02, ins_data.accelZ = -0.99;
    ins_data.roll = 1.5, ins_data.pitch = -2.5, ins_data.yaw = 30;
    ins_data.rollRate = 0.1, ins_data.pitchRate = 0.2, ins_data.yawRate = 0.3;
}

// A valid fix in gps_fix.
void give_fix(float latitude, const char* ns, float longitude, const char* ew, int local_seconds) {
    // The altitude is not set here; a test that checks it sets it itself.
    gps_fix.positionFix = 1;
    gps_fix.satelliteNo = 8;
    gps_fix.latitude = latitude;
    gps_fix.longitude = longitude;
    gps_fix.localSeconds = local_seconds;
    // strcpy also writes the terminating zero, so a one-letter direction takes two bytes of the
    // member.
    std::strcpy(gps_fix.latDirection, ns);
    std::strcpy(gps_fix.lonDirection, ew);
}

// One run of the dialogue: the keys fed in and everything that must hold afterwards. The values
// that the operator does not type are those the test stores beforehand, so a row shows which
// members were kept.
struct DialogueCase {
    const char* name;
    int fix_quality;
    std::string keys;  // what the operator types
    // Prompts and echoed keys in order: a key appears directly after the question it answers, even
    // an invalid one.
    std::string console;
    bool started;  // the common tail ran: sample copied, vectors loaded, P = 2I
    double latitude, longitude, altitude;
    double x, y, z;      // the record's coordinates afterwards
    // Shows where reading stopped. For "nY" the 'n' ends the dialogue and 'Y' stays, so 1; after
    // "10\n20\n30\n" the last newline stays, also 1.
    std::size_t unread;  // bytes of input left
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DialogueCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture is already a GoogleTest fixture, so only WithParamInterface is added; TestWithParam
// would bring in a second Test base class.
class Dialogue : public testing_support::FilterTest,
                 public ::testing::WithParamInterface<DialogueCase> {};

// Before each dialogue the record holds a start of an earlier call (lat/lon
// 1.25, 103.5, 15 and coordinates 7, 8, 9), so kept values are visible.
TEST_P(Dialogue, AnswersDecideWhatIsReadAndWhetherTheFilterStarts) {
    const DialogueCase& c = GetParam();
    testing_support::ScriptedBackend clock;
    clock.fixed_clock = true;
    clock.now.wHour = 4;  // local 12:00:00
    gps_fix.positionFix = c.fix_quality;
    give_ins_sample();
    InitialPosition& p = initial_position;
    p.latitude = 1.25, p.longitude = 103.5, p.altitude = 15;
    p.posX = 7, p.posY = 8, p.posZ = 9;

    testing_support::ConsoleInput input(c.keys);
    testing_support::ConsoleCapture console;
    const bool started = initialise_filter(p);

    EXPECT_EQ(started, c.started);
    EXPECT_EQ(console.take(), c.console);
    EXPECT_EQ(input.remaining(), c.unread);
    EXPECT_EQ(p.localSeconds, 43200.0);
    EXPECT_EQ(p.gpsFixUsed, 0);
    EXPECT_EQ(p.latDirection, 'N');
    EXPECT_EQ(p.lonDirection, 'E');
    EXPECT_EQ(p.latitude, c.latitude);
    EXPECT_EQ(p.longitude, c.longitude);
    EXPECT_EQ(p.altitude, c.altitude);
    EXPECT_EQ(p.posX, c.x);
    EXPECT_EQ(p.posY, c.y);
    EXPECT_EQ(p.posZ, c.z);
    if (c.started) {
        EXPECT_EQ(p.roll, 1.5);
        EXPECT_EQ(p.yawRate, 0.3);
        EXPECT_EQ(p.accelZ, -0.99);
        EXPECT_EQ(column(measurement), (std::vector<double>{c.x, c.y, c.z}));
        EXPECT_EQ(column(nav_vector), (std::vector<double>{c.x, 0, c.y, 0, c.z, 0}));
        EXPECT_EQ(nav_state_prev.posX, c.x);
        EXPECT_EQ(nav_state_prev.posZ, c.z);
        EXPECT_TRUE(is_twice_identity(covariance_prev));
    } else {
        EXPECT_EQ(p.roll, 0.0);
        EXPECT_EQ(p.accelZ, 0.0);
        EXPECT_EQ(column(measurement), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(nav_state_prev.posX, 0.0);
        EXPECT_EQ(covariance_prev.element[0][0], 0.0);
    }
}

// std::string copies of the prompts, because the table joins them to literals with +, which two
// character pointers do not allow.
const std::string q1 = kQ1, q2 = kQ2, q3 = kQ3;

INSTANTIATE_TEST_SUITE_P(
    KeySequences, Dialogue,
    ::testing::Values(
        DialogueCase{"NoAtFirstQuestion", 0, "nY", q1 + "n", false, 1.25, 103.5, 15, 7, 8, 9, 1},
        DialogueCase{"DeadReckoningQualityAsksToo", 6, "N", q1 + "N", false, 1.25, 103.5, 15, 7, 8,
                     9, 0},
        DialogueCase{"NoNumbersKeepsTheCoordinates", 0, "ynn", q1 + "y" + q2 + "n" + q3 + "n", true,
                     1.25, 103.5, 15, 7, 8, 9, 0},
        DialogueCase{"CoordinatesTyped", 0, "YNY10\n20\n30\n",
                     q1 + "Y" + q2 + "N" + q3 + "Y" + kXyz, true, 1.25, 103.5, 15, 10, 20, 30, 1},
        DialogueCase{"LatitudeLongitudeTyped", 0, "yY 1.3521\n103.8198\n-12.5\n",
                     q1 + "y" + q2 + "Y" + kLatLon, true, 1.3521, 103.8198, -12.5, 7, 8, 9, 1},
        DialogueCase{"InvalidKeyAsksTheSameQuestionAgain", 0, "yxnn",
                     q1 + "y" + q2 + "x" + kInvalid + q2 + "n" + q3 + "n", true, 1.25, 103.5, 15, 7,
                     8, 9, 0},
        // Each key answered with an Enter after it, as one might type:
        // the Enter is passed over (its echo stays), a second one is not.
        DialogueCase{"EnterAfterAKeyIsPassedOver", 0, "y\nn\n\nn",
                     q1 + "y" + q2 + "\n" + "n" + q3 + "\n" + "\n" + kInvalid + q3 + "n", true,
                     1.25, 103.5, 15, 7, 8, 9, 0},
        DialogueCase{"EndOfInputAtFirstQuestionStops", 0, "", q1, false, 1.25, 103.5, 15, 7, 8, 9,
                     0},
        DialogueCase{"EndOfInputAtLaterQuestionStops", 0, "yn", q1 + "y" + q2 + "n" + q3, false,
                     1.25, 103.5, 15, 7, 8, 9, 0},
        // An unreadable number keeps its member; the rest of its line is
        // dropped, so the next number is read from the next line.
        DialogueCase{"UnreadableNumberKeepsItsMember", 0, "yny x10 y\n20\n30\n",
                     q1 + "y" + q2 + "n" + q3 + "y" + kXyz, true, 1.25, 103.5, 15, 7, 20, 30, 1},
        // Not a number: a word, "nan", a number run into text, one too large
        // for a double.
        DialogueCase{"NoNumberInTheWordKeepsItsMember", 0, "yny nan\n12abc 5\n-3e2\n",
                     q1 + "y" + q2 + "n" + q3 + "y" + kXyz, true, 1.25, 103.5, 15, 7, 8, -300, 1},
        DialogueCase{"NumberTooLargeKeepsItsMember", 0, "yY1e999 2\n+1.5e1\n",
                     q1 + "y" + q2 + "Y" + kLatLon, true, 1.25, 15, 15, 7, 8, 9, 0},
        DialogueCase{"EndOfInputWhileTypingNumbers", 0, "yny-4.5\n",
                     q1 + "y" + q2 + "n" + q3 + "y" + kXyz, true, 1.25, 103.5, 15, -4.5, 8, 9, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClockCase {
    const char* name;
    platform::SystemTime utc;
    // UTC plus eight hours, in whole seconds; the 999 ms are dropped. 16:30:15 gives hour 24, kept
    // as 24: 86400 + 1800 + 15 = 88215. 17:00 gives hour 25, which becomes 1: 3600.
    double local_seconds;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalSeconds : public testing_support::FilterTest,
                     public ::testing::WithParamInterface<ClockCase> {};

TEST_P(LocalSeconds, OperatorBranchStampsTheLocalTimeOfDay) {
    testing_support::ScriptedBackend clock;
    clock.fixed_clock = true;
    clock.now = GetParam().utc;
    // A single 'n' declines the first question, the shortest way through the operator branch; the
    // time is stamped all the same.
    testing_support::ConsoleInput input("n");
    testing_support::ConsoleCapture console;

    initial_position.filter_initialise();

    EXPECT_EQ(initial_position.localSeconds, GetParam().local_seconds);
}

// wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
INSTANTIATE_TEST_SUITE_P(
    Utc, LocalSeconds,
    ::testing::Values(ClockCase{"At1630Hour24", {2024, 5, 3, 17, 16, 30, 15, 999}, 88215},
                      ClockCase{"At1700", {2024, 5, 3, 17, 17, 0, 0, 0}, 3600},
                      ClockCase{"AtMidnight", {2024, 5, 3, 17, 0, 0, 0, 0}, 28800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterInitialise, ValidFixStartsSilentlyFromTheFix) {
    testing_support::ScriptedBackend clock;
    clock.fixed_clock = true;
    // 12:35:19 UTC is 20:35:19 local, that is 72000 + 2100 + 19 = 74119 seconds, the same time of
    // day as the fix below.
    clock.now = {2024, 5, 3, 17, 12, 35, 19, 250};
    give_fix(48.117302f, "S", 11.516666f, "W", 74119);
    gps_fix.altitude = 545.4f;
    give_ins_sample();
    // The 'y' is bait: it must still be unread at the end, which proves that no question took a
    // key.
    testing_support::ConsoleInput input("y");
    testing_support::ConsoleCapture console;

    initial_position.filter_initialise();

    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(input.remaining(), 1u);
    const InitialPosition& p = initial_position;
    EXPECT_EQ(p.gpsFixUsed, 1);
    // The expected value is the float widened to double; the plain double literal 48.117302
    // differs from it in the low bits and would fail.
    EXPECT_EQ(p.latitude, static_cast<double>(48.117302f));
    EXPECT_EQ(p.longitude, static_cast<double>(11.516666f));
    EXPECT_EQ(p.altitude, static_cast<double>(545.4f));
    EXPECT_EQ(p.localSeconds, 74119.0);
    EXPECT_EQ(p.latDirection, 'S');
    EXPECT_EQ(p.lonDirection, 'W');
    EXPECT_EQ(p.pitch, -2.5);
    // A start from a fix sets the covariance but leaves both vectors at zero, unlike the
    // operator's start, which loads the coordinates.
    EXPECT_EQ(column(nav_vector), (std::vector<double>(6, 0.0)));
    EXPECT_EQ(column(measurement), (std::vector<double>(3, 0.0)));
    EXPECT_TRUE(is_twice_identity(covariance_prev));
    // The first cycle measures its step from this moment and this fix.
    EXPECT_EQ(0, std::memcmp(&step_end_time, &clock.now, sizeof clock.now));
    // Compares all bytes, so the previous fix must be a copy of the whole record, not of selected
    // members.
    EXPECT_EQ(0, std::memcmp(&gps_fix_prev, &gps_fix, sizeof gps_fix));
}

// The first cycle after a start from a fix: one second and 0.001 degree
// north of the start fix, not a day and 48 degrees from the empty record.
TEST_F(FilterInitialise, FirstCycleRunsFromTheStartFix) {
    give_fix(48.0f, "N", 11.5f, "E", 74119);
    initial_position.filter_initialise();
    gps_fix.localSeconds = 74120;
    // Floats near 48 are 2^-18 degree apart, so this is really about 0.00099945 degree north. That
    // shortens the step by some 0.06 m, which the 0.2 m tolerance below absorbs.
    gps_fix.latitude = 48.001f;

    filter_step();

    EXPECT_EQ(time_step, 1.0);
    EXPECT_NEAR(nav_state.posX, 111.3, 0.2);
    // Exactly zero, since the longitude is the same in both fixes.
    EXPECT_EQ(nav_state.posY, 0.0);
}

// Cycles leave correlations in the covariance; starting again resets it to
// exactly 2I instead of doubling them.
TEST_F(FilterInitialise, SecondStartSetsTheCovarianceToTwiceTheIdentity) {
    // Stands in for the state after some cycles: each off-diagonal element is non-zero, as r + c
    // is at least 1 there, so adding to or scaling the old matrix cannot pass.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) covariance_prev.element[r][c] = r == c ? 0.75 : 0.125 * (r + c);
    // With a valid fix the start asks nothing, so this test needs no scripted input.
    gps_fix.positionFix = 1;
    gps_fix.satelliteNo = 8;

    initial_position.filter_initialise();

    EXPECT_TRUE(is_twice_identity(covariance_prev));
}

}  // namespace
