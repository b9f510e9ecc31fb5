// The simulated car and the unit bolted in it: each of the unit's errors does
// what its option says, the car drives in three dimensions, and the levelled
// perfect unit still sends what it always sent.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "bolted_unit.h"
#include "drives.h"
#include "geodesy/geodesy.h"
#include "gps_receiver.h"
#include "ins/ins.h"
#include "ins_unit.h"
#include "installation.h"
#include "motion.h"
#include "support/scratch_dir.h"
#include "truth_file.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Packets of the levelled unit (ideal and with today's accelerometer errors)
// at polls across the reference drive, then truth rows at a few times.
std::string levelled_streams() {
    const sim::Motion motion;
    std::string out;
    for (const char* ideal : {"1", ""}) {
        sim::InstrumentConfig config;
        config.seed = 1234;
        config.extra["axes"] = "earth";
        if (*ideal) config.extra["ideal"] = ideal;
        sim::InsUnit unit(config, motion);
        for (double t : {0.0, 0.013, 7.3, 62.0, 65.51, 130.2, 230.0, 340.07}) {
            out += hex(unit.poll_packet(t)) + "\n";
        }
    }
    std::FILE* f = std::tmpfile();
    for (long row : {0L, 73L, 655L, 1302L, 2300L, 3400L}) {
        long next = row;
        sim::write_truth_rows(f, motion, 3600.0, static_cast<double>(row) * 0.1, &next);
    }
    std::rewind(f);
    // The columns the flat drive always had; others follow them.
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        std::string row = line;
        std::size_t end = 0;
        for (int column = 0; column < 17 && end != std::string::npos; ++column) {
            end = row.find_first_of(",\n", end + (column > 0));
        }
        out += row.substr(0, end) + "\n";
    }
    std::fclose(f);
    return out;
}

TEST(SimCar, LevelledUnitAndFlatDriveSendWhatTheyAlwaysSent) {
    const std::string path = std::string(GPSINS_SOURCE_DIR) + "/tests/data/levelled_unit.txt";
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    const std::string got = levelled_streams();
    if (got != golden.str()) {
        std::ofstream("levelled_unit.actual.txt") << got;
        ADD_FAILURE() << "differs from " << path << "; what came is in levelled_unit.actual.txt";
    }
}

constexpr double kD2R = M_PI / 180.0;

sim::InstrumentConfig unit_options(std::map<std::string, std::string> extra,
                                   std::uint64_t seed = 5) {
    sim::InstrumentConfig c;
    c.seed = seed;
    c.extra = std::move(extra);
    return c;
}

// A car that stands still (no ramps).
std::unique_ptr<sim::Motion> standing() {
    return std::make_unique<sim::Motion>(sim::StartPoint{}, std::vector<sim::Ramp>{},
                                         std::vector<sim::Ramp>{}, 0.0);
}

// The car the options give, its engine off (no vibration).
sim::Car quiet_car(const sim::InstrumentConfig& ins, std::uint64_t seed = 5) {
    sim::Car car = sim::car_for(ins, unit_options({}, seed));
    car.roll_vibration.amplitude = car.pitch_vibration.amplitude = 0.0;
    return car;
}

// Each error of the bolted-in unit as its option sets it, measured on a
// standing unit's samples against what its sensors truly feel: the mean is
// the bias, the spread about it the noise (one sample's, and the Allan
// deviation of 1 s averages, which white noise brings down by sqrt(100)).
TEST(SimBoltedUnit, BiasesAndNoiseAreWhatTheOptionsSay) {
    const auto motion = standing();
    const sim::Truth truth = motion->at(0.0);
    struct Case {
        std::map<std::string, std::string> options;
        bool gyro;
        double bias[3];
        double noise;  // one sample's standard deviation
    };
    const Case cases[] = {
        {{{"gyro-bias", "0.2,-0.1,0.35"}, {"gyro-noise", "0.004"}}, true, {0.2, -0.1, 0.35}, 0.04},
        {{{"bias", "12,-20,7"}}, false, {0.012, -0.020, 0.007}, 70e-6 * 10.0},
        {{{"gyro-bias", "0.1,0.1,0.1"}, {"gyro-noise", "0.01"}, {"rate", "25"}},
         true,
         {0.1, 0.1, 0.1},
         0.01 * 5.0},
    };
    for (const Case& c : cases) {
        auto options = c.options;
        options["gyro-scale"] = options["accel-scale"] = "0,0,0";
        const sim::BoltedErrors errors = sim::BoltedErrors::from(unit_options(options), 5);
        const int n = static_cast<int>(60.0 * errors.rate);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << c.options.begin()->second << " axis " << k);
            std::vector<double> values, seconds;
            double second = 0.0;
            sim::BoltedUnit unit(*motion, errors, 9 + static_cast<unsigned>(k));
            for (int i = 0; i < n; ++i) {
                const sim::InertialSample x = unit.sample_at(i / errors.rate);
                const double v =
                    c.gyro ? x.rate[k] - truth.gyro[k] : x.force[k] - truth.force[k] / kGravity;
                values.push_back(v);
                second += v / errors.rate;
                if ((i + 1) % static_cast<int>(errors.rate) == 0) {
                    seconds.push_back(second);
                    second = 0.0;
                }
            }
            double mean = 0.0, var = 0.0, allan = 0.0;
            for (double v : values) mean += v / n;
            for (double v : values) var += (v - mean) * (v - mean) / (n - 1);
            for (std::size_t i = 1; i < seconds.size(); ++i) {
                allan += std::pow(seconds[i] - seconds[i - 1], 2) / 2.0 / (seconds.size() - 1);
            }
            const double drift = c.gyro ? 0.002 : 0.0;  // the wander's part in a minute
            EXPECT_NEAR(mean, c.bias[k], 4.0 * c.noise / std::sqrt(n) + drift);
            EXPECT_NEAR(std::sqrt(var), c.noise, 0.05 * c.noise);
            EXPECT_NEAR(std::sqrt(allan), c.noise / std::sqrt(errors.rate),
                        0.25 * c.noise / std::sqrt(errors.rate));
        }
    }
}

// Drawn, each error lies in its range, with both signs among the seeds, and
// the ideal unit senses exactly what the car does.
TEST(SimBoltedUnit, DrawnErrorsLieInTheirRangesAndIdealHasNone) {
    int negative = 0, positive = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const sim::BoltedErrors e = sim::BoltedErrors::from(unit_options({}), seed);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(std::fabs(e.gyro_bias[k]), 0.05);
            EXPECT_LE(std::fabs(e.gyro_bias[k]), 0.5);
            EXPECT_GE(std::fabs(e.accel_bias[k]), 0.005);
            EXPECT_LE(std::fabs(e.accel_bias[k]), 0.030);
            EXPECT_LE(std::fabs(e.gyro_scale[k]), 0.01);
            EXPECT_LE(std::fabs(e.accel_scale[k]), 0.005);
            (e.gyro_bias[k] < 0 ? negative : positive)++;
        }
        EXPECT_EQ(e.gyro_noise, 0.004);
        EXPECT_NEAR(e.accel_noise, 70e-6 * 10.0, 1e-12);
        EXPECT_LE(e.angle_error[0], 0.5);
        const sim::Car car = sim::car_for(unit_options({}, seed), unit_options({}, seed));
        EXPECT_LE(std::fabs(car.mount[0]), 2.0);
        EXPECT_LE(std::fabs(car.mount[1]), 7.0);
        EXPECT_LE(std::fabs(car.mount[2]), 7.0);
        EXPECT_LT(std::hypot(car.ins_to_axle[0], car.ins_to_axle[1], car.ins_to_axle[2]), 1.0);
        EXPECT_LT(std::hypot(car.gps_antenna[0], car.gps_antenna[1], car.gps_antenna[2]), 1.0);
    }
    EXPECT_GT(negative, 10);
    EXPECT_GT(positive, 10);

    std::string error;
    auto motion = sim::make_drive("residential", sim::StartPoint{}, &error);
    motion->fit(sim::car_for(unit_options({}), unit_options({})));
    sim::BoltedUnit ideal(*motion, sim::BoltedErrors::from(unit_options({{"ideal", "1"}}), 1), 1);
    for (double t : {0.0, 33.3, 125.0, 190.0}) {
        const sim::InertialSample x = ideal.sample_at(t);
        const sim::Truth truth = motion->at(x.t);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x.rate[k], truth.gyro[k]);
            EXPECT_EQ(x.force[k], truth.force[k] / kGravity);
        }
        EXPECT_EQ(x.pitch, truth.unitPitch);
    }
}

// The scale factors multiply what the sensors feel (in a turn, speeding up),
// and the gyro biases wander by about 10 deg/h over an hour.
TEST(SimBoltedUnit, ScaleFactorsScaleAndGyroBiasesWanderSlowly) {
    const sim::Motion motion;
    const sim::BoltedErrors errors =
        sim::BoltedErrors::from(unit_options({{"gyro-bias", "0,0,0"},
                                              {"gyro-noise", "0"},
                                              {"bias", "0,0,0"},
                                              {"accel-noise", "0"},
                                              {"gyro-scale", "1,-0.5,0.8"},
                                              {"accel-scale", "-0.4,0.3,0.5"}}),
                                1);
    sim::BoltedUnit unit(motion, errors, 1);
    const sim::InertialSample x = unit.sample_at(67.0);  // in the right turn
    const sim::Truth truth = motion.at(x.t);
    const double gyro[3] = {1.01, 0.995, 1.008}, accel[3] = {0.996, 1.003, 1.005};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(x.force[k], accel[k] * truth.force[k] / kGravity, 1e-9);
    }
    EXPECT_LT(truth.gyro[2], -3.0);  // a right turn is a negative z rate
    EXPECT_NEAR(x.rate[2], gyro[2] * truth.gyro[2], 2e-3);

    std::vector<double> wander;
    const auto still = standing();
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        sim::BoltedUnit u(*still, errors, seed);
        const sim::InertialSample end = u.sample_at(3600.0);
        for (int k = 0; k < 3; ++k) wander.push_back(end.rate[k] - still->at(0).gyro[k] * gyro[k]);
    }
    double ms = 0.0;
    for (double w : wander) ms += w * w / wander.size();
    EXPECT_NEAR(std::sqrt(ms) * 3600.0, 10.0, 4.0);  // deg/h
}

// A standing unit feels gravity turned by its mounting, and its angle words
// give the mounting back; bolted in square it decodes to about zero.
TEST(SimBoltedUnit, MountingTurnsGravityAndTheAngles) {
    const auto motion = standing();
    const double roll = 1.5, pitch = 6.0, yaw = -4.0;
    motion->fit(quiet_car(unit_options({{"mount", "1.5,6,-4"}})));
    sim::InsUnit unit(unit_options({{"ideal", "1"}}), *motion);
    const sim::InertialSample x = unit.sample_at(1.0);
    // Gravity where the unit is, within the lever arm's height of the axle:
    // at its ellipsoidal height, the altitude being above the geoid.
    const double g =
        sim::Motion::normal_gravity(1.29, 15.0 + sim::Motion::kGeoidSeparation) / kGravity;
    EXPECT_NEAR(x.force[0], -g * std::sin(pitch * kD2R), 1e-6);
    EXPECT_NEAR(x.force[1], g * std::cos(pitch * kD2R) * std::sin(roll * kD2R), 1e-6);
    EXPECT_NEAR(x.force[2], g * std::cos(pitch * kD2R) * std::cos(roll * kD2R), 1e-6);
    EXPECT_NEAR(x.roll, roll, 1e-9);     // right side down
    EXPECT_NEAR(x.pitch, -pitch, 1e-9);  // a right-handed pitch about y (left) dips x
    EXPECT_NEAR(x.yaw, -yaw, 1e-9);      // a right-handed yaw turns x left, to the west
    // The Earth's rotation: north and up on a level unit, square.
    auto square = standing();
    square->fit(quiet_car(unit_options({{"mount", "0,0,0"}})));
    sim::InsUnit level(unit_options({{"ideal", "1"}}), *square);
    const std::string p = level.poll_packet(2.0);
    const auto* b = reinterpret_cast<const unsigned char*>(p.data());
    ASSERT_TRUE(ins_packet_valid(b));
    EXPECT_NEAR(scale_accel(ins_word(b, 4)) - kInsAccelBiasX, 0.0, 1e-4);
    EXPECT_NEAR(scale_accel(ins_word(b, 5)) - kInsAccelBiasY, 0.0, 1e-4);
    EXPECT_NEAR(scale_accel(ins_word(b, 6)) - kInsAccelBiasZ, g - kInsAccelBiasZ, 1e-4);
    EXPECT_NEAR(std::fabs(g - kInsAccelBiasZ), 0.0, 0.01);  // about zero
    const sim::InertialSample s = level.sample_at(2.0);
    const double earth = sim::Motion::kEarthRate / kD2R;
    EXPECT_NEAR(s.rate[0], earth * std::cos(1.29 * kD2R), 1e-9);
    EXPECT_NEAR(s.rate[1], 0.0, 1e-12);
    EXPECT_NEAR(s.rate[2], earth * std::sin(1.29 * kD2R), 1e-9);
}

// The unit samples at its own rate: polled faster, it sends its last sample
// again, counter and clock unchanged.
TEST(SimBoltedUnit, PollsBetweenSamplesGetTheLastSampleAgain) {
    const sim::Motion motion;
    for (const char* rate : {"100", "40"}) {
        SCOPED_TRACE(rate);
        sim::InsUnit unit(unit_options({{"rate", rate}}), motion);
        const double hz = std::atof(rate);
        std::string previous;
        int repeats = 0, counters = 0;
        unsigned last_counter = 0;
        for (int i = 0; i < 2000; ++i) {  // 2 s at 1 kHz
            const std::string p = unit.poll_packet(10.0 + i * 1e-3);
            const auto* b = reinterpret_cast<const unsigned char*>(p.data());
            const unsigned counter = b[14] * 256u + b[15], clock = b[18] * 256u + b[19];
            if (p == previous) {
                ++repeats;
            } else {
                if (counters++ > 0) {
                    EXPECT_EQ(counter, last_counter + 1);
                }
                EXPECT_NEAR(clock, counter / hz * 1000.0, 0.51);
            }
            last_counter = counter;
            previous = p;
        }
        EXPECT_NEAR(counters, 2.0 * hz, 1.0);
        EXPECT_EQ(repeats + counters, 2000);
    }
}

// Another source (a recording) plays through the same packets: its rates,
// its specific force less the decoder's offsets, its sample number and
// clock.
TEST(SimBoltedUnit, APlayedSourceGoesOutInThePackets) {
    struct Recording : sim::InertialSource {
        sim::InertialSample sample_at(double t) override {
            sim::InertialSample s;
            s.number = static_cast<std::uint32_t>(t * 152.0);
            s.t = s.number / 152.0;
            s.rate[2] = 12.5;
            s.force[0] = 0.25;
            s.force[2] = 0.98;
            return s;
        }
    };
    const sim::Motion motion;
    sim::InsUnit unit(unit_options({{"axes", "earth"}}), motion);
    unit.play(std::make_unique<Recording>());
    const std::string p = unit.poll_packet(2.0);
    const auto* b = reinterpret_cast<const unsigned char*>(p.data());
    ASSERT_TRUE(ins_packet_valid(b));
    EXPECT_NEAR(scale_rate(ins_word(b, 3)), 12.5, 0.005);
    EXPECT_NEAR(scale_accel(ins_word(b, 4)) - kInsAccelBiasX, 0.25, 1e-4);
    EXPECT_NEAR(scale_accel(ins_word(b, 6)), 0.98, 1e-4);
    EXPECT_EQ(b[14] * 256 + b[15], 304);
    EXPECT_EQ(b[18] * 256 + b[19], 2000);
}

sim::Motion fitted(const char* drive, const sim::Car& car) {
    std::string error;
    auto m = sim::make_drive(drive, sim::StartPoint{}, &error);
    m->fit(car);
    return *m;
}

// The geodetic place of metres from the default start, by geodesy: its
// latitude and longitude (deg) and ellipsoidal height (m).
geodesy::Geodetic wgs84_place(double north, double east, double up) {
    const sim::StartPoint start;
    const geodesy::Geodetic p =
        geodesy::point_at_offset({start.latitude * kD2R, start.longitude * kD2R,
                                  start.altitude + sim::Motion::kGeoidSeparation},
                                 {north, east, up});
    return {p.latitude / kD2R, p.longitude / kD2R, p.height};
}

// A bolted-in car's drive is the start's local level frame on WGS-84: the
// truth file's places are geodesy's of its metres (not the sphere's, a few
// metres off after a kilometre north), its altitudes above the geoid.
TEST(SimCar, BoltedCarsTruthIsPlacedOnWgs84) {
    const sim::Motion motion =
        fitted("reference", sim::car_for(unit_options({}), unit_options({})));
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    long next = 0;
    sim::write_truth_rows(f, motion, 3600.0, motion.duration(), &next);
    std::rewind(f);
    char line[1024];
    double farthest = 0.0;
    int rows = 0;
    while (std::fgets(line, sizeof line, f)) {
        std::vector<double> v;
        std::stringstream text(line);
        for (std::string field; std::getline(text, field, ',');) v.push_back(std::stod(field));
        ASSERT_GE(v.size(), 29u);
        const double north = v[2], east = v[3], up = v[4];
        const geodesy::Geodetic unit = wgs84_place(north, east, up);
        EXPECT_NEAR(v[14], unit.latitude, 2e-9) << v[0];
        EXPECT_NEAR(v[15], unit.longitude, 2e-9) << v[0];
        EXPECT_NEAR(v[16] + sim::Motion::kGeoidSeparation, unit.height, 1e-3) << v[0];
        farthest = std::max(farthest, std::fabs(north));
        ++rows;
    }
    std::fclose(f);
    EXPECT_GT(rows, 3000);
    EXPECT_GT(farthest, 1000.0);
    // The sphere would have put the end of the drive metres away.
    const sim::Truth end = motion.at(motion.duration());
    const double sphere_north =
        (end.latitude - sim::StartPoint{}.latitude) * kD2R * sim::Motion::kEarthRadius;
    EXPECT_GT(std::fabs(sphere_north - end.north), 0.003 * std::fabs(end.north));
}

// The ideal receiver's fix is the antenna's WGS-84 place, its lever arm
// from the unit turned with the car; GGA's altitude plus its geoid
// separation is the antenna's ellipsoidal height.
TEST(SimCar, IdealReceiverFixesTheAntennasWgs84Place) {
    sim::Car car = sim::car_for(unit_options({}), unit_options({{"antenna", "0.5,0.3,1.2"}}));
    ASSERT_TRUE(car.wgs84);
    const sim::Motion motion = fitted("reference", car);
    for (double t : {100.0, 300.0}) {
        SCOPED_TRACE(t);
        const sim::Truth x = motion.at(t);
        const geodesy::Geodetic antenna = wgs84_place(x.antennaNorth, x.antennaEast, x.antennaUp);
        const std::vector<std::string> epoch = sim::GpsReceiver::epoch(
            x.at_antenna(), 3600.0, true, sim::GpsReceiver::Settings{}, 0, false);
        std::vector<std::string> gga;
        std::stringstream text(epoch.front());
        for (std::string field; std::getline(text, field, ',');) gga.push_back(field);
        ASSERT_GE(gga.size(), 12u);
        auto degrees = [](const std::string& f, int digits) {
            return std::stod(f.substr(0, digits)) + std::stod(f.substr(digits)) / 60.0;
        };
        // The sentences' 1e-5 minutes are under 2 cm.
        EXPECT_NEAR(degrees(gga[2], 2), antenna.latitude, 2e-7);
        EXPECT_NEAR(degrees(gga[4], 3), antenna.longitude, 2e-7);
        EXPECT_NEAR(std::stod(gga[9]) + std::stod(gga[11]), antenna.height, 0.06);
        // A metre and more from the unit: the antenna's own place, not the unit's.
        EXPECT_GT(std::hypot(x.antennaNorth - x.north, x.antennaEast - x.east), 0.5);
    }
}

// The antenna and the axle are where their lever arms put them, turning
// with the car: the axle's velocity has no sideways part, the unit ahead of
// it swings out in a turn.
TEST(SimCar, LeverArmsTurnWithTheCar) {
    sim::Car car;
    car.ins_to_axle[0] = -1.5;  // the axle 1.5 m behind the unit
    car.gps_antenna[0] = 0.4;
    car.gps_antenna[1] = 0.3;  // to the left
    car.gps_antenna[2] = 0.9;
    car.roll_per_lateral = -0.4;
    const sim::Motion motion = fitted("reference", car);
    for (double t : {30.0, 65.0, 68.0, 72.0, 222.0, 230.0}) {
        SCOPED_TRACE(t);
        const sim::Truth x = motion.at(t);
        const double psi = x.yaw * kD2R;
        // Forward is along the heading, left 90 degrees anticlockwise of it.
        const double dn = x.antennaNorth - x.north, de = x.antennaEast - x.east;
        EXPECT_NEAR(dn, 0.4 * std::cos(psi) + 0.3 * std::sin(psi), 0.02);
        EXPECT_NEAR(de, 0.4 * std::sin(psi) - 0.3 * std::cos(psi), 0.02);
        EXPECT_NEAR(x.antennaUp - x.up, 0.9, 0.01);
        const double sideways = -x.velNorth * std::sin(psi) + x.velEast * std::cos(psi);  // right
        EXPECT_NEAR(sideways, 1.5 * x.yawRate * kD2R, 0.01);
    }
    EXPECT_GT(motion.at(67.5).yawRate, 3.0);  // the turn is on
}

// On a grade the car climbs and pitches with the road; a drive file gives
// grades and refuses steeper ones than 8 %.
TEST(SimCar, GradesLiftTheCarAndPitchIt) {
    testing_support::ScratchDir dir;
    dir.write("hill.csv", "speed,0,10,10\ngrade,20,30,6\ngrade,60,70,-6\nspeed,80,90,-10\n");
    dir.write("steep.csv", "speed,0,10,10\ngrade,20,30,9\n");
    std::string error;
    auto hill = sim::make_drive(dir.path() + "/hill.csv", sim::StartPoint{}, &error);
    ASSERT_TRUE(hill) << error;
    const sim::Truth climbing = hill->at(45.0);
    EXPECT_NEAR(climbing.pitch, std::atan(0.06) / kD2R, 1e-6);
    EXPECT_NEAR(climbing.velUp, 10.0 * std::sin(std::atan(0.06)), 1e-6);
    EXPECT_NEAR(climbing.force[0],
                sim::Motion::normal_gravity(1.29, climbing.altitude) * std::sin(std::atan(0.06)),
                1e-3);
    // Up by 6 % of the way along the level between the ramps' middles.
    const double level = 10.0 * std::cos(std::atan(0.06)) * 40.0;
    EXPECT_NEAR(hill->at(100.0).up, 0.06 * level, 0.5);
    EXPECT_NEAR(hill->at(100.0).altitude, 15.0 + hill->at(100.0).up, 1e-9);
    EXPECT_FALSE(sim::make_drive(dir.path() + "/steep.csv", sim::StartPoint{}, &error));
    EXPECT_NE(error.find("beyond 8 %"), std::string::npos) << error;

    // The named hilly drive climbs and comes back down, within 8 %.
    auto residential = sim::make_drive("residential", sim::StartPoint{}, &error);
    double highest = 0.0, steepest = 0.0;
    for (double t = 0.0; t < residential->duration(); t += 0.5) {
        const sim::Truth x = residential->at(t);
        highest = std::max(highest, x.up);
        steepest = std::max(steepest, std::fabs(x.pitch));
    }
    EXPECT_GT(highest, 15.0);
    EXPECT_LT(steepest, 4.7);
    EXPECT_EQ(residential->at(residential->duration() + 1).speed, 0.0);
}

// The unit's angle words: its roll and pitch off by a slowly varying error
// within half a degree.
TEST(SimBoltedUnit, AngleModeRollAndPitchErrSlowlyWithinHalfADegree) {
    const sim::Motion motion;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        sim::BoltedUnit unit(motion, sim::BoltedErrors::from(unit_options({}), seed), seed);
        double largest = 0.0, step = 0.0, previous = 0.0;
        for (double t = 0.0; t < 350.0; t += 0.5) {
            const sim::InertialSample x = unit.sample_at(t);
            const double e = x.roll - motion.at(x.t).unitRoll;
            largest = std::max(largest, std::fabs(e));
            if (t > 0) step = std::max(step, std::fabs(e - previous));
            previous = e;
        }
        EXPECT_LE(largest, 0.5);
        EXPECT_GT(largest, 0.1);
        EXPECT_LT(step, 0.02);  // slowly: hundredths of a degree in half a second
    }
}

// Integrating the ideal unit's rates and specific force with a simple
// strapdown navigator gives back the truth's attitude and velocity: the
// rates are the unit's body rates against the stars and the specific force
// is the unit's, gravity and the Earth's rotation included.
TEST(SimBoltedUnit, StrapdownIntegrationOfTheIdealUnitFollowsTheTruth) {
    for (const char* drive : {"reference", "residential"}) {
        SCOPED_TRACE(drive);
        const sim::Motion motion = fitted(drive, quiet_car(unit_options({}, 3), 3));
        sim::BoltedUnit unit(motion, sim::BoltedErrors::from(unit_options({{"ideal", "1"}}), 1), 1);
        using Mat = std::array<double, 9>;
        // The unit's axes (forward-right-down) in north-east-down, from the truth.
        auto frame = [](double roll, double pitch, double yaw) {
            const double sr = std::sin(roll * kD2R), cr = std::cos(roll * kD2R);
            const double sp = std::sin(pitch * kD2R), cp = std::cos(pitch * kD2R);
            const double sy = std::sin(yaw * kD2R), cy = std::cos(yaw * kD2R);
            return Mat{cp * cy,
                       sr * sp * cy - cr * sy,
                       cr * sp * cy + sr * sy,
                       cp * sy,
                       sr * sp * sy + cr * cy,
                       cr * sp * sy - sr * cy,
                       -sp,
                       sr * cp,
                       cr * cp};
        };
        const double dt = 0.01;
        sim::Truth x = motion.at(0.0);
        Mat c = frame(x.unitRoll, x.unitPitch, x.unitYaw);
        double v[3] = {x.velNorth, x.velEast, -x.velUp};
        sim::InertialSample before = unit.sample_at(0.0);
        const double end = std::min(motion.duration(), 330.0);
        double worst_velocity = 0.0, worst_angle = 0.0;
        for (int i = 1; i * dt <= end + 1e-9; ++i) {
            const sim::InertialSample after = unit.sample_at(i * dt);
            const double lat = x.latitude * kD2R;
            const double h = x.altitude + sim::Motion::kGeoidSeparation;
            const double rn = geodesy::meridian_radius(lat) + h;
            const double re = geodesy::prime_vertical_radius(lat) + h;
            const double we = sim::Motion::kEarthRate;
            const double earth[3] = {we * std::cos(lat), 0.0, -we * std::sin(lat)};
            const double transport[3] = {v[1] / re, -v[0] / rn, -v[1] * std::tan(lat) / re};
            double level[3], w[3], f[3];
            for (int k = 0; k < 3; ++k) level[k] = earth[k] + transport[k];
            for (int k = 0; k < 3; ++k) {
                const double sign = k == 0 ? 1.0 : -1.0;  // forward-left-up to -right-down
                w[k] = sign * (before.rate[k] + after.rate[k]) / 2.0 * kD2R -
                       (c[k] * level[0] + c[3 + k] * level[1] + c[6 + k] * level[2]);
                f[k] = sign * (before.force[k] + after.force[k]) / 2.0 * kGravity;
            }
            // The attitude turned by the step's rotation vector.
            const double a[3] = {w[0] * dt, w[1] * dt, w[2] * dt};
            const double angle = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            const double s1 = angle > 0 ? std::sin(angle) / angle : 1.0;
            const double s2 = angle > 0 ? (1 - std::cos(angle)) / (angle * angle) : 0.5;
            const Mat k = {0, -a[2], a[1], a[2], 0, -a[0], -a[1], a[0], 0};
            Mat turn{};
            for (int i3 = 0; i3 < 3; ++i3) {
                for (int j = 0; j < 3; ++j) {
                    double kk = 0.0;
                    for (int m = 0; m < 3; ++m) kk += k[3 * i3 + m] * k[3 * m + j];
                    turn[3 * i3 + j] = (i3 == j) + s1 * k[3 * i3 + j] + s2 * kk;
                }
            }
            Mat next{};
            for (int i3 = 0; i3 < 3; ++i3) {
                for (int j = 0; j < 3; ++j) {
                    for (int m = 0; m < 3; ++m) next[3 * i3 + j] += c[3 * i3 + m] * turn[3 * m + j];
                }
            }
            const double g = sim::Motion::normal_gravity(x.latitude, h);
            const double coriolis_rate[3] = {2 * earth[0] + transport[0],
                                             2 * earth[1] + transport[1],
                                             2 * earth[2] + transport[2]};
            const double cv[3] = {coriolis_rate[1] * v[2] - coriolis_rate[2] * v[1],
                                  coriolis_rate[2] * v[0] - coriolis_rate[0] * v[2],
                                  coriolis_rate[0] * v[1] - coriolis_rate[1] * v[0]};
            for (int k3 = 0; k3 < 3; ++k3) {
                double fn = 0.0;
                for (int m = 0; m < 3; ++m) fn += (c[3 * k3 + m] + next[3 * k3 + m]) / 2.0 * f[m];
                v[k3] += (fn - cv[k3] + (k3 == 2 ? g : 0.0)) * dt;
            }
            c = next;
            before = after;
            x = motion.at(i * dt);
            const double dv[3] = {v[0] - x.velNorth, v[1] - x.velEast, v[2] + x.velUp};
            worst_velocity =
                std::max(worst_velocity, std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]));
            if (i % 100 == 0) {
                const Mat t = frame(x.unitRoll, x.unitPitch, x.unitYaw);
                double trace = 0.0;
                for (int m = 0; m < 9; ++m) trace += c[m] * t[m];
                worst_angle =
                    std::max(worst_angle, std::acos(std::min(1.0, (trace - 1) / 2)) / kD2R);
            }
        }
        // A thousandth of a degree of tilt is 5 cm/s in 300 s: what the
        // integration's own steps leave. A wrong sign or a missing Earth
        // rate would be degrees and metres a second.
        EXPECT_LT(worst_velocity, 0.1) << "m/s";
        EXPECT_LT(worst_angle, 0.005) << "deg";
    }
}

}  // namespace
