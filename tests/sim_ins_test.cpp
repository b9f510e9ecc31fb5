// The simulated instruments' common parts and the inertial unit: the motion
// is self-consistent, the unit's packets decode back to it, and the line
// keeps to its rate and can be opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "accl/accl.h"
#include "ins/ins.h"
#include "ins_unit.h"
#include "line.h"
#include "motion.h"
#include "platform/platform.h"
#include "support/scratch_dir.h"

TEST(SimMotion, ReferenceDriveIsConsistentModestAndEndsStopped) {
    const sim::Motion motion;
    EXPECT_GT(motion.duration(), 300.0);
    // Half the span of the central differences below: (b - a) / 2h approximates the rate at the
    // middle point x.
    const double h = 0.01;
    double max_acc = 0.0, max_yaw = 0.0;
    // Starts at h so that t - h is not negative, and runs 10 s past the end so that the final stop
    // is checked too. The uneven step keeps the samples from falling on whole seconds each time.
    for (double t = h; t < motion.duration() + 10.0; t += 0.37) {
        const sim::Truth a = motion.at(t - h), x = motion.at(t), b = motion.at(t + h);
        // Velocity is the rate of position, acceleration the rate of velocity.
        EXPECT_NEAR((b.north - a.north) / (2 * h), x.velNorth, 1e-3) << t;
        EXPECT_NEAR((b.east - a.east) / (2 * h), x.velEast, 1e-3) << t;
        EXPECT_NEAR((b.velNorth - a.velNorth) / (2 * h), x.accNorth, 1e-3) << t;
        EXPECT_NEAR((b.velEast - a.velEast) / (2 * h), x.accEast, 1e-3) << t;
        EXPECT_NEAR((b.yaw - a.yaw) / (2 * h), x.yawRate, 1e-3) << t;
        EXPECT_NEAR((b.roll - a.roll) / (2 * h), x.rollRate, 1e-2) << t;
        // North metres over the earth's radius are radians, then degrees: 1000 m adds about 0.009
        // to the starting 1.29.
        EXPECT_NEAR(x.latitude, 1.29 + x.north / sim::Motion::kEarthRadius * 180 / M_PI, 1e-12);
        max_acc = std::max(max_acc, std::hypot(x.accNorth, x.accEast));
        max_yaw = std::max(max_yaw, std::fabs(x.yaw));
    }
    EXPECT_LT(max_acc, 2.5);   // a gentle drive
    EXPECT_GT(max_acc, 0.5);   // that does accelerate and turn
    EXPECT_LT(max_yaw, 80.0);  // within the unit's yaw word
    const sim::Truth end = motion.at(motion.duration() + 100.0);
    EXPECT_EQ(end.speed, 0.0);
    // Exact equality, because after the end the position must be held and not merely change
    // slowly.
    EXPECT_EQ(end.north, motion.at(motion.duration() + 1.0).north);
    EXPECT_GT(std::hypot(end.north, end.east), 1000.0);  // it went somewhere
}

TEST(SimInsUnit, PacketsDecodeBackToTheMotionInBothModes) {
    testing_support::ScratchDir dir;
    const sim::Motion motion;
    for (double t : {0.0, 15.0, 67.5, 128.0, 225.0, 345.0}) {
        const sim::Truth x = motion.at(t);
        // The same three words carry angles in one mode and rates in the other, so each instant is
        // encoded both ways.
        for (bool angle_mode : {false, true}) {
            const std::string p = sim::InsUnit::encode_packet(x, angle_mode, 7, 1234);
            const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
            // Checked before decoding, since the decoder gets a bare pointer and no length.
            ASSERT_EQ(p.size(), 24u);
            ASSERT_TRUE(ins_packet_valid(bytes));
            decode_ins_sample(bytes);
            // One step of a signed 16-bit word as a fraction of its full scale. Each tolerance is
            // a single step: 3 g for accelerations (about 0.0009 m/s^2), 180 degrees for roll and
            // pitch, 80 for yaw, 150 for rates.
            const double g = kGravity, count = 1.0 / 32768.0;
            EXPECT_NEAR(ins_data.accelX * g, x.accNorth, 3 * count * g) << t;
            EXPECT_NEAR(ins_data.accelY * g, x.accEast, 3 * count * g) << t;
            EXPECT_NEAR(ins_data.accelZ * g, x.accUp, 3 * count * g) << t;
            if (angle_mode) {
                EXPECT_NEAR(ins_data.roll, x.roll, 180 * count) << t;
                EXPECT_NEAR(ins_data.pitch, x.pitch, 180 * count) << t;
                EXPECT_NEAR(ins_data.yaw, x.yaw, 80 * count) << t;
            } else {
                EXPECT_NEAR(ins_data.rollRate, x.rollRate, 150 * count) << t;
                EXPECT_NEAR(ins_data.pitchRate, x.pitchRate, 150 * count) << t;
                EXPECT_NEAR(ins_data.yawRate, x.yawRate, 150 * count) << t;
            }
            EXPECT_EQ(ins_data.word7, 7.0);
            EXPECT_EQ(ins_data.word9, 1234.0);
        }
    }
    // Beyond the words' ranges the values are held at their ends.
    sim::Truth extreme;
    extreme.yaw = 95.0;
    extreme.accNorth = 40.0;
    const std::string p = sim::InsUnit::encode_packet(extreme, true, 0, 0);
    decode_ins_sample(reinterpret_cast<const unsigned char*>(p.data()));
    // 95 degrees exceeds the 80 degree scale, so the word stops at 32767, about 79.998 degrees.
    // Without the clamp it could wrap to a negative yaw.
    EXPECT_EQ(ins_data.yaw, 32767 * 80.0 / 32768.0);
    // 40 m/s^2 is about 4.1 g, beyond the 3 g scale. The decoder takes its bias off after scaling,
    // so the limit appears shifted by that amount.
    EXPECT_EQ(ins_data.accelX, 32767 * 3.0 / 32768.0 - kInsAccelBiasX);
}

TEST(SimLine, SendsAtTheLineRateAndCanBeOpenedAgainAfterAClose) {
    sim::Line line(9600);
    ASSERT_TRUE(line.ok());
    std::atomic<bool> stop{false};
    // The second round repeats the first on the same line, which shows that a close does not end
    // it.
    for (int round = 0; round < 2; ++round) {
        const platform::Handle h = platform::open_device(line.slave_path().c_str());
        ASSERT_NE(h, platform::kInvalidHandle) << round;
        // In order: 100 ms allowed between bytes, nothing per byte, 2000 ms for the read as a
        // whole, and no write limits. A line that sends nothing thus fails the case instead of
        // hanging it.
        platform::CommTimeouts t{100, 0, 2000, 0, 0};
        platform::set_comm_timeouts(h, &t);
        const std::string bytes(96, 'x');  // 100 ms at 960 bytes/s
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.send(bytes.data(), bytes.size(), stop));
        char in[96];
        std::uint32_t n = 0;
        ASSERT_TRUE(platform::read_device(h, in, sizeof in, &n));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(n, 96u);
        // A byte takes ten bits on the wire, so 9600 baud is 960 bytes/s. Only the lower bound is
        // tested, just under 100 ms, since a busy machine may take longer.
        EXPECT_GE(took, 0.095);
        platform::close_device(h);
        char idle[1];
        line.receive(idle, 1, 60);  // a quiet moment lets the port be opened again
    }
    line.drop();
    EXPECT_FALSE(line.ok());
}
