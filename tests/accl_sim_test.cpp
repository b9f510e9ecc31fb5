// The simulated accelerometer module: its message form, and the reader on a
// real port taking back the values the module sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "accl/accl.h"
#include "accl_module.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

using testing_support::ConsoleCapture;
using testing_support::ScratchDir;

// Encodes three values, then scans the text with the reader's own parser, so module and reader
// cannot drift apart on the column layout unnoticed.
TEST(AcclModuleMessage, TableOfValues) {
    struct Case {
        double x, y, z;
        const char* message;
    };
    // The last row shows the limits of the form: 12.5 is sent as 9.999, and -0.0004 rounds to zero
    // at three decimals but keeps its minus sign.
    const Case cases[] = {
        {0.012, -0.981, 0.1, "x= 0.012 y=-0.981 z= 0.100 \r\n"},
        {0.0, 0.0, 1.0, "x= 0.000 y= 0.000 z= 1.000 \r\n"},
        {12.5, -12.5, -0.0004, "x= 9.999 y=-9.999 z=-0.000 \r\n"},  // held to six characters
    };
    for (const Case& c : cases) {
        const std::string m = sim::AcclModule::encode_message(c.x, c.y, c.z);
        EXPECT_EQ(m, c.message);
        char bytes[kAcclMessageSize];
        // string::copy adds no terminator, so the scan gets the bare bytes, as after a device
        // read.
        m.copy(bytes, sizeof bytes);
        const AcclValues v = scan_accl_message(bytes);
        // The values stand at fixed columns, six characters each from 2, 11 and 20; the gaps hold
        // the next axis's label and '='.
        EXPECT_EQ(std::string(v.xval) + v.yval + v.zval,
                  m.substr(2, 6) + m.substr(11, 6) + m.substr(20, 6));
    }
}

namespace {

struct Sent {
    double x, y, z;
};

// Turns the recorded texts back into numbers, so the comparison uses the three decimals that went
// over the line and not the motion's exact values. An item that does not yield all three numbers
// is left out.
std::vector<Sent> sent_values(const sim::Record& record) {
    std::vector<Sent> out;
    for (const sim::SentItem& item : record.items()) {
        Sent s{};
        if (std::sscanf(item.bytes.c_str(), "x=%lf y=%lf z=%lf", &s.x, &s.y, &s.z) == 3) {
            out.push_back(s);
        }
    }
    return out;
}

// Waits until the module has sent one more message than now.
bool wait_for_message(const sim::Record& record) {
    const std::size_t before = record.count(sim::Mark::intact);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (record.count(sim::Mark::intact) == before) {
        // The count is tested before the deadline, so a message that arrives during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(AcclModuleDevice, ReaderTakesBackTheValuesTheModuleSent) {
    SKIP_WITHOUT_PTY();
    ScratchDir dir;
    const sim::Motion motion;
    sim::InstrumentConfig config;
    config.com = sim::AcclModule::kDefaultCom;
    sim::AcclModule module(config, motion);
    ASSERT_TRUE(module.ok());
    // Must come before the opener, which looks the device up by its COM number; the final 1
    // replaces a value left by an earlier test.
    setenv("COM1", module.slave_path().c_str(), 1);
    ConsoleCapture console;
    // The opener's purge discards waiting bytes, so the module starts sending only afterwards.
    open_accl_port(1);
    ASSERT_NE(accl_port, platform::kInvalidHandle);
    module.start();

    // Start between two messages; each reading then ends with a message's
    // last byte and its purge falls in the quiet time before the next.
    ASSERT_TRUE(wait_for_message(module.record()));
    platform::purge_comm(accl_port, platform::kPurgeRxClear | platform::kPurgeTxClear);
    std::vector<Sent> read;
    for (int i = 0; i < 4; ++i) {
        // The first reading discards one message and takes the next, so four readings use at least
        // five messages.
        read_accelerometer(i == 0 ? kAcclFirstReading : 0);
        // Copied at once because the next reading overwrites these globals; dividing by kGravity
        // gives back the units of the message.
        read.push_back(Sent{accl_acceleration[0] / kGravity, accl_acceleration[1] / kGravity,
                            accl_acceleration[2] / kGravity});
    }
    module.stop();
    platform::close_device(accl_port);

    // Each reading is one message the module sent, later than the one before.
    const std::vector<Sent> sent = sent_values(module.record());
    // Moves only forward through the sent messages, which is what proves the order. Messages that
    // were discarded or purged are stepped over.
    std::size_t next = 0;
    for (const Sent& r : read) {
        while (next < sent.size() &&
               !(std::abs(sent[next].x - r.x) < 1e-9 && std::abs(sent[next].y - r.y) < 1e-9 &&
                 std::abs(sent[next].z - r.z) < 1e-9)) {
            ++next;
        }
        ASSERT_LT(next, sent.size()) << "read " << r.x << " " << r.y << " " << r.z;
        EXPECT_NEAR(r.z, 1.0, 0.01);  // standing still at the start of the drive
        // Without this step two readings could match the same message, as values may repeat while
        // the vehicle stands still.
        ++next;
    }
    const std::string log = dir.read("accl.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_NE(console.take().find("Recieved: x="), std::string::npos);
}

TEST(AcclModuleDevice, SilentModuleGivesAReadingOfZerosAfterTheReadTimeOut) {
    SKIP_WITHOUT_PTY();
    ScratchDir dir;
    const sim::Motion motion;
    sim::InstrumentConfig config;
    config.faults.silent = true;
    sim::AcclModule module(config, motion);
    ASSERT_TRUE(module.ok());
    setenv("COM1", module.slave_path().c_str(), 1);
    ConsoleCapture console;
    open_accl_port(1);
    module.start();
    // Ones, so that zeros afterwards must have been written by the reading.
    accl_acceleration[0] = accl_acceleration[1] = accl_acceleration[2] = 1.0;
    // Blocks for up to 200 ms * 29 bytes = 5800 ms. Running out of time is a success with no
    // bytes, not a read error, so there is no second attempt.
    read_accelerometer(0);
    module.stop();
    platform::close_device(accl_port);
    EXPECT_NE(console.take().find("Recieved: \nBefore Change Acceleration : 0.000000 0.000000 "
                                  "0.000000\n"),
              std::string::npos);
    // Only the start of the line is compared, since the time at its end comes from the real clock.
    EXPECT_EQ(dir.read("accl.txt").rfind("0.000000 0.000000 0.000000 ", 0), 0u);
    EXPECT_EQ(module.record().items().size(), 0u);
}
