// The accuracy bench's figures on a hand-made truth and trajectory: a car
// going north at 10 m/s across UTC midnight, its heading crossing 360/0,
// with a 5 s outage whose errors, end and way back in are known.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_figures.h"

namespace {

using sim::Csv;
using sim::Outage;
using sim::RunFigures;

constexpr double kMetresPerDegree = 6378140.0 * 3.14159265358979323846 / 180.0;
constexpr double kStartUtc = 86395.0;  // 5 s before midnight

// The estimate's north error at each second: 1 m but in the outage (8-13 s)
// and the seconds after it.
const std::vector<double> kErrors = {1, 1, 1, 1,   1,   1, 1, 1, 2, 4, 6,
                                     8, 5, 4, 3.5, 2.5, 1, 1, 1, 1, 1};

double time_of_day(double t) {
    return std::fmod(kStartUtc + t, 86400.0);
}
double truth_heading(int t) {
    return t < 10 ? 359.0 : 1.0;
}

// truth.csv of 21 s; with `pc_ahead`, a pc_utc column that far ahead of
// GPS time.
Csv truth(double pc_ahead) {
    std::ostringstream s;
    s << "t,utc,latitude,longitude,vel_north,vel_east,yaw" << (pc_ahead ? ",pc_utc\n" : "\n");
    s.precision(12);
    for (int t = 0; t <= 20; ++t) {
        s << t << "," << time_of_day(t) << "," << 10.0 * t / kMetresPerDegree << ",0,10,0,"
          << truth_heading(t);
        if (pc_ahead) s << "," << time_of_day(t + pc_ahead);
        s << "\n";
    }
    std::istringstream in(s.str());
    return sim::read_csv(in);
}

// trajectory.csv in GPS time with the PC's clock `pc_ahead` beside it: the estimate kErrors north
// of the truth (2 sigma 4 m), the heading 2 deg to the right of it (1 sigma 1.5 deg before 10 s,
// 0.5 after), and fixes 2 m north of the truth every second but in the outage.
Csv trajectory(double pc_ahead) {
    std::ostringstream s;
    s << "cycle,utc_seconds,fix,gps_utc_seconds,latitude,longitude,est_x,est_y,var_x,var_y,"
         "heading,sd_heading,pc_utc\n";
    s.precision(12);
    for (int t = 0; t <= 20; ++t) {
        const bool fix = t < 8 || t >= 13;
        s << t << "," << time_of_day(t) << ",";
        if (fix) {
            s << "1," << time_of_day(t) << "," << (10.0 * t + 2.0) / kMetresPerDegree << ",0,";
        } else {
            s << "0,,,,";
        }
        s << 10.0 * t + kErrors[t] << ",0,4,4," << std::fmod(truth_heading(t) + 2.0, 360.0) << ","
          << (t < 10 ? 1.5 : 0.5) << "," << time_of_day(t + pc_ahead) << "\n";
    }
    std::istringstream in(s.str());
    return sim::read_csv(in);
}

class AccuracyFigures : public ::testing::TestWithParam<double> {};

TEST_P(AccuracyFigures, OfAHandMadeRun) {
    const double pc_ahead = GetParam();
    const RunFigures f =
        sim::run_figures(truth(pc_ahead), trajectory(pc_ahead), 0.0, 0.0, {Outage{8, 5}});
    ASSERT_EQ(f.gps.size(), 16u);
    EXPECT_NEAR(sim::rms(f.gps), 2.0, 1e-6);
    ASSERT_EQ(f.estimate.size(), kErrors.size());
    double squares = 0;
    for (double e : kErrors) squares += e * e;
    EXPECT_NEAR(sim::rms(f.estimate), std::sqrt(squares / 21), 1e-6);
    EXPECT_NEAR(sim::percentile95(f.estimate), 6.0, 1e-6);  // the 20th of 21
    EXPECT_NEAR(sim::largest(f.estimate), 8.0, 1e-6);
    // North within 2 sigma but at 6, 8 and 5 m; east always.
    EXPECT_EQ(f.axes, 42);
    EXPECT_EQ(f.axes_within, 39);

    ASSERT_EQ(f.outages.size(), 1u);
    EXPECT_NEAR(f.outages[0].largest, 8.0, 1e-6);
    EXPECT_NEAR(f.outages[0].end, 5.0, 1e-6);  // the row before the fix at 13 s
    EXPECT_NEAR(f.outages[0].distance, 50.0, 1e-6);
    // Within 1.5 x 2 m from 15 s.
    EXPECT_NEAR(f.outages[0].back_in, 2.0, 1e-6);

    // 2 deg off throughout, across 360/0; within 2 sigma only while 1 sigma
    // was 1.5 deg.
    ASSERT_TRUE(f.has_heading);
    ASSERT_EQ(f.heading.size(), 21u);
    EXPECT_NEAR(sim::rms(f.heading), 2.0, 1e-6);
    EXPECT_NEAR(sim::largest(f.heading), 2.0, 1e-6);
    EXPECT_EQ(f.headings, 21);
    EXPECT_EQ(f.headings_within, 10);
    EXPECT_NEAR(f.outages[0].heading_end, 2.0, 1e-6);
}

// The PC's clock on GPS time, 0.8 s behind it and 5 s ahead: the same
// figures, each row scored at its GPS time.
INSTANTIATE_TEST_SUITE_P(PcClock, AccuracyFigures, ::testing::Values(0.0, -0.8, 5.0));

// An estimate that never comes back within 1.5 x the fixes' RMS, and an
// outage that ends past the truth: no way back in, and no such outage.
TEST(AccuracyFiguresOutages, NeverBackAndPastTheTruth) {
    Csv track = trajectory(0);
    for (auto& row : track.rows) row[track.column["est_x"]] += 10;
    const RunFigures f = sim::run_figures(truth(0), track, 0.0, 0.0, {{8, 5}, {18, 10}});
    ASSERT_EQ(f.outages.size(), 1u);
    EXPECT_LT(f.outages[0].back_in, 0);
    EXPECT_NE(sim::table_line("x", {f}).find("never"), std::string::npos);
}

TEST(AccuracyFiguresTable, PoolsRunsAndMarksWhatIsMissing) {
    const RunFigures a = sim::run_figures(truth(0), trajectory(0), 0.0, 0.0, {{8, 5}});
    const std::string line = sim::table_line("turn", {a, a});
    // The outage's largest 8 m is 16 % of the 50 m driven, its end 5 m 10 %.
    for (const char* figure : {" 8.0", " 16.0", " 5.0", " 10.0", " 2.0"}) {
        EXPECT_NE(line.find(figure), std::string::npos) << figure << "\n" << line;
    }
    const std::string failed = sim::table_line("failed", {});
    EXPECT_EQ(failed.find_first_of("0123456789"), std::string::npos) << failed;
    EXPECT_EQ(sim::median({3, 1, 2, 10}), 2.5);

    // A diverging run keeps the columns apart.
    RunFigures diverging;
    diverging.estimate = {5178370.0};
    std::istringstream cells(sim::table_line("diverging", {diverging}));
    int count = 0;
    for (std::string cell; cells >> cell;) ++count;
    EXPECT_EQ(count, 20);
}

}  // namespace
