// The accelerometer link: the message scan, the integration of one reading
// on a fixed clock, the three kinds of reading, the dead line and the log,
// and a reading from a real port on a pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "accl/accl.h"
#include "serial/serial.h"
#include "support/console.h"
#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/scripted_backend.h"

using testing_support::Call;
using testing_support::ConsoleCapture;
using testing_support::Pty;
using testing_support::ScratchDir;
using testing_support::ScriptedBackend;

namespace {

// One whole message as the module sends it: 29 bytes with the line end.
const std::string kMessage = "x= 0.012 y=-0.981 z= 0.100 \r\n";

// A 29-byte buffer holding the text and zeros after it.
struct Message {
    // The zeros matter for texts shorter than a message: the scan then sees no stray labels behind
    // them. A full 29-byte text leaves no terminator at all.
    char bytes[kAcclMessageSize] = {0};
    explicit Message(const std::string& text) {
        // The smaller of the two sizes keeps a longer text from running past the buffer.
        std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), sizeof bytes));
    }
};

// Text placed at a given position of an otherwise blank message.
std::string at(int position, const std::string& text) {
    // The filler is a dot because it is neither a label nor a character that can start a value.
    return std::string(position, '.') + text;
}

void set3(double (&v)[3], double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The default tolerance is half a unit of the sixth decimal, the rounding error of expected values
// written with six decimals.
void expect3(const double (&v)[3], double x, double y, double z, double tolerance = 5e-7) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// Every running value back to its program-start state, on a scripted device
// with a fixed clock, in a fresh working directory.
class AcclReading : public ::testing::Test {
protected:
    // The running values are globals that outlive a test, so one left over would shift the next
    // test's integration.
    void SetUp() override {
        accl_start_time = accl_end_time = accl_time_step = 0.0;
        set3(accl_acceleration, 0, 0, 0);
        set3(accl_velocity, 0, 0, 0);
        set3(accl_position, 0, 0, 0);
        set3(accl_velocity_prev, 0, 0, 0);
        device.fixed_clock = true;
        // No opener runs here; the reader finds the scripted device through the same global handle
        // that an opener would fill.
        accl_port = ScriptedBackend::kHandle;
    }

    ScratchDir dir;
    ScriptedBackend device;
};

}  // namespace

// The rules the rows pin down: a value must start with a blank or '-', it is cut at six
// characters, a repeated label overwrites the earlier value, and an axis without a usable value
// gets an empty text while the others are still taken.
TEST(AcclScan, TableOfMessages) {
    struct Case {
        const char* what;
        std::string message;
        const char* x;
        const char* y;
        const char* z;
    };
    // The two rows near the end mark the search limit. With the label at 22, the value starts at
    // 24 and bytes 24 to 28 give five characters; a label at 23 is ignored although four bytes
    // would follow its '='.
    const Case cases[] = {
        {"the three axes", kMessage, " 0.012", "-0.981", " 0.100"},
        {"upper-case labels", "X= 0.012 Y=-0.981 Z= 0.100", " 0.012", "-0.981", " 0.100"},
        {"'+' is not a sign", "x=+0.500 y=-0.981 z= 0.100", "", "-0.981", " 0.100"},
        {"no sign or space", "x=0.5000 y=-0.981 z= 0.100", "", "-0.981", " 0.100"},
        {"labels missing", "hello, no values here", "", "", ""},
        {"six characters only", "x=-12.34567", "-12.34", "", ""},
        {"a later label wins", "x= 0.100 x=-0.200 z= 0.300", "-0.200", "", " 0.300"},
        {"message starting mid-way", "981 z= 0.100\r\nx= 0.012 y=-0", " 0.012", "", " 0.100"},
        {"label at 22: five bytes", at(22, "x= 1.23"), " 1.23", "", ""},
        {"label at 23 is not searched", at(23, "y=-1.2"), "", "", ""},
        {"all zero", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const AcclValues v = scan_accl_message(Message(c.message).bytes);
        // Compares the characters, not the pointers; the row's description is printed on failure.
        EXPECT_STREQ(v.xval, c.x) << c.what;
        EXPECT_STREQ(v.yval, c.y) << c.what;
        EXPECT_STREQ(v.zval, c.z) << c.what;
    }
}

// The step is (1500 - 1000) / 1000 = 0.5 s. From rest, x gains 0.117974 * 0.5 = 0.058987 in
// velocity and moves 0.117974 * 0.5 * 0.5 / 2 = 0.014747.
TEST_F(AcclReading, FullReadingIntegratesOverTheStepAndLogsOneLine) {
    accl_start_time = 1000.0;
    device.ticks = 1500;
    device.input = kMessage;
    ConsoleCapture console;
    read_accelerometer(0);
    EXPECT_EQ(console.take(),
              "\nstart time : 1000.000000\nend time : 1500.000000\n"
              "Recieved: x= 0.012 y=-0.981 z= 0.100 \r\n\n"
              "Before Change Acceleration : 0.117974 -9.644407 0.983120\n"
              "Acceleration : 0.117974 -9.644407 0.983120\n"
              "Position :0.014747 -1.205551 0.122890\n"
              "Time : 0.500000\n");
    expect3(accl_velocity, 0.058987, -4.822204, 0.491560);
    expect3(accl_velocity_prev, 0.058987, -4.822204, 0.491560);
    expect3(accl_position, 0.014747, -1.205551, 0.122890);
    EXPECT_EQ(accl_end_time, 1500.0);
    // The end of this reading becomes the start of the next, so consecutive steps leave no gap.
    EXPECT_EQ(accl_start_time, 1500.0);
    // The reader purges both directions, so that bytes piled up behind this message are not taken
    // for the next reading.
    EXPECT_EQ(device.purge_flags, platform::kPurgeRxClear | platform::kPurgeTxClear);
    // The last column is the end time in seconds: 1500 ms is logged as 1.500000.
    EXPECT_EQ(dir.read("accl.txt"), "0.117974 -9.644407 0.983120 1.500000\n");

    // The next reading, a second later, starts from the velocity carried over.
    device.ticks = 2500;
    device.input = kMessage;
    read_accelerometer(0);
    // The wider tolerance allows for adding two expected values that are each rounded to six
    // decimals.
    expect3(accl_velocity, 0.058987 + 0.117974, -4.822204 - 9.644407, 0.491560 + 0.983120, 2e-6);
    // Over 1 s, x moves 0.058987 from the carried velocity and 0.117974 / 2 from the acceleration.
    // The 0.014747 of the first reading is not in the sum: accl_position holds the movement of the
    // last step alone.
    expect3(accl_position, 0.058987 + 0.058987, -4.822204 - 4.822204, 0.491560 + 0.491560, 2e-6);
    EXPECT_EQ(dir.read("accl.txt"),
              "0.117974 -9.644407 0.983120 1.500000\n0.117974 -9.644407 0.983120 2.500000\n");
}

// What a reading tells its caller of the message it took. An axis without
// its label still reads 0.0, as it always did; the caller is told.
TEST_F(AcclReading, TellsWhetherTheMessageWasFramedAndLabelled) {
    struct Case {
        const char* what;
        std::string input;
        bool taken, framed, labelled;
        double y;  // m/s^2
    };
    const Case cases[] = {
        {"the module's message", kMessage, true, true, true, -9.644407},
        {"no y label", "x= 0.012 Y:-0.981 z= 0.100 \r\n", true, true, false, 0.0},
        {"no line end: a stream read out of step", "0.100 x= 0.012 y=-0.981 z= 0.", true, false,
         false, -9.644407},
        {"labelled, but no line end", "x= 0.012 y=-0.981 z= 0.100 ..", true, false, true,
         -9.644407},
        {"a value that is not a number", "x=   abc y=-0.981 z= 0.100 \r\n", false, true, false,
         0.0},
        {"nothing came", "", true, false, false, 0.0},
    };
    for (const Case& c : cases) {
        accl_acceleration[1] = 0.0;
        device.input = c.input;
        AcclReadResult r;
        {
            ConsoleCapture console;
            r = read_accelerometer_checked(kAcclFullReading);
        }
        EXPECT_EQ(r.taken, c.taken) << c.what;
        EXPECT_EQ(r.framed, c.framed) << c.what;
        EXPECT_EQ(r.labelled, c.labelled) << c.what;
        EXPECT_EQ(r.bytes, c.input.size()) << c.what;
        EXPECT_NEAR(accl_acceleration[1], c.y, 5e-6) << c.what;
    }
}

// The two messages differ on each axis, so the acceleration shows which one was used. The start
// time is printed while still 0 and then set to the end time; the step is therefore zero, and
// velocity and position stay at zero whatever the acceleration.
TEST_F(AcclReading, FirstReadingDiscardsAMessageAndCoversNoTime) {
    device.ticks = 123456;
    device.input = std::string("x=-0.500 y= 0.250 z= 1.000 \r\n") + kMessage;
    ConsoleCapture console;
    read_accelerometer(kAcclFirstReading);
    const std::string out = console.take();
    // rfind with position 0 can match only at the very start, so this is a test for the beginning
    // of the output.
    EXPECT_EQ(out.rfind("\nstart time : 0.000000\nend time : 123456.000000\n", 0), 0u) << out;
    EXPECT_NE(out.find("Position :0.000000 0.000000 0.000000\nTime : 0.000000\n"),
              std::string::npos)
        << out;
    expect3(accl_acceleration, 0.117974, -9.644407, 0.983120);
    expect3(accl_velocity, 0, 0, 0);
    EXPECT_EQ(accl_start_time, 123456.0);
    EXPECT_EQ(device.count(Call::read), 2);
}

TEST_F(AcclReading, ShortReadKeepsTheDiscardedMessagesBytes) {
    // The real read delivers 10 bytes: the rest of the buffer is still the
    // discarded message, whose y and z are then parsed.
    device.input = "x= 0.111 y= 0.222 z= 0.333 \r\nx=-0.500 y";
    // One limit per read in turn: the discarded message comes whole, then 10 bytes. Those end with
    // the new 'y' at position 9, and the '=' that completes the label is the old one at position
    // 10.
    device.read_limits = {29, 10};
    ConsoleCapture console;
    read_accelerometer(kAcclFirstReading);
    expect3(accl_acceleration, -0.5 * kGravity, 0.222 * kGravity, 0.333 * kGravity);
}

// The sevens and nines are markers that an unwanted write would change. Only accl_velocity_prev
// takes the 0.117974 * 0.5 = 0.058987, and the console output stops before the lines for
// acceleration, position and time.
TEST_F(AcclReading, VelocityStartSetsOnlyThePreviousVelocityAndEndsItsLogLine) {
    accl_start_time = 1000.0;
    device.ticks = 1500;
    device.input = kMessage;
    set3(accl_velocity, 7, 7, 7);
    set3(accl_position, 9, 9, 9);
    ConsoleCapture console;
    read_accelerometer(kAcclVelocityStart);
    EXPECT_EQ(console.take(),
              "\nstart time : 1000.000000\nend time : 1500.000000\n"
              "Recieved: x= 0.012 y=-0.981 z= 0.100 \r\n\n"
              "Before Change Acceleration : 0.117974 -9.644407 0.983120\n");
    expect3(accl_velocity_prev, 0.058987, -4.822204, 0.491560);
    expect3(accl_velocity, 7, 7, 7);
    expect3(accl_position, 9, 9, 9);

    device.ticks = 2000;
    device.input = kMessage;
    // A second reading is needed to see the line end: had the first left its log line open, this
    // one's values would run on behind it.
    read_accelerometer(0);
    EXPECT_EQ(dir.read("accl.txt"),
              "0.117974 -9.644407 0.983120 1.500000\n0.117974 -9.644407 0.983120 2.000000\n");
}

TEST_F(AcclReading, StepAcrossATickWrapIsTheRealInterval) {
    // The 32-bit millisecond count wraps at 4294967296. The start lies 296 ms before the wrap and
    // the end 204 ms after it, so 500 ms passed; a plain subtraction would give about -4294967 s.
    accl_start_time = 4294967296.0 - 296.0;
    device.ticks = 204;
    device.input = kMessage;
    ConsoleCapture console;
    read_accelerometer(0);
    // Exact comparison is sound here: a double holds whole milliseconds of this size exactly, and
    // 0.5 as well.
    EXPECT_EQ(accl_time_step, 0.5);
    EXPECT_NE(console.take().find("Time : 0.500000\n"), std::string::npos);
    expect3(accl_position, 0.014747, -1.205551, 0.122890);
}

// The state is filled with distinct values, so a partial update shows. The console already prints
// the new end time 1500 while accl_end_time stays 900: the times are stored only once a reading
// has succeeded.
TEST_F(AcclReading, DeadLineGivesUpAfterTenReadsAndChangesNothing) {
    accl_start_time = 1000.0;
    accl_end_time = 900.0;
    accl_time_step = 0.1;
    set3(accl_acceleration, 1, 2, 3);
    set3(accl_velocity, 4, 5, 6);
    set3(accl_position, 7, 8, 9);
    set3(accl_velocity_prev, 4, 5, 6);
    device.ticks = 1500;
    // Without a count the failure lasts for the whole test.
    device.fail(Call::read, platform::kErrorGenFailure);
    ConsoleCapture console;
    read_accelerometer(0);
    std::string expected = "\nstart time : 1000.000000\nend time : 1500.000000\n";
    for (int i = 0; i < kAcclReadAttempts; ++i) expected += "Serial Read Error\n";
    EXPECT_EQ(console.take(), expected);
    EXPECT_EQ(device.count(Call::read), kAcclReadAttempts);
    // The waits fall between attempts, with none after the last: 9 * 200 ms * 29 bytes = 52200 ms,
    // counted by the scripted device and not really slept.
    EXPECT_EQ(device.slept_ms, (kAcclReadAttempts - 1) * 200u * kAcclMessageSize);
    EXPECT_EQ(accl_start_time, 1000.0);
    EXPECT_EQ(accl_end_time, 900.0);
    EXPECT_EQ(accl_time_step, 0.1);
    expect3(accl_acceleration, 1, 2, 3);
    expect3(accl_velocity, 4, 5, 6);
    expect3(accl_position, 7, 8, 9);
    expect3(accl_velocity_prev, 4, 5, 6);
    EXPECT_EQ(dir.read("accl.txt"), "");
}

TEST_F(AcclReading, LineThatRecoversWithinTheAttemptsGivesTheReading) {
    // One failure fewer than the limit, so the last permitted attempt is the one that succeeds.
    device.fail(Call::read, platform::kErrorGenFailure, kAcclReadAttempts - 1);
    device.input = kMessage;
    ConsoleCapture console;
    read_accelerometer(0);
    const std::string out = console.take();
    EXPECT_NE(out.find("Serial Read Error\nRecieved: x= 0.012"), std::string::npos) << out;
    expect3(accl_acceleration, 0.117974, -9.644407, 0.983120);
    EXPECT_EQ(dir.read("accl.txt"), "0.117974 -9.644407 0.983120 0.000000\n");
}

// The error is printed ahead of the start time, which shows that the log is opened before the port
// is read. Failing to open it costs the log line but not the reading.
TEST_F(AcclReading, UnopenableLogIsReportedAndTheReadingGoesOn) {
    ASSERT_EQ(mkdir("accl.txt", 0755), 0);  // a directory cannot be opened for appending
    device.input = kMessage;
    ConsoleCapture console;
    read_accelerometer(0);
    const std::string out = console.take();
    EXPECT_EQ(out.rfind("\nfile open error\nstart time : ", 0), 0u) << out;
    EXPECT_NE(out.find("Time : "), std::string::npos) << out;
    expect3(accl_acceleration, 0.117974, -9.644407, 0.983120);
}

TEST_F(AcclReading, LineNoiseIsShownAsDots) {
    // 0x01 lies below the printable range, 0x7f just above it and 0xff far above; TAB, CR and LF
    // are kept as layout. The dots affect the display alone. With no y label, that axis reads 0.
    device.input = "x= 0.012\x01\x7f\xff\tz= 0.100\r\n";
    ConsoleCapture console;
    read_accelerometer(0);
    EXPECT_NE(console.take().find("Recieved: x= 0.012...\tz= 0.100\r\n\n"), std::string::npos);
    expect3(accl_acceleration, 0.117974, 0.0, 0.983120);
}

// A value text that holds no number is refused and the reading gives up, as
// on a dead line; a number with the message's text after it is a value.
TEST_F(AcclReading, ValueThatIsNotANumberGivesNoReading) {
    struct Case {
        std::string message;
        const char* refused;  // the console line, or nullptr for a reading
    };
    const Case cases[] = {
        {"x=   abc y=-0.981 z= 0.100 \r\n", "Accl x value not a number\n"},
        {"x= 0.012 y=- 0.98 z= 0.100 \r\n", "Accl y value not a number\n"},
        {"x= 0.012 y=   nan z= 0.100 \r\n", "Accl y value not a number\n"},
        {"x= 0.012 y=-1e999 z= 0.100 \r\n", "Accl y value not a number\n"},
        {"x= 0.012 y=-0.981 z=      \r\n", "Accl z value not a number\n"},
        {"x= 0.012 y=-0.981 z= \x01\x02\x03\r\n", "Accl z value not a number\n"},
        {"x= 0.5 y=-0.981 z= 1e-1 \r\n", nullptr},
    };
    for (const Case& c : cases) {
        accl_start_time = 1000.0;
        set3(accl_acceleration, 1, 2, 3);
        set3(accl_velocity_prev, 4, 5, 6);
        device.ticks = 1500;
        device.input = c.message;
        ConsoleCapture console;
        read_accelerometer(0);
        const std::string out = console.take();
        if (c.refused) {
            EXPECT_NE(out.find(std::string("\n") + c.refused), std::string::npos) << out;
            EXPECT_EQ(out.find("Acceleration"), std::string::npos) << out;
            EXPECT_EQ(accl_start_time, 1000.0) << c.message;
            expect3(accl_acceleration, 1, 2, 3);
            expect3(accl_velocity_prev, 4, 5, 6);
            EXPECT_EQ(dir.read("accl.txt"), "") << c.message;
        } else {
            EXPECT_EQ(out.find("not a number"), std::string::npos) << out;
            expect3(accl_acceleration, 0.5 * kGravity, -0.981 * kGravity, 0.1 * kGravity);
        }
    }
}

// An empty read is a success, unlike a failed one, and leaves a buffer of zeros. No label is
// found, and an empty value text counts as 0, whereas a value of blanks after a label is refused.
TEST_F(AcclReading, NothingReceivedReadsZeroOnEveryAxis) {
    ConsoleCapture console;
    read_accelerometer(0);
    EXPECT_NE(console.take().find("Recieved: \nBefore Change Acceleration : 0.000000 0.000000 "
                                  "0.000000\n"),
              std::string::npos);
}

// The real POSIX port code on a pseudo-terminal.
class AcclDevice : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PTY();
        set3(accl_velocity_prev, 0, 0, 0);
        // Has to precede the opener, which finds the pseudo-terminal through COM number 1.
        pty.map_as_com(1);
        // Swallows the opener's step-by-step report; it ends with SetUp, before a test starts its
        // own capture.
        ConsoleCapture quiet;
        open_accl_port(1);
        ASSERT_NE(accl_port, platform::kInvalidHandle);
    }
    // The openers never close a port, so the handle is given back here, while the pseudo-terminal
    // member still exists.
    void TearDown() override { platform::close_device(accl_port); }

    ScratchDir dir;
    Pty pty;
};

TEST_F(AcclDevice, ReadsAMessageFromThePortAndDiscardsTheRest) {
    // Both messages are waiting before the read starts. The nines of the second would show up in
    // the next reading if the purge were missing.
    pty.send(kMessage + "x= 9.999 y= 9.999 z= 9.999\r\n");
    ConsoleCapture console;
    read_accelerometer(0);
    console.take();
    expect3(accl_acceleration, 0.117974, -9.644407, 0.983120);
    const std::string line = dir.read("accl.txt");
    EXPECT_EQ(line.rfind("0.117974 -9.644407 0.983120 ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');

    // The purge dropped the second message: the next reading sees only what
    // the module sends after it.
    pty.send("x=-0.250 y= 0.000 z= 1.000 \r\n");
    read_accelerometer(0);
    expect3(accl_acceleration, -0.25 * kGravity, 0.0, kGravity);
}

TEST_F(AcclDevice, DroppedLineGivesUpAfterTenReads) {
    // Real reads on a line that has gone; only the waits between attempts
    // are counted instead of slept.
    ScriptedBackend clock;
    // Device calls go through to the real port but are still counted, which the check on the
    // number of reads relies on.
    clock.script_device = false;
    clock.fixed_clock = true;
    // Comes after the opener has run, so the handle is valid and it is the reads that fail.
    pty.hang_up();
    ConsoleCapture console;
    read_accelerometer(0);
    const std::string out = console.take();
    std::size_t errors = 0;
    // Each search resumes one character behind the last hit, so every message is counted once.
    for (std::size_t at = out.find("Serial Read Error\n"); at != std::string::npos;
         at = out.find("Serial Read Error\n", at + 1)) {
        ++errors;
    }
    EXPECT_EQ(errors, static_cast<std::size_t>(kAcclReadAttempts));
    EXPECT_EQ(clock.count(Call::read), kAcclReadAttempts);
    EXPECT_EQ(dir.read("accl.txt"), "");
}

// A reading that began inside a message leaves the line alone until it has
// been quiet for the gap between two messages, and clears it there: the
// next reading starts on a message. A framed reading changes nothing.
TEST(AcclAligner, RealignsAtTheGapAfterAReadingBegunInsideAMessage) {
    ScriptedBackend backend;
    backend.script_waiting = true;
    accl_port = ScriptedBackend::kHandle;
    AcclAligner aligner;
    AcclReadResult framed;
    framed.framed = true;
    aligner.took(framed);
    EXPECT_TRUE(aligner.ready(0.0));

    aligner.took(AcclReadResult{});  // the tail of one message, the head of the next
    backend.input = "0.02 Y=+0";
    EXPECT_FALSE(aligner.ready(100.0));
    backend.input += "0.01 Z=+1.00";  // the message still coming in
    EXPECT_FALSE(aligner.ready(110.0));
    EXPECT_FALSE(aligner.ready(110.0 + kAcclQuietMs - 1.0));
    EXPECT_FALSE(backend.input.empty());
    EXPECT_FALSE(aligner.ready(110.0 + kAcclQuietMs));  // quiet long enough: cleared
    EXPECT_TRUE(backend.input.empty());
    EXPECT_TRUE(aligner.ready(200.0));
}
