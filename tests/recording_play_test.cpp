// A recorded walk played on the simulator's lines: its times moved to the
// run's start, the epochs fed at the rate and the rest held back, the
// receiver's sentences from each epoch, and the receiver sending them at
// their times in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ins/ins.h"
#include "ins_unit.h"
#include "motion.h"
#include "recorded_gps.h"
#include "recorded_unit.h"
#include "recording_play.h"
#include "recording_score.h"
#include "sim_line.h"
#include "sim_nav.h"
#include "support/recorded_walk.h"
#include "support/scratch_dir.h"

namespace {

constexpr double kWhole = 1756402240.0;    // a whole second of GPS time
constexpr std::int64_t kDay = 1797811200;  // 2026-12-21 00:00:00 UTC, the runs' day

// Samples every 10 ms from 50 ms after kWhole for 3 s; epochs at 4 Hz, each
// 1 ms before its quarter second as the solver stamps them, from 251 ms
// before kWhole; qualities fixed, float, single in turn.
sim::WalkRecording walk() {
    sim::WalkRecording r;
    for (int k = 0; k < 300; ++k) {
        sim::RecordedSample s;
        s.time = kWhole + 0.05 + 0.01 * k;
        s.counter = 1000 + 10 * k;
        s.rate[2] = k;
        r.samples.push_back(s);
    }
    for (int k = 0; k < 15; ++k) {
        sim::RecordedFix f;
        f.time = kWhole - 0.251 + 0.25 * k;
        f.latitude = 40.0 + 1e-6 * k;
        f.longitude = -105.0;
        f.height = 1600.0;
        f.quality = (k % 3 == 0) ? 1 : (k % 3 == 1) ? 2 : 5;
        f.satellites = 25;
        f.sdn = f.sde = 0.01;
        f.sdu = 0.02;
        r.fixes.push_back(f);
    }
    return r;
}

std::vector<std::size_t> fed_epochs(const sim::RecordingPlay& play) {
    std::vector<std::size_t> fed;
    for (std::size_t k = 0; k < play.recording().fixes.size(); ++k) {
        if (play.fed(play.recording().fixes[k])) fed.push_back(k);
    }
    return fed;
}

std::string field(const std::string& sentence, int n) {
    std::size_t from = 0;
    for (int k = 0; k < n; ++k) from = sentence.find(',', from) + 1;
    return sentence.substr(from, sentence.find_first_of(",*", from) - from);
}

}  // namespace

TEST(RecordingPlay, MovesTheWalkToTheRunsStartByWholeSeconds) {
    const sim::WalkRecording r = walk();
    const double now = kDay + 36000.3;
    const sim::RecordingPlay play(r, now, 1.0);
    EXPECT_EQ(play.shift(), std::floor(play.shift()));
    const double first = play.receiver_utc(r.samples.front().time);
    EXPECT_GE(first, now);
    EXPECT_LT(first, now + 1.0);
    // GPS time is 18 s ahead of UTC; the whole seconds stay whole.
    EXPECT_NEAR(play.receiver_utc(kWhole) - (kWhole - 18.0), play.shift(), 1e-6);
    // The run ends with the later of the last sample and the last epoch.
    EXPECT_NEAR(play.end_utc(), play.receiver_utc(r.fixes.back().time), 1e-6);

    // The unit has the last sample measured, and the first before it.
    std::size_t index = 99;
    EXPECT_EQ(&play.sample_at(first - 5.0, &index), &r.samples[0]);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(&play.sample_at(first + 0.015, &index), &r.samples[1]);
    EXPECT_EQ(&play.sample_at(first + 0.025, &index), &r.samples[2]);
    EXPECT_EQ(&play.sample_at(first + 100.0, &index), &r.samples.back());

    // With the PC's clock half a second ahead of the receiver's the samples
    // come on the PC's clock that much later.
    const sim::RecordingPlay ahead(r, now, 1.0, 0.5);
    const double first_on_pc = ahead.receiver_utc(r.samples.front().time) + 0.5;
    EXPECT_GE(first_on_pc, now);
    EXPECT_LT(first_on_pc, now + 1.0);
    EXPECT_EQ(&ahead.sample_at(first_on_pc + 0.015), &r.samples[1]);
    EXPECT_EQ(&ahead.sample_at(first_on_pc - 0.015), &r.samples[0]);
}

TEST(RecordingPlay, FeedsTheEpochsOnTheRatesGridAfterTheFirstSample) {
    const sim::WalkRecording r = walk();
    // Epoch k is at kWhole - 0.251 + k/4: k = 1 is the whole second before
    // the first sample, so not sent.
    const struct {
        double rate;
        std::vector<std::size_t> fed;
    } cases[] = {
        {1.0, {5, 9, 13}},
        {2.0, {3, 5, 7, 9, 11, 13}},
        {4.0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sim::RecordingPlay::rate_fits(c.rate));
        EXPECT_EQ(fed_epochs(sim::RecordingPlay(r, 0.0, c.rate)), c.fed) << c.rate;
    }
    for (double rate : {0.0, -1.0, 3.0, 5.0, 8.0, 10.0}) {
        EXPECT_FALSE(sim::RecordingPlay::rate_fits(rate)) << rate;
    }

    // An outage of the run's time holds its epochs back too. With the run's
    // zero 0.3 s before the whole second (no shift), epoch k is at
    // 0.049 + k/4 s of the run.
    sim::RecordingPlay play(r, kWhole - 18.0 - 0.3, 4.0);
    play.set_outages({{1.2, 0.5}});
    EXPECT_EQ(play.shift(), 0.0);
    EXPECT_EQ(fed_epochs(play), (std::vector<std::size_t>{2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(RecordingPlay, SentencesCarryTheSolutionsQualityTimeAndDeviations) {
    sim::WalkRecording r = walk();
    const sim::RecordingPlay play(r, kDay, 1.0);
    // RTK fixed, float and single; the rarer kinds as their GGA codes.
    const int qualities[][2] = {{1, 4}, {2, 5}, {5, 1}, {4, 2}, {3, 9}, {6, 1}};
    for (const auto& q : qualities) EXPECT_EQ(sim::RecordingPlay::gga_quality(q[0]), q[1]);

    sim::RecordedFix fix = r.fixes[5];
    fix.quality = 1;
    fix.vn = 1.0;
    fix.ve = 1.0;
    double course = 0.0;
    std::vector<std::string> s = play.sentences(fix, 0, &course);
    ASSERT_EQ(s.size(), 5u);
    const std::string& gga = s[0];
    ASSERT_EQ(gga.rfind("$GPGGA,", 0), 0u) << gga;
    // 1 ms before the whole second: its time is the whole second's.
    const double utc = play.receiver_utc(fix.time);
    const auto second = static_cast<long long>(std::llround(utc)) % 86400;
    char hhmmss[16];
    std::snprintf(hhmmss, sizeof hhmmss, "%02lld%02lld%02lld.00", second / 3600, second / 60 % 60,
                  second % 60);
    EXPECT_EQ(field(gga, 1), hhmmss);
    EXPECT_EQ(field(gga, 6), "4");
    EXPECT_EQ(field(gga, 7), "25");
    EXPECT_EQ(field(gga, 8), "0.1");  // 1.4 cm is below the field's least
    // The solution's height is above the ellipsoid: GGA's altitude above the
    // geoid plus its separation.
    EXPECT_NEAR(std::stod(field(gga, 9)) + std::stod(field(gga, 11)), fix.height, 0.051);
    EXPECT_EQ(field(s[4], 1), "045.0");
    EXPECT_EQ(s[3].rfind("$GPRMC,", 0), 0u);

    // Metres of deviation make an HDOP that times the range error is them;
    // standing still keeps the last course.
    fix.sdn = fix.sde = 3.0;
    fix.vn = fix.ve = 0.0;
    fix.quality = 5;
    s = play.sentences(fix, 0, &course);
    EXPECT_EQ(field(s[0], 6), "1");
    EXPECT_EQ(field(s[0], 8), "1.9");  // 4.24 m / 2.2 m
    EXPECT_EQ(field(s[4], 1), "045.0");
}

TEST(RecordingPlay, TruthHasEveryEpochAndSaysWhichWereFed) {
    const sim::WalkRecording r = walk();
    const double start = kDay + 36000.0;
    const sim::RecordingPlay play(r, start, 1.0, 2.0);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    play.write_truth(f);
    std::rewind(f);
    char line[512];
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_EQ(std::string(line),
              "t,utc,north,east,up,vel_north,vel_east,vel_up,latitude,longitude,altitude,"
              "quality,satellites,fed,gps_time,pc_utc\n");
    std::size_t k = 0;
    for (; std::fgets(line, sizeof line, f); ++k) {
        ASSERT_LT(k, r.fixes.size());
        const sim::RecordedFix& x = r.fixes[k];
        double t, utc, north, east, up, gps_time;
        int fed = -1, quality = 0;
        ASSERT_EQ(std::sscanf(line, "%lf,%lf,%lf,%lf,%lf,%*f,%*f,%*f,%*f,%*f,%*f,%d,%*d,%d,%lf", &t,
                              &utc, &north, &east, &up, &quality, &fed, &gps_time),
                  8)
            << line;
        EXPECT_NEAR(t, play.receiver_utc(x.time) + 2.0 - start, 1e-3) << line;
        EXPECT_NEAR(utc, std::fmod(play.receiver_utc(x.time), 86400.0), 1e-3) << line;
        EXPECT_NEAR(north, 1e-6 * k * M_PI / 180.0 * sim::Motion::kEarthRadius, 1e-3) << line;
        EXPECT_EQ(east, 0.0);
        EXPECT_EQ(quality, x.quality);
        EXPECT_EQ(fed, play.fed(x) ? 1 : 0) << line;
        EXPECT_NEAR(gps_time, x.time, 1e-3);
    }
    EXPECT_EQ(k, r.fixes.size());
    std::fclose(f);
}

// In simulated time: the fed epochs go out at their own times on the
// receiver's clock, a whole second apart, each as its five sentences, the
// receiver's latency and the PC's clock offset later on the line's clock.
TEST(RecordedGps, SendsTheFedEpochsAtTheirTimes) {
    const sim::WalkRecording r = walk();
    const struct {
        const char* latency;  // ms
        double pc_ahead;      // s
    } cases[] = {{"0", 0.0}, {"100", 0.5}};
    for (const auto& c : cases) {
        sim::SimClock clock(kDay);
        const sim::RecordingPlay play(r, clock.utc(), 1.0, c.pc_ahead);
        sim::InstrumentConfig config;
        config.extra["latency"] = c.latency;
        config.make_wire = [&clock](std::uint32_t baud) {
            return std::make_unique<sim::SimLine>(clock, baud);
        };
        const sim::Motion motion;
        sim::RecordedGps gps(config, motion, play);
        EXPECT_EQ(gps.line().baud(), 4800u);
        clock.join();
        gps.start();
        clock.wait_until(std::chrono::seconds(6));
        clock.leave();
        gps.stop();

        std::vector<double> gga_times;
        std::size_t sentences = 0;
        for (const sim::SentItem& item : gps.record().items()) {
            ++sentences;
            if (item.bytes.rfind("$GPGGA,", 0) == 0) gga_times.push_back(item.t);
        }
        const std::vector<std::size_t> fed = fed_epochs(play);
        ASSERT_EQ(gga_times.size(), fed.size()) << c.latency;
        EXPECT_EQ(sentences, 5 * fed.size());
        const double lag = c.pc_ahead + std::atof(c.latency) / 1000.0;
        for (std::size_t k = 0; k < fed.size(); ++k) {
            // Recorded once its last byte is out: 80 characters take 0.17 s.
            const double due = play.receiver_utc(r.fixes[fed[k]].time) + lag - kDay;
            EXPECT_GE(gga_times[k], due) << c.latency;
            EXPECT_LT(gga_times[k], due + 0.2) << c.latency;
        }
    }
}

// The recorded unit's samples: the last one measured at each poll, its
// number and the recorded counter (words 7 and 9 of its packet), and for
// angle mode the attitude the unit works out from its samples.
TEST(RecordedUnit, PollsGetTheLastSampleAndTheUnitsOwnAttitude) {
    sim::WalkRecording r;
    // 20 s at 100 Hz: a left turn at 10 deg/s for the first second, the unit
    // pitched 5 deg nose up all along.
    const double up = 5.0 * M_PI / 180.0;
    for (int k = 0; k < 2000; ++k) {
        sim::RecordedSample s;
        s.time = kWhole + 0.01 * k;
        s.counter = 70000 + 10 * k;
        s.rate[2] = k < 100 ? 10.0 : 0.0;
        s.force[0] = std::sin(up);
        s.force[2] = std::cos(up);
        r.samples.push_back(s);
    }
    const double zero = kDay;
    const sim::RecordingPlay play(r, zero, 1.0);
    sim::RecordedUnit unit(play);
    const double first = play.receiver_utc(kWhole) - zero;  // on the run's clock

    const sim::InertialSample s = unit.sample_at(first + 0.3051);
    EXPECT_EQ(s.number, 30u);
    EXPECT_DOUBLE_EQ(s.t, 70.3);                           // the recorded counter, in seconds
    EXPECT_EQ(unit.sample_at(first + 0.309).number, 30u);  // no newer sample yet
    const std::string p = sim::InsUnit::encode_sample(s, false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
    ASSERT_TRUE(ins_packet_valid(bytes));
    decode_ins_words(bytes);
    EXPECT_NEAR(ins_data.yawRate, 10.0, 150.0 / 32768);
    // The recorded force as it is, the decoder's constants put on and off.
    EXPECT_NEAR(ins_data.accelX, std::sin(up), 3.0 / 32768);
    EXPECT_NEAR(ins_data.accelZ + kInsAccelBiasZ, std::cos(up), 3.0 / 32768);
    EXPECT_EQ(ins_word(bytes, 7), 30);
    EXPECT_EQ(static_cast<std::uint16_t>(ins_word(bytes, 9)), (70000 + 300) & 0xffff);

    // A left turn of 10 deg is yaw -10 (clockwise positive); the tilt is
    // the force's from the start.
    const sim::InertialSample later = unit.sample_at(first + 19.0);
    EXPECT_NEAR(later.yaw, -10.0, 0.2);
    EXPECT_NEAR(later.pitch, 5.0, 0.05);
    EXPECT_NEAR(later.roll, 0.0, 0.05);
}

// The real walk played in-process on the simulated clock through the
// navigator: every whole second's fix taken, its truth written whole, and
// the held-back epochs within the run scored.
TEST(RecordedWalk, PlaysThroughTheNavigatorOnTheSimulatedClock) {
    const std::string walk = testing_support::recorded_walk();
    if (walk.empty()) GTEST_SKIP() << testing_support::kNoRecordedWalk;
    testing_support::ScratchDir dir;
    sim::SimNav run;
    run.sim = {"--recording", walk};
    run.args = {"--quiet", "--duration", "140"};
    run.record = false;
    ASSERT_EQ(sim::in_child([&] { return sim::navigate(dir.path(), run); }), 0);
    EXPECT_NE(dir.read("nav.out").find("132 GPS epochs, 0 sentences rejected"), std::string::npos)
        << dir.read("nav.out");
    const std::string truth = dir.read("truth.csv");
    EXPECT_EQ(std::count(truth.begin(), truth.end(), '\n'), 537);  // a header and 536 epochs
    sim::HeldBackScore score;
    std::string error;
    ASSERT_TRUE(sim::score_held_back(dir.path(), &score, &error)) << error;
    EXPECT_GE(score.epochs, 380);  // all but those before the first fix and after the run
    EXPECT_GT(score.rms, 0.0);
}
