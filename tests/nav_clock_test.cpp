// The integrated navigator at chosen times of day, in simulated time: the
// run of gpsins-nav in this process against the simulated instruments on
// lines of a simulated clock (sim_clock.h) that starts at the chosen UTC, so
// a 20 s drive takes a fraction of its time and comes out the same on a
// loaded machine. Where the line itself is the point, the scenarios of
// nav_drive_test run the real programs on pseudo-terminals instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sim_nav.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using sim::in_child;
using sim::SimNav;
using testing_support::kEstimateRmsBound;
using testing_support::kFix;
using testing_support::kGpsRmsBound;
using testing_support::kLongestStepGap;
using testing_support::kUtcSeconds;
using testing_support::kVarX;
using testing_support::number;
using testing_support::read_trajectory;
using testing_support::rms_of;
using testing_support::Row;
using testing_support::ScratchDir;
using testing_support::trajectory_errors;

constexpr int kTenOClock = 10 * 3600;

// gpsins-nav --quiet --duration `seconds` in `dir`, with the noise-free
// instruments of gpsins-sim --ideal --ins-axes earth (seed 1) and its
// options `sim_options` besides, on lines of a simulated clock whose zero
// is `start_of_day` UTC. Runs in the child.
int navigate(const std::string& dir, int start_of_day, int seconds,
             const std::vector<std::string>& sim_options) {
    SimNav run;
    run.start_of_day = start_of_day;
    run.args = {"--quiet", "--ins-axes", "earth", "--duration", std::to_string(seconds)};
    run.sim = {"--ideal", "--ins-axes", "earth"};  // the levelled unit the navigator assumes
    run.sim.insert(run.sim.end(), sim_options.begin(), sim_options.end());
    return sim::navigate(dir, run);
}

// A drive on the simulated clock in a scratch directory: its console and
// rows, its figures and its replay.
class SimDrive : public ::testing::Test {
protected:
    void drive(int start_of_day, int seconds, const std::vector<std::string>& sim_options = {}) {
        const std::string& d = dir.path();
        ASSERT_EQ(in_child([&] { return navigate(d, start_of_day, seconds, sim_options); }), 0)
            << dir.read("nav.out");
        out = dir.read("nav.out");
        rows = read_trajectory(d + "/trajectory.csv");
    }

    std::vector<Row> replay() {
        EXPECT_EQ(in_child([this] { return sim::replay_in(dir.path()); }), 0);
        return read_trajectory(dir.path() + "/replay/trajectory.csv");
    }

    ScratchDir dir;
    std::string out;
    std::vector<Row> rows;
};

// The same drive across each of the day's turning points: noon, 16:00 UTC
// (local midnight, and the clock rule's local hour 24) and the UTC
// midnight, besides one just after midnight and one at 10:00. The run, its
// figures against the truth and its replay must come out as at any other
// time: restamped to 10:00, its figures must be its own and its rows those
// of the same drive made at 10:00.
struct ClockCase {
    const char* name;
    int start_of_day;  // UTC seconds of the day at which the instruments start
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class NavClock : public SimDrive, public ::testing::WithParamInterface<ClockCase> {
protected:
    ScratchDir at_ten;
};

TEST_P(NavClock, ARunAcrossTheDaysTurningPointsKeepsItsFiguresAndItsReplay) {
    const std::string& d = dir.path();
    const int start_of_day = GetParam().start_of_day;
    ASSERT_NO_FATAL_FAILURE(drive(start_of_day, 20));
    // The filter starts at the first fix (3 s); from there a row every 0.1 s
    // of the day, across midnight too, and a fix in each second.
    ASSERT_GE(rows.size(), 150u) << out;
    std::size_t fixes = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        fixes += rows[i].at(kFix) == "1";
        if (i == 0) continue;
        const double step = number(rows[i], kUtcSeconds) - number(rows[i - 1], kUtcSeconds);
        ASSERT_NEAR(std::fmod(step + 86400.0, 86400.0), 0.1, 1e-6) << "row " << i;
    }
    EXPECT_GE(fixes, rows.size() / 10 * 9 / 10) << out;
    EXPECT_NE(out.find("gpsins-nav: " + std::to_string(rows.size()) + " rows"), std::string::npos)
        << out;

    const std::string figures = trajectory_errors(d);
    EXPECT_GT(rms_of(figures, "GPS fixes"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "GPS fixes"), kGpsRmsBound) << figures;
    EXPECT_GT(rms_of(figures, "filter estimate"), 0.0) << figures;
    EXPECT_LT(rms_of(figures, "filter estimate"), kEstimateRmsBound) << figures;

    const int to_ten = kTenOClock - start_of_day;
    testing_support::restamp(d + "/truth.csv", d + "/truth-10.csv", to_ten);
    testing_support::restamp(d + "/trajectory.csv", d + "/trajectory-10.csv", to_ten);
    std::filesystem::copy_file(d + "/trajectory.json", d + "/trajectory-10.json");
    EXPECT_EQ(trajectory_errors(d, "truth-10.csv", "trajectory-10.csv"), figures);
    ASSERT_EQ(in_child([&] { return navigate(at_ten.path(), kTenOClock, 20, {}); }), 0);
    EXPECT_EQ(read_trajectory(d + "/trajectory-10.csv"),
              read_trajectory(at_ten.path() + "/trajectory.csv"));

    EXPECT_LT(testing_support::longest_step_gap(d), kLongestStepGap) << out;
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavClock,
                         ::testing::Values(ClockCase{"TenOClock", 10 * 3600 - 10},
                                           ClockCase{"JustAfterMidnight", 5},
                                           ClockCase{"Noon", 12 * 3600 - 10},
                                           ClockCase{"LocalMidnight", 16 * 3600 - 10},
                                           ClockCase{"UtcMidnight", 24 * 3600 - 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GPS outage while the vehicle speeds up: the rows go on by dead reckoning,
// the reported variance grows through the outage and falls at the first fix
// after it, and that fix ends the outage's error.
TEST_F(SimDrive, GpsOutageIsDeadReckonedAndTheFirstFixAfterItEndsItsError) {
    ASSERT_NO_FATAL_FAILURE(drive(kTenOClock, 35, {"--gps-outage", "15,12"}));
    // The outage: the longest stretch of rows between two fixes.
    std::size_t last_fix = 0, from = 0, to = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].at(kFix) != "1") continue;
        if (i - last_fix > to - from) from = last_fix, to = i;
        last_fix = i;
    }
    ASSERT_GT(to - from, 80u) << out;  // 12 s without a fix, 10 rows a second
    ASSERT_LT(to + 10, rows.size()) << out;
    const double var_before = number(rows[from], kVarX);
    EXPECT_GT(number(rows[to - 1], kVarX), 1.1 * var_before);
    EXPECT_LT(number(rows[to], kVarX), 1.5 * var_before);
    for (std::size_t i = from + 1; i < to; ++i) {
        ASSERT_GE(number(rows[i], kVarX), number(rows[i - 1], kVarX)) << "row " << i;
    }

    // Measured 0.2-0.5 m inside the outage with the ideal instruments the
    // simulator had, and 0.17 m at the first fix after it.
    const std::vector<double> e = testing_support::row_errors(dir.path());
    ASSERT_EQ(e.size(), rows.size());
    double inside = 0;
    for (std::size_t i = from; i < to; ++i) inside = std::max(inside, e[i]);
    EXPECT_LT(inside, 5.0);
    EXPECT_LT(e[to], 1.5);
    EXPECT_LT(testing_support::longest_step_gap(dir.path()), kLongestStepGap) << out;
    EXPECT_EQ(replay(), rows);
}

// The PC's clock off GPS time, behind and ahead: the offset is found from
// the fixes' arrivals, each fix is applied at its own time, the rows' utc
// is GPS time with the PC's clock beside it, and the estimate is as good as
// with the clocks agreeing. The replay places the fixes the same way.
class PcClockOffset : public SimDrive, public ::testing::WithParamInterface<double> {
protected:
    ScratchDir agreeing;
};

TEST_P(PcClockOffset, FixesAreAppliedAtTheirGpsTime) {
    const double pc_ahead = GetParam();
    ASSERT_NO_FATAL_FAILURE(drive(kTenOClock, 20, {"--gps-time-offset", std::to_string(pc_ahead)}));
    ASSERT_GE(rows.size(), 150u) << out;
    // Once the first few epochs have come after the start-up's reads (which
    // may find an epoch waiting since the round before).
    for (std::size_t i = 30; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const double pc_utc = std::atof(r.back().c_str());  // the last column
        const double ahead = std::remainder(pc_utc - number(r, kUtcSeconds), 86400);
        ASSERT_NEAR(ahead, pc_ahead, 0.03) << r.at(1);
    }
    EXPECT_NE(dir.read("trajectory.json").find("\"pc_minus_gps_s\": "), std::string::npos);

    ASSERT_EQ(in_child([&] { return navigate(agreeing.path(), kTenOClock, 20, {}); }), 0);
    const double rms = rms_of(trajectory_errors(dir.path()), "filter estimate");
    const double agreeing_rms = rms_of(trajectory_errors(agreeing.path()), "filter estimate");
    EXPECT_GT(rms, 0.0);
    EXPECT_LT(rms, agreeing_rms * 1.05 + 0.02) << trajectory_errors(dir.path());
    EXPECT_EQ(replay(), rows);
}

INSTANTIATE_TEST_SUITE_P(Clocks, PcClockOffset, ::testing::Values(-0.8, 5.0, -180.0));

}  // namespace
