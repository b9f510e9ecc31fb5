// The reader of a recorded walk: the unit's samples in this system's axes
// and at their times of measurement, the receiver's epochs, the logger's cut
// lines passed over and damaged files refused with the place named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recording_play.h"
#include "support/recorded_walk.h"
#include "support/scratch_dir.h"
#include "walk_recording.h"

namespace {

// A tag file: the header text, the logger's tick at the start, the start
// (whole seconds and fraction) and one record (tick, offset) per tick.
std::string tag_file(std::uint32_t seconds, double fraction,
                     const std::vector<std::uint32_t>& ticks) {
    std::string b = "TIMETAG RTKLIB EX";
    b.resize(60, '\0');
    const auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xff);
    };
    u32(12345);
    u32(seconds);
    std::uint64_t f;
    std::memcpy(&f, &fraction, sizeof f);
    for (int k = 0; k < 8; ++k) b += static_cast<char>((f >> (8 * k)) & 0xff);
    std::uint32_t offset = 0;
    for (std::uint32_t t : ticks) {
        u32(t);
        u32(offset += 40);
    }
    return b;
}

const char kSolution[] =
    "% program   : some solver\n"
    "%  GPST            latitude(deg) longitude(deg) height(m) Q ns sdn(m) sde(m) sdu(m) "
    "sdne(m) sdeu(m) sdun(m) age(s) ratio vn(m/s) ve(m/s) vu(m/s) sdvn sdve sdvu sdvne sdveu "
    "sdvun\n"
    "2025/08/28 17:30:39.999 40.0966916 -105.1471665 1601.4350000 1.0000000 25.0000000 "
    "0.0098995 0.0098995 0.0100000 0.0 0.0 0.0 0.0 0.0 0.0050000 0.0000000 0.0220000 0.05 0.05 "
    "0.05 0.0 0.0 0.0\n"
    "2025/08/28 17:30:40.249 40.0966920 -105.1471660 1601.4310000 2.0000000 24.0000000 "
    "0.0113137 0.0106066 0.0200000 0.0 0.0 0.0 0.0 0.0 -1.2500000 0.7500000 -0.0060000 0.05 "
    "0.05 0.05 0.0 0.0 0.0\n";

}  // namespace

TEST(WalkRecording, SamplesTurnIntoTheUnitsAxesAndTheCutEndsArePassedOver) {
    // The logger's first and last lines are cut; the middle ones are whole.
    const std::string text =
        "0.007,1.011,0.038,-0.160,0.160,3326339\n"
        "0.1,0.2,0.9,1.5,-2.5,3.5,1000\n"
        "-0.017,-0.007,1.012,0.114,-0.122,0.153,1006\r\n"
        "0.012,-0.042,1.009,0.015,-0.084,";
    std::vector<sim::RecordedSample> s;
    std::string error;
    ASSERT_TRUE(sim::read_unit_samples(text, "imu.csv", &s, &error)) << error;
    ASSERT_EQ(s.size(), 2u);
    // Recorded x left, y back, z up: forward is -y, left is x.
    const double force[3] = {-0.2, 0.1, 0.9}, rate[3] = {2.5, 1.5, 3.5};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(s[0].force[k], force[k]) << k;
        EXPECT_DOUBLE_EQ(s[0].rate[k], rate[k]) << k;
    }
    EXPECT_EQ(s[0].counter, 1000);
    EXPECT_EQ(s[1].counter, 1006);
    EXPECT_DOUBLE_EQ(s[1].force[2], 1.012);

    // A first line cut so that it still has seven numbers, and a last one
    // cut within its counter, are not samples either.
    ASSERT_TRUE(
        sim::read_unit_samples("17,-0.007,1.011,0.038,-0.160,0.160,990\n"
                               "0.1,0.2,0.9,1.5,-2.5,3.5,1000\n"
                               "0.1,0.2,0.9,1.5,-2.5,3.5,1006\n"
                               "0.1,0.2,0.9,1.5,-2.5,3.5,10\n",
                               "imu.csv", &s, &error));
    EXPECT_EQ(s.size(), 2u);
}

TEST(WalkRecording, DamagedUnitLinesAreRefusedWithTheirPlace) {
    const struct {
        const char* middle;
        const char* message;
    } cases[] = {
        {"0.1,0.2,0.9,1.5,-2.5,3.5", "imu.csv:3: not a sample"},
        {"0.1,0.2,x,1.5,-2.5,3.5,1003", "imu.csv:3: not a sample"},
        {"0.1,0.2,0.9,1.5,-2.5,3.5,1003,7", "imu.csv:3: not a sample"},
        {"", "imu.csv:3: not a sample"},
        {"0.1,0.2,0.9,1.5,-2.5,3.5,1000", "imu.csv:3: the counter does not go on"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("0.1,0.2,0.9,1.5,-2.5,3.5,990\n") +
                                 "0.1,0.2,0.9,1.5,-2.5,3.5,1000\n" + c.middle +
                                 "\n0.1,0.2,0.9,1.5,-2.5,3.5,1010\n";
        std::vector<sim::RecordedSample> s;
        std::string error;
        EXPECT_FALSE(sim::read_unit_samples(text, "imu.csv", &s, &error)) << c.middle;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.middle << " -> " << error;
    }
}

TEST(WalkRecording, SampleTimesStretchTheCounterOverTheFirstAndLastTag) {
    sim::TimeTags tags;
    std::string error;
    ASSERT_TRUE(sim::read_time_tags(tag_file(1756402240, 0.5, {100, 100, 600, 1100}), "imu.tag",
                                    &tags, &error))
        << error;
    EXPECT_DOUBLE_EQ(tags.start, 1756402240.5);
    ASSERT_EQ(tags.ticks.size(), 4u);
    // The unit's counter runs twice as fast as the logger's ticks here.
    std::vector<sim::RecordedSample> s(3);
    s[0].counter = 5000;
    s[1].counter = 5500;
    s[2].counter = 7000;
    ASSERT_TRUE(sim::stretch_over_tags(tags, &s, &error)) << error;
    EXPECT_NEAR(s[0].time, 1756402240.6, 1e-6);
    EXPECT_NEAR(s[1].time, 1756402240.85, 1e-6);
    EXPECT_NEAR(s[2].time, 1756402241.6, 1e-6);
}

TEST(WalkRecording, DamagedTagFilesAreRefused) {
    const std::string good = tag_file(1756402240, 0.25, {100, 200, 300});
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {bad_magic, "imu.tag: not a time-tag file"},
        {good.substr(0, 70), "imu.tag: not a time-tag file"},
        {good.substr(0, good.size() - 3), "imu.tag: record 3: cut short"},
        {tag_file(1756402240, 0.25, {100, 300, 200}), "imu.tag: record 3: tick goes back"},
        {tag_file(1756402240, 1.5, {100, 200}), "imu.tag: the start time's fraction"},
    };
    for (const auto& c : cases) {
        sim::TimeTags tags;
        std::string error;
        EXPECT_FALSE(sim::read_time_tags(c.bytes, "imu.tag", &tags, &error)) << c.message;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(WalkRecording, SolutionEpochsCarryGpsTimePositionQualityDeviationsAndVelocity) {
    std::vector<sim::RecordedFix> f;
    std::string error;
    ASSERT_TRUE(sim::read_solution(kSolution, "walk.pos", &f, &error)) << error;
    ASSERT_EQ(f.size(), 2u);
    // 2025-08-28 17:30:39.999 GPST; UTC is 18 s behind.
    EXPECT_NEAR(f[0].time, 1756402239.999, 1e-6);
    EXPECT_NEAR(f[0].utc(), 1756402221.999, 1e-6);
    EXPECT_DOUBLE_EQ(f[1].latitude, 40.0966920);
    EXPECT_DOUBLE_EQ(f[1].longitude, -105.1471660);
    EXPECT_DOUBLE_EQ(f[1].height, 1601.431);
    EXPECT_EQ(f[1].quality, 2);
    EXPECT_EQ(f[1].satellites, 24);
    EXPECT_DOUBLE_EQ(f[1].sdn, 0.0113137);
    EXPECT_DOUBLE_EQ(f[1].sde, 0.0106066);
    EXPECT_DOUBLE_EQ(f[1].sdu, 0.02);
    EXPECT_DOUBLE_EQ(f[1].vn, -1.25);
    EXPECT_DOUBLE_EQ(f[1].ve, 0.75);
    EXPECT_DOUBLE_EQ(f[1].vu, -0.006);

    const std::string text = kSolution;
    const std::string first = text.substr(0, text.rfind("2025/"));
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {first + "2025/08/28 17:30:40.249 40.0966920 -105.1471660\n", "walk.pos:4: not an epoch"},
        {first + text.substr(text.rfind("2025/")).replace(0, 10, "2025-08-28"),
         "walk.pos:4: not an epoch"},
        {text + text.substr(text.find("2025/")), "walk.pos:5: time does not go on"},
        {"% header only\n", "walk.pos: no epochs"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sim::read_solution(c.text, "walk.pos", &f, &error)) << c.message;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(WalkRecording, FolderIsReadWholeAndAMissingPartIsNamed) {
    testing_support::ScratchDir dir;
    dir.write("imu.csv",
              "0.1,0.2,0.9,1.5,-2.5,3.5,1000\n"
              "0.1,0.2,0.9,1.5,-2.5,3.5,1500\n");
    dir.write("gnss.pos", kSolution);
    dir.write("truth.csv", "t,utc\n");  // another CSV beside them is no unit's
    sim::WalkRecording r;
    std::string error;
    EXPECT_FALSE(sim::read_walk_recording(dir.path(), &r, &error));
    EXPECT_NE(error.find("wants one unit file (*.csv with its *.csv.tag"), std::string::npos)
        << error;

    dir.write("imu.csv.tag", tag_file(1756402240, 0.0, {0, 500}));
    ASSERT_TRUE(sim::read_walk_recording(dir.path(), &r, &error)) << error;
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(r.samples[1].time, 1756402240.5);
    EXPECT_EQ(r.fixes.size(), 2u);
}

// The walk in the shared data: about 134 s of a unit at about 152 Hz, 536
// epochs at 4 Hz, 187 of them float; at rest at the start the unit is level
// and reads +1 g up.
TEST(WalkRecording, RealWalkReadsWhole) {
    const std::string dir = testing_support::recorded_walk();
    if (dir.empty()) GTEST_SKIP() << testing_support::kNoRecordedWalk;
    sim::WalkRecording r;
    std::string error;
    ASSERT_TRUE(sim::read_walk_recording(dir, &r, &error)) << error;
    ASSERT_EQ(r.fixes.size(), 536u);
    int floats = 0;
    for (const sim::RecordedFix& f : r.fixes) floats += f.quality == 2;
    EXPECT_EQ(floats, 187);
    EXPECT_NEAR(r.fixes[1].time - r.fixes[0].time, 0.25, 1e-6);

    const double span = r.samples.back().time - r.samples.front().time;
    EXPECT_NEAR(span, 134.0, 1.0);
    EXPECT_NEAR((r.samples.size() - 1) / span, 152.0, 3.0);
    // The first sample at the logger's start (17:30:40.961) and first tick
    // (113 ms), 1.325 s after the receiver's first epoch.
    EXPECT_NEAR(r.samples.front().time - r.fixes.front().time, 1.325, 1e-4);

    double force[3] = {0, 0, 0}, rate_z = 0.0;
    int n = 0;
    for (const sim::RecordedSample& s : r.samples) {
        if (s.time > r.samples.front().time + 5.0) break;
        for (int k = 0; k < 3; ++k) force[k] += s.force[k];
        rate_z += s.rate[2];
        ++n;
    }
    EXPECT_NEAR(force[2] / n, 1.0, 0.03);
    EXPECT_LT(std::hypot(force[0] / n, force[1] / n), 0.05);
    EXPECT_LT(std::fabs(rate_z / n), 0.5);  // only the gyro's bias

    // Played at 1 Hz, the whole seconds from the first sample on are fed
    // (the solver stamps them 1 ms early), the rest held back.
    const sim::RecordingPlay play(r, 0.0, 1.0);
    int fed = 0;
    for (const sim::RecordedFix& f : r.fixes) fed += play.fed(f);
    EXPECT_EQ(fed, 132);  // 17:30:41.999 to 17:32:52.999
}
