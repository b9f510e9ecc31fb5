// The state record's operations, the save into the previous objects and the
// matrix output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "platform/platform.h"
#include "support/console.h"
#include "support/filter_globals.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::kFilterMatrices;
using FilterState = testing_support::FilterTest;

// Compares raw memory, so it is stricter than ==: 0.0 and -0.0 differ, and padding counts. Given
// an array, T is the array type and sizeof covers it whole.
template <typename T>
bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Reads column 0 for the matrix's row count; further columns are ignored, so it suits the 6 by 1
// and 3 by 1 vectors.
std::vector<double> column(const Matrix& m) {
    std::vector<double> values;
    for (int r = 0; r < m.rows; ++r) values.push_back(m.element[r][0]);
    return values;
}

TEST_F(FilterState, LoadStateVectorsFillsStateAndMeasurementOrder) {
    NavState s;
    s.posX = 1, s.posY = 2, s.posZ = 3;
    s.velX = 4, s.velY = 5, s.velZ = 6;
    s.accelX = 7, s.timeStep = 8;
    const NavState before = s;

    s.load_state_vectors();

    // Position and velocity alternate axis by axis, so x gives 1, 4, then y gives 2, 5. The
    // measurement takes the three positions alone.
    EXPECT_EQ(column(nav_vector), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(column(measurement), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(same_bytes(s, before));
    for (const auto& m : kFilterMatrices) {
        // The two loaded vectors are skipped; the others must still equal a newly constructed
        // matrix of their counts, which catches a write to the wrong global.
        if (m.matrix == &nav_vector || m.matrix == &measurement) continue;
        EXPECT_TRUE(same_bytes(*m.matrix, Matrix(m.rows, m.cols))) << m.name;
    }
}

TEST_F(FilterState, SetTimeStepChangesOnlyTheTimeStep) {
    NavState s;
    double* member = &s.accelX;
    // Values 1 to 16 are distinct and non-zero, so a member that is overwritten, cleared or
    // swapped shows up in the byte comparison.
    for (int n = 0; n < 16; ++n) member[n] = n + 1;
    NavState expected = s;
    expected.timeStep = 0.5;

    // The call returns the record itself, not a copy, which the address comparison checks.
    EXPECT_EQ(&s.set_time_step(0.5), &s);
    EXPECT_TRUE(same_bytes(s, expected));
}

// Every working matrix, record and clock holds values of its own; the save
// makes each copy equal its source and leaves the sources as they were.
TEST_F(FilterState, SaveCopiesEveryRecordAndMatrixAndRepeatsIdempotently) {
    // The first twelve table entries are the working matrices, and entry n + 12 is the previous
    // copy of entry n. The loops below depend on that order.
    for (std::size_t n = 0; n < 12; ++n) {
        Matrix& m = *kFilterMatrices[n].matrix;
        // With at most six rows and columns no value repeats: matrix 2 holds 200 + 6 + 3 + 0.5 =
        // 209.5 at [1][3], and the largest offset, 35.5, stays below the next matrix's hundred. A
        // copy taken from the wrong matrix or cell is therefore noticed.
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c) m.element[r][c] = 100.0 * n + 6 * r + c + 0.5;
    }
    gps_fix.localSeconds = 74119;
    gps_fix.latitude = 48.117302f;
    std::strcpy(gps_fix.latDirection, "S");
    ins_data.accelX = 0.25;
    ins_data.word9 = -1;
    nav_state.posY = 12.5;
    nav_state.timeStep = 1.0;
    std::vector<Matrix> sources;
    // Snapshots are taken before the save, so that a save that altered a source could not pass by
    // matching its own copy.
    for (std::size_t n = 0; n < 12; ++n) sources.push_back(*kFilterMatrices[n].matrix);
    const GpsFix fix = gps_fix;
    const InsData sample = ins_data;
    const NavState state = nav_state;

    // The second pass saves over copies that already equal their sources and must change nothing.
    for (int save = 1; save <= 2; ++save) {
        save_filter_state();
        for (std::size_t n = 0; n < 12; ++n) {
            EXPECT_TRUE(same_bytes(*kFilterMatrices[n].matrix, sources[n]))
                << kFilterMatrices[n].name << " after save " << save;
            // Only the elements are compared here, while the source above is compared as a whole
            // object, counts included.
            EXPECT_TRUE(same_bytes(kFilterMatrices[n + 12].matrix->element, sources[n].element))
                << kFilterMatrices[n + 12].name << " after save " << save;
        }
        EXPECT_TRUE(same_bytes(gps_fix_prev, fix));
        EXPECT_TRUE(same_bytes(ins_data_prev, sample));
        EXPECT_TRUE(same_bytes(nav_state_prev, state));
        EXPECT_TRUE(same_bytes(gps_fix, fix));
        EXPECT_TRUE(same_bytes(ins_data, sample));
        EXPECT_TRUE(same_bytes(nav_state, state));
    }
}

// One matrix with its expected text. The tests index values up to rows * cols - 1, so it needs at
// least that many entries; file_line starts with the counts, console_line does not.
struct WriteCase {
    const char* name;
    int rows;
    int cols;
    std::vector<double> values;  // row by row
    const char* file_line;
    const char* console_line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteMatrix : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteMatrix, AppendsOneLineAndShowsTheElements) {
    const WriteCase& c = GetParam();
    Matrix m(c.rows, c.cols);
    // Row is n / cols and column n % cols: in the 2 by 2 case n = 2 lands at [1][0] and takes the
    // value 3.
    for (int n = 0; n < c.rows * c.cols; ++n) m.element[n / c.cols][n % c.cols] = c.values[n];
    testing_support::ScratchDir dir;
    // Text already in the log shows that writing appends; truncating on open would lose this line,
    // or the first of the two written below.
    dir.write("kalman_gps_data.txt", "earlier line\n");
    testing_support::ConsoleCapture console;

    m.write_matrix();
    m.write_matrix();

    EXPECT_EQ(dir.read("kalman_gps_data.txt"),
              std::string("earlier line\n") + c.file_line + c.file_line);
    EXPECT_EQ(console.take(), std::string(c.console_line) + c.console_line);
}

// The quiet navigator and the replay drop the console: the file line is the
// same, and nothing is formatted for the console.
TEST_P(WriteMatrix, WithTheConsoleDroppedWritesTheFileLineAlone) {
    const WriteCase& c = GetParam();
    Matrix m(c.rows, c.cols);
    for (int n = 0; n < c.rows * c.cols; ++n) m.element[n / c.cols][n % c.cols] = c.values[n];
    testing_support::ScratchDir dir;
    testing_support::ConsoleCapture console;
    platform::set_console_dropped(true);

    m.write_matrix();

    // Switched back before the checks, so that later tests in the same process do not start with
    // the console dropped.
    platform::set_console_dropped(false);
    EXPECT_EQ(dir.read("kalman_gps_data.txt"), c.file_line);
    EXPECT_EQ(console.take(), "");
}

// The last case pins the six-decimal format: -1e-7 rounds to zero but keeps its sign, giving
// -0.000000. The lambda turns the name into the test's suffix, so names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Lines, WriteMatrix,
                         ::testing::Values(WriteCase{"Column",
                                                     3,
                                                     1,
                                                     {1, 2, 3},
                                                     "3 1 1.000000 2.000000 3.000000 \n",
                                                     "1.000000 2.000000 3.000000 \n"},
                                           WriteCase{"RowByRowWithSign",
                                                     2,
                                                     2,
                                                     {1, -0.5, 3, 4},
                                                     "2 2 1.000000 -0.500000 3.000000 4.000000 \n",
                                                     "1.000000 -0.500000 3.000000 4.000000 \n"},
                                           WriteCase{"LogicalBlockOnly",
                                                     1,
                                                     2,
                                                     {123456.75, -1e-7},
                                                     "1 2 123456.750000 -0.000000 \n",
                                                     "123456.750000 -0.000000 \n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteMatrixLog, UnopenableLogStillShowsTheLineAndSaysSoOnce) {
    testing_support::ScratchDir dir;
    // A directory under the log's name makes opening it for writing fail. ASSERT stops here if it
    // cannot be made, since the log would then open normally.
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() + "/kalman_gps_data.txt"));
    Matrix m(3, 1);
    m.element[0][0] = 1.5;
    testing_support::ConsoleCapture console;

    m.write_matrix();

    // The elements come first and the notice after them; comparing the whole output also rules out
    // a second notice.
    EXPECT_EQ(console.take(),
              "1.500000 0.000000 0.000000 \n"
              "kalman_gps_data.txt cannot be opened: this matrix is not logged\n");
}

}  // namespace
