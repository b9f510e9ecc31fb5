// The simulated instruments' errors, measured on what they send against the
// simulator's own truth (seeded, so every run measures the same figures),
// and the drives they send them on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "drives.h"
#include "gps_error.h"
#include "gps_receiver.h"
#include "ins/ins.h"
#include "ins_unit.h"
#include "support/scratch_dir.h"

namespace {

constexpr double kUtc = 1734773271.0;  // 2024-12-21 09:27:51 UTC
constexpr double kD2R = M_PI / 180.0;

// Starts from one empty field, so back() has a string to add to and n commas give n + 1 fields.
// Empty fields are kept, which holds the later ones at their usual NMEA indices; the cut at '*'
// leaves the checksum out of the last field. Without a '*' the whole sentence is split.
std::vector<std::string> fields(const std::string& sentence) {
    std::vector<std::string> out(1);
    for (const char c : sentence.substr(0, sentence.find('*'))) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// "ddmm.mmmmm" (or "dddmm.mmmmm") and its hemisphere as signed degrees.
double degrees(const std::string& field, const std::string& hemisphere) {
    const double v = std::atof(field.c_str());
    // The minutes are the last two digits before the point and what follows it: 117.4 is 1 degree
    // and 17.4 minutes, so 1 + 17.4 / 60 = 1.29.
    const double d = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    // Anything but S or W counts as positive, an empty hemisphere too.
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// Taken about zero, not about the mean, so a lasting offset counts as error along with the spread.
// An empty vector divides zero by zero and gives NaN.
double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (const double x : v) s += x * x;
    return std::sqrt(s / static_cast<double>(v.size()));
}

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (const double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Pearson's coefficient, from -1 to 1. The sums aren't divided by the count because it would
// cancel. The vectors must be of equal length, as a's size bounds the reads of b, and neither may
// be constant, or the divisor is zero.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double ma = mean(a), mb = mean(b);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// An hour of the default receiver's epochs, read back from the GGA and VTG
// it sends: the errors of position (north, east, up, m) and velocity (north,
// east, m/s) against the truth.
struct ReceiverErrors {
    // Index k is the same second in all five, one second after k - 1; the tests' lags and windows
    // count on that spacing.
    std::vector<double> north, east, up, vel_north, vel_east;
};

// The truth handed in never changes, its position fixed while its velocity stays 10 m/s on course
// 30, so whatever varies in the sentences comes from the error model. The seed is the only input
// that differs between calls.
ReceiverErrors hour_of_epochs(std::uint64_t seed) {
    sim::Truth truth;
    truth.latitude = 1.29;
    truth.longitude = 103.85;
    truth.altitude = 15.0;
    truth.velNorth = 10.0 * std::cos(30.0 * kD2R);
    truth.velEast = 10.0 * std::sin(30.0 * kD2R);
    sim::GpsError error(sim::GpsError::kDefaultHorizontalRms, seed);
    const sim::GpsReceiver::Settings settings;
    ReceiverErrors out;
    for (int k = 0; k < 3600; ++k) {
        // The error moves on by the same 1 s as the epoch's time, kUtc + k. Calling next() more
        // than once for an epoch would break the match between the fixes and their velocities.
        const sim::Truth measured = sim::GpsReceiver::measured(truth, error.next(1.0));
        const auto epoch = sim::GpsReceiver::epoch(measured, kUtc + k, true, settings, k);
        const auto gga = fields(epoch.front()), vtg = fields(epoch.back());
        // A difference in latitude becomes metres along an arc: radians times the Earth's radius.
        out.north.push_back((degrees(gga[2], gga[3]) - truth.latitude) * kD2R *
                            sim::Motion::kEarthRadius);
        // Meridians draw together away from the equator, so a degree of longitude is shorter by
        // the cosine of the latitude.
        out.east.push_back((degrees(gga[4], gga[5]) - truth.longitude) * kD2R *
                           sim::Motion::kEarthRadius * std::cos(truth.latitude * kD2R));
        out.up.push_back(std::atof(gga[9].c_str()) - truth.altitude);
        // VTG's field 7 is the speed in km/h and field 1 the true course in degrees. They are
        // compared as north and east parts, so a course on either side of north needs no special
        // care.
        const double speed = std::atof(vtg[7].c_str()) / 3.6;
        const double course = std::atof(vtg[1].c_str()) * kD2R;
        out.vel_north.push_back(speed * std::cos(course) - truth.velNorth);
        out.vel_east.push_back(speed * std::sin(course) - truth.velEast);
    }
    return out;
}

TEST(SimGpsErrors, DefaultFixesWanderByMetresAndTheirVelocityAgrees) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const ReceiverErrors e = hour_of_epochs(seed);
        std::vector<double> horizontal, step;
        for (std::size_t k = 0; k < e.north.size(); ++k) {
            horizontal.push_back(std::hypot(e.north[k], e.east[k]));
            // The first epoch has none before it to step from.
            if (k > 0)
                step.push_back(std::hypot(e.north[k] - e.north[k - 1], e.east[k] - e.east[k - 1]));
        }
        // Metres of error, more in height, no lasting offset.
        EXPECT_GT(rms(horizontal), 1.5);
        EXPECT_LT(rms(horizontal), 3.0);
        EXPECT_GT(rms(e.up), 1.2 * rms(horizontal));
        EXPECT_LT(std::fabs(mean(e.north)), 1.0);
        EXPECT_LT(std::fabs(mean(e.east)), 1.0);
        // It wanders: epoch to epoch it moves by a fraction of its size, and
        // half a minute later it is still much the same.
        EXPECT_LT(rms(step), 0.5 * rms(horizontal));
        // The series paired with itself 30 s on: 3570 pairs, now[i] against later[i].
        std::vector<double> now(e.north.begin(), e.north.end() - 30);
        std::vector<double> later(e.north.begin() + 30, e.north.end());
        EXPECT_GT(correlation(now, later), 0.3);
        // The reported velocity errs by a few cm/s, and over 20 s its error
        // is the rate at which the fixes wander.
        EXPECT_GT(rms(e.vel_north), 0.03);
        EXPECT_LT(rms(e.vel_north), 0.3);
        std::vector<double> drift, velocity;
        // Windows of 20 s that share only their end points. The fixes' drift across one is set
        // against the mean velocity error of the epochs after its start, k + 1 to k + 20, the
        // seconds in which that drift built up. Averaging also quiets whatever changes from epoch
        // to epoch.
        for (std::size_t k = 0; k + 20 < e.north.size(); k += 20) {
            drift.push_back((e.north[k + 20] - e.north[k]) / 20.0);
            double v = 0.0;
            for (std::size_t j = k + 1; j <= k + 20; ++j) v += e.vel_north[j] / 20.0;
            velocity.push_back(v);
        }
        EXPECT_GT(correlation(drift, velocity), 0.7);
    }
    // Seeded: the same seed, the same errors; another seed, others.
    EXPECT_EQ(hour_of_epochs(5).north, hour_of_epochs(5).north);
    // Guards against a seed that is ignored, which the check of equal seeds alone would let pass.
    EXPECT_NE(hour_of_epochs(5).north, hour_of_epochs(6).north);
}

TEST(SimGpsErrors, DilutionAndSatellitesFollowTheErrorAndIdealIsTheTruth) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> extra;
        double hdop;
        int satellites;
    };
    // HDOP is expected in proportion to the error, about 0.45 for a metre: 0.91 at 2 m, 2.27 at 5
    // m. The satellites go the other way, 12, 8 and 4, unless the option gives their number; that
    // leaves HDOP as the error set it.
    const Case cases[] = {
        {"default 2 m", {}, 0.91, 8},
        {"1 m", {{"error", "1"}}, 0.45, 12},
        {"5 m", {{"error", "5"}}, 2.27, 4},
        {"ideal", {{"ideal", "1"}}, 0.9, 8},
        {"given satellites", {{"error", "5"}, {"satellites", "10"}}, 2.27, 10},
    };
    const sim::Motion motion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InstrumentConfig config;
        config.extra = c.extra;
        const sim::GpsReceiver receiver(config, motion);
        EXPECT_NEAR(receiver.settings().hdop, c.hdop, 0.01);
        EXPECT_EQ(receiver.settings().satellites, c.satellites);
        const std::string gga =
            sim::GpsReceiver::epoch(motion.at(10), kUtc, true, receiver.settings(), 0).front();
        // Rounded to one decimal as the sentence has it, so that the texts can be compared: 2.27
        // must be sent as 2.3.
        char hdop[8];
        std::snprintf(hdop, sizeof hdop, "%.1f", c.hdop);
        EXPECT_EQ(fields(gga)[8], hdop) << gga;
    }
    sim::GpsError none(0.0, 1);
    for (int k = 0; k < 10; ++k) {
        const sim::GpsOffset o = none.next(1.0);
        // No term can be negative, so the sum is zero only when all of them are.
        EXPECT_EQ(std::hypot(o.north, o.east) + std::fabs(o.up) + std::fabs(o.velNorth), 0.0);
    }
}

// The error's size changes with the geometry and HDOP says by how much: an
// error divided by its own epoch's HDOP x the range error has a spread of 1
// whether the geometry is good or poor, while the raw error is not.
TEST(SimGpsErrors, HdopFollowsTheErrorsSizeAsTheGeometryChanges) {
    for (const std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        sim::GpsError error(sim::GpsError::kDefaultHorizontalRms, seed);
        struct Epoch {
            double scale, north, east;
        };
        std::vector<Epoch> epochs;
        for (int k = 0; k < 6 * 3600; ++k) {
            const sim::GpsOffset o = error.next(1.0);
            // scale() is read after next(), so that it belongs to the offset stored beside it.
            epochs.push_back({error.scale(), o.north, o.east});
        }
        // Horizontal RMS per unit of HDOP is the range error.
        const auto normalised = [&](std::size_t from, std::size_t to, bool by_hdop) {
            // The horizontal RMS over epochs from up to but not including to: in units of the
            // error that HDOP predicts, or in plain metres when by_hdop is false and the divisor
            // is 1.
            std::vector<double> v;
            for (std::size_t k = from; k < to; ++k) {
                const Epoch& e = epochs[k];
                const double hdop = e.scale * error.hdop();
                const double sigma = by_hdop ? hdop * sim::GpsError::kRangeError : 1.0;
                v.push_back(std::hypot(e.north, e.east) / sigma);
            }
            return rms(v);
        };
        EXPECT_NEAR(normalised(0, epochs.size(), false), 2.0, 0.4);
        EXPECT_NEAR(normalised(0, epochs.size(), true), 1.0, 0.12);
        // Sorting loses the order in time, which an RMS doesn't need. The first third then holds
        // the 7200 epochs of smallest scale and the last third those of largest.
        std::sort(epochs.begin(), epochs.end(),
                  [](const Epoch& a, const Epoch& b) { return a.scale < b.scale; });
        const std::size_t third = epochs.size() / 3;
        EXPECT_NEAR(normalised(0, third, true), 1.0, 0.2);
        EXPECT_NEAR(normalised(2 * third, epochs.size(), true), 1.0, 0.2);
        // Shows that the geometry really varied: with a constant scale the normalised checks could
        // pass without testing anything.
        EXPECT_GT(normalised(2 * third, epochs.size(), false), 1.5 * normalised(0, third, false));
    }
}

// The accelerations the unit's packets decode to, m/s^2, for many samples.
struct Decoded {
    double mean[3] = {0, 0, 0}, rms[3] = {0, 0, 0};  // about the truth
};

Decoded decode_samples(const sim::Truth& truth, const sim::InsUnit::AccelErrors& errors,
                       std::uint64_t seed, int samples) {
    std::mt19937_64 random(seed);
    Decoded d;
    const double want[3] = {truth.accNorth, truth.accEast, truth.accUp};
    for (int k = 0; k < samples; ++k) {
        // Goes the whole way a reader of the unit would see: errors added to the truth, packed
        // into bytes, then decoded. The generator lives outside the loop, so the noise runs on
        // from sample to sample.
        const std::string p =
            sim::InsUnit::encode_packet(sim::InsUnit::measured(truth, errors, random), false, 1, 0);
        decode_ins_sample(reinterpret_cast<const unsigned char*>(p.data()));
        // The decoder leaves its result in the global ins_data, in g, and the next packet
        // overwrites it; it has to be read here.
        const double got[3] = {ins_data.accelX * kGravity, ins_data.accelY * kGravity,
                               ins_data.accelZ * kGravity};
        for (int a = 0; a < 3; ++a) {
            d.mean[a] += (got[a] - want[a]) / samples;
            d.rms[a] += (got[a] - want[a]) * (got[a] - want[a]) / samples;
        }
    }
    // Until this line rms holds the mean of the squares.
    for (double& r : d.rms) r = std::sqrt(r);
    return d;
}

TEST(SimInsErrors, DefaultUnitHasAFewMgOfBiasAndNoiseOnEachAxis) {
    testing_support::ScratchDir dir;  // the decoder opens its ins_calc.txt
    sim::Truth truth;
    truth.accNorth = 0.8;
    truth.accEast = -0.3;
    const double mg = 1e-3 * kGravity;
    std::vector<double> biases;
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto errors = sim::InsUnit::accel_errors(sim::InstrumentConfig{}, seed);
        const Decoded d = decode_samples(truth, errors, seed, 20000);
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_GE(std::fabs(d.mean[a]), 1.4 * mg);
            EXPECT_LE(std::fabs(d.mean[a]), 3.1 * mg);
            EXPECT_NEAR(d.mean[a], errors.bias[a] * kGravity, 0.1 * mg);
            // The RMS about the truth holds bias and noise together, so the squared mean comes off
            // first: with a bias of 2 mg and an RMS of 2.5 mg, sqrt(6.25 - 4) = 1.5 mg of noise.
            const double noise = std::sqrt(d.rms[a] * d.rms[a] - d.mean[a] * d.mean[a]);
            EXPECT_NEAR(noise, 1.5 * mg, 0.2 * mg);
            biases.push_back(errors.bias[a]);
        }
    }
    // Three biases are stored for a seed, so 0 and 3 are the first axis of the first two seeds.
    EXPECT_NE(biases[0], biases[3]);  // each seed its own unit

    // Set or removed by the options; removed, the packet is the truth's.
    sim::InstrumentConfig config;
    config.extra = {{"bias", "1,-2,0.5"}, {"accel-noise", "0"}};
    // With the noise off there is nothing to average away, and ten samples are enough.
    const Decoded set = decode_samples(truth, sim::InsUnit::accel_errors(config, 1), 1, 10);
    EXPECT_NEAR(set.mean[0], 1.0 * mg, 0.1 * mg);
    EXPECT_NEAR(set.mean[1], -2.0 * mg, 0.1 * mg);
    EXPECT_NEAR(set.mean[2], 0.5 * mg, 0.1 * mg);
    config.extra = {{"ideal", "1"}};
    std::mt19937_64 random(1);
    const sim::Truth ideal =
        sim::InsUnit::measured(truth, sim::InsUnit::accel_errors(config, 1), random);
    // Compared byte for byte, with the same other arguments, so even an error of one count in a
    // word would show.
    EXPECT_EQ(sim::InsUnit::encode_packet(ideal, false, 1, 0),
              sim::InsUnit::encode_packet(truth, false, 1, 0));
}

TEST(SimDrives, NamedDrivesTurnAsDescribedAndAFileGivesItsOwn) {
    std::string error;
    const auto city = sim::make_drive("city", sim::StartPoint{}, &error);
    ASSERT_TRUE(city);
    // A second past the end, to see that the car stays stopped there.
    const sim::Truth end = city->at(city->duration() + 1.0);
    // Yaw adds up and isn't wrapped: a full circle reads 360, not 0.
    EXPECT_NEAR(end.yaw, 360.0, 1e-9);                  // four right-angle turns to the right
    EXPECT_LT(std::hypot(end.north, end.east), 150.0);  // a loop
    EXPECT_EQ(end.speed, 0.0);
    const auto motorway = sim::make_drive("motorway", sim::StartPoint{}, &error);
    ASSERT_TRUE(motorway);
    EXPECT_NEAR(motorway->at(130).speed, 30.0, 1e-9);
    EXPECT_NEAR(motorway->at(200).yaw, 50.0, 1e-9);
    EXPECT_GT(motorway->distance(), 6000.0);
    const auto parking = sim::make_drive("parking", sim::StartPoint{}, &error);
    ASSERT_TRUE(parking);
    double slowest = 1e9, fastest = 0.0;
    // Leaves out the first 12 s and the last 8 s; the car standing or coming to rest would
    // otherwise be the slowest.
    for (double t = 12.0; t < parking->duration() - 8.0; t += 0.25) {
        slowest = std::min(slowest, parking->at(t).speed);
        fastest = std::max(fastest, parking->at(t).speed);
    }
    EXPECT_NEAR(slowest, 4.0, 0.01);
    EXPECT_NEAR(fastest, 7.0, 0.01);
    const sim::Truth parked = parking->at(parking->duration() + 1.0);
    EXPECT_NEAR(parked.yaw, 4 * 360.0, 1e-9);                // four loops to the right
    EXPECT_LT(std::hypot(parked.north, parked.east), 60.0);  // in the same lot
    // Has to be changed along with the list whenever a named drive is added or removed.
    EXPECT_EQ(sim::drives().size(), 5u);

    testing_support::ScratchDir dir;
    // A ramp's row gives its start, its end and the change over it. Here the car reaches 10 m/s by
    // 10 s heading east, turns by 180 from 90 to 270 between 20 and 30 s, and so goes west at 35
    // s. The last ramp's end, 50 s, is the drive's duration. The comment row and the blanks after
    // commas must be accepted.
    dir.write("drive.csv",
              "# out east and back\ninitial_heading,90\nspeed,0,10,10\nheading, 20, 30, 180\n"
              "speed,40,50,-10\n");
    const auto own = sim::make_drive(dir.path() + "/drive.csv", sim::StartPoint{}, &error);
    ASSERT_TRUE(own) << error;
    EXPECT_EQ(own->duration(), 50.0);
    EXPECT_NEAR(own->at(15).velEast, 10.0, 1e-9);
    EXPECT_NEAR(own->at(35).velEast, -10.0, 1e-9);

    dir.write("bad.csv", "speed,0,10,10\n\nspeed,10,5,1\n");
    EXPECT_FALSE(sim::make_drive(dir.path() + "/bad.csv", sim::StartPoint{}, &error));
    EXPECT_NE(error.find("bad.csv:3:"), std::string::npos) << error;
    for (const char* line :
         {"speed,0,10,10x\n", "heading,0,10,1e999\n", "initial_heading,east\n"}) {
        dir.write("bad.csv", std::string("speed,0,10,10\n") + line);
        EXPECT_FALSE(sim::make_drive(dir.path() + "/bad.csv", sim::StartPoint{}, &error)) << line;
        EXPECT_NE(error.find("bad.csv:2:"), std::string::npos) << error;
    }
    // Well formed, but it would take the speed from zero to below it.
    dir.write("reverse.csv", "speed,0,10,-1\n");
    EXPECT_FALSE(sim::make_drive(dir.path() + "/reverse.csv", sim::StartPoint{}, &error));
    EXPECT_FALSE(sim::make_drive("nowhere", sim::StartPoint{}, &error));
    EXPECT_NE(error.find("no drive called nowhere"), std::string::npos) << error;
}

}  // namespace
