// The filter's globals as the program finds them at start-up. No case here
// resets or writes them, so each sees the state construction left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "filter/filter.h"
#include "support/console.h"
#include "support/filter_globals.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::kFilterMatrices;

// Walks the record through a pointer to accelX, so it relies on accelX being the first of sixteen
// doubles laid end to end. A mismatch names the record and the member's index from 0 to 15.
void expect_all_zero(const NavState& s, const char* name) {
    const double* member = &s.accelX;
    for (int n = 0; n < 16; ++n) EXPECT_EQ(member[n], 0.0) << name << " member " << n;
}

TEST(FilterStartup, MatricesHaveTheirCountsAndHoldZeros) {
    for (const auto& m : kFilterMatrices) {
        EXPECT_EQ(m.matrix->rows, m.rows) << m.name;
        EXPECT_EQ(m.matrix->cols, m.cols) << m.name;
        // Goes over the whole element storage, not just rows by cols, so a stray value beyond the
        // counts of a 3 by 1 matrix fails too.
        for (const auto& row : m.matrix->element)
            for (double e : row) EXPECT_EQ(e, 0.0) << m.name;
    }
}

TEST(FilterStartup, RecordsClocksAndTimeStepStartAtZero) {
    // Guards the walk in expect_all_zero: a member added or removed breaks the build instead of
    // leaving the loop short or running past the record.
    static_assert(sizeof(NavState) == 16 * sizeof(double), "NavState is sixteen doubles");
    expect_all_zero(nav_state, "nav_state");
    expect_all_zero(nav_state_prev, "nav_state_prev");

    const InitialPosition& p = initial_position;
    EXPECT_EQ(p.latDirection, 'N');
    EXPECT_EQ(p.lonDirection, 'E');
    EXPECT_EQ(p.gpsFixUsed, 0);
    for (double v :
         {p.latitude, p.longitude, p.altitude, p.localSeconds, p.posX, p.posY, p.posZ, p.accelX,
          p.accelY, p.accelZ, p.roll, p.pitch, p.yaw, p.rollRate, p.pitchRate, p.yawRate})
        EXPECT_EQ(v, 0.0);

    EXPECT_EQ(time_step, 0.0);
    const platform::SystemTime zero{};
    EXPECT_EQ(0, std::memcmp(&step_end_time, &zero, sizeof zero));
    EXPECT_EQ(0, std::memcmp(&step_start_time, &zero, sizeof zero));
}

TEST(FilterStartup, PrintedMatricesAreNineZeroLinesWithTheirCounts) {
    testing_support::ScratchDir dir;
    testing_support::ConsoleCapture console;
    print_filter_matrices();

    // Listed in the order of printing, since both outputs are compared as whole strings.
    const std::pair<int, int> counts[] = {{6, 1}, {3, 1}, {6, 1}, {6, 1}, {6, 6},
                                          {6, 6}, {6, 3}, {3, 3}, {3, 1}};
    std::string file;
    std::string screen;
    for (const auto& [rows, cols] : counts) {
        std::string zeros;
        for (int n = 0; n < rows * cols; ++n) zeros += "0.000000 ";
        // The file line leads with the counts and the screen line leaves them out: a 3 by 1 matrix
        // gives "3 1 " and three zeros in the file. The space after the last zero belongs to the
        // format.
        file += std::to_string(rows) + " " + std::to_string(cols) + " " + zeros + "\n";
        screen += zeros + "\n";
    }
    EXPECT_EQ(dir.read("kalman_gps_data.txt"), file);
    EXPECT_EQ(console.take(), screen);
}

}  // namespace
