// The navigator's command line and its port options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// Builds an argv as main would get it. The program name goes in first, since parsing is expected
// to start after argv[0], and before any pointer is taken, because an insertion can move the
// strings. The words are taken by value, so w.data() points into this call's own copies, which are
// gone when it returns. No null pointer closes the array: argc is its only limit.
NavCommand parse(std::vector<std::string> words, NavOptions& options) {
    words.insert(words.begin(), "gpsins-nav");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return parse_nav_options(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(NavOptions, DefaultsAreThePortsOfTheThreeInstruments) {
    // Checked after a parse of no words, so both the initial values and a parser that overwrote
    // them would show. The duration of 0 cannot be typed, as --duration refuses it.
    NavOptions o;
    ASSERT_EQ(parse({}, o), NavCommand::run);
    EXPECT_EQ(o.ins, "COM8");
    EXPECT_EQ(o.gps, "COM2");
    EXPECT_EQ(o.accl, "COM1");
    EXPECT_EQ(o.dir, "");
    EXPECT_EQ(o.duration, 0.0);
    EXPECT_EQ(o.gps_baud, 4800u);
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(o.nmea_out, "");
    EXPECT_EQ(o.nmea_baud, 4800u);
}

TEST(NavOptions, EveryOptionIsTaken) {
    NavOptions o;
    // Each value differs from its default, so an option that was accepted but not stored fails
    // below. The ports stay as written ("3" is not turned into "COM3"); nav_port_number makes the
    // number later.
    ASSERT_EQ(parse({"--ins", "3", "--gps", "/dev/ttyUSB0", "--accl", "COM12", "--dir", "run",
                     "--duration", "2.5", "--quiet", "--nmea-out", "COM5", "--nmea-baud", "38400",
                     "--gps-baud", "115200"},
                    o),
              NavCommand::run);
    EXPECT_EQ(o.nmea_out, "COM5");
    EXPECT_EQ(o.nmea_baud, 38400u);
    EXPECT_EQ(o.ins, "3");
    EXPECT_EQ(o.gps, "/dev/ttyUSB0");
    EXPECT_EQ(o.accl, "COM12");
    EXPECT_EQ(o.dir, "run");
    EXPECT_EQ(o.duration, 2.5);
    EXPECT_EQ(o.gps_baud, 115200u);
    EXPECT_TRUE(o.quiet);
}

TEST(NavOptions, HelpAndMistakes) {
    // Help is still found after a valid option, a value option at the end of the line is an error,
    // and so is a word that belongs to no option. Numbers must be used up whole ("10s", "9600x"),
    // and a baud rate must be a known one: 4801 is refused though 4800 is the default.
    const struct {
        std::vector<std::string> words;
        NavCommand expected;
    } cases[] = {
        {{"--help"}, NavCommand::help},
        {{"--quiet", "-h"}, NavCommand::help},
        {{"--speed", "3"}, NavCommand::error},
        {{"--gps"}, NavCommand::error},
        {{"--dir", ""}, NavCommand::error},
        {{"--duration", "0"}, NavCommand::error},
        {{"--duration", "-5"}, NavCommand::error},
        {{"--duration", "10s"}, NavCommand::error},
        {{"COM8"}, NavCommand::error},
        {{"--version"}, NavCommand::version},
        {{"--nmea-out"}, NavCommand::error},
        {{"--nmea-baud", "4801"}, NavCommand::error},
        {{"--nmea-baud", "fast"}, NavCommand::error},
        {{"--gps-baud", "9601"}, NavCommand::error},
        {{"--gps-baud", "9600x"}, NavCommand::error},
        {{"--gps-baud"}, NavCommand::error},
        {{"--status"}, NavCommand::error},
        {{"--status", "narrow"}, NavCommand::error},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so nothing taken by one row reaches the next.
        NavOptions o;
        EXPECT_EQ(parse(c.words, o), c.expected) << c.words[0];
    }
}

// --status picks the status line, which is the quiet mode's: it implies
// --quiet.
TEST(NavOptions, StatusStyleImpliesQuiet) {
    NavOptions o;
    EXPECT_EQ(o.status, StatusStyle::short_line);
    ASSERT_EQ(parse({"--status", "wide"}, o), NavCommand::run);
    EXPECT_EQ(o.status, StatusStyle::wide);
    EXPECT_TRUE(o.quiet);
    // Parsed into the same options, which now hold wide. With fresh ones the short style would be
    // there by default and the check would prove nothing.
    ASSERT_EQ(parse({"--status", "short"}, o), NavCommand::run);
    EXPECT_EQ(o.status, StatusStyle::short_line);
}

// On a terminal the short line is rewritten in place: each one returns to
// the line's start and is padded to the full width, so a shorter line
// leaves nothing of a longer one, and none ends the line.
TEST(StatusLineInPlace, RewritesOneLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The second argument asks for rewriting in place, whatever the stream is: the temporary file
    // here is no terminal.
    StatusLine line(StatusStyle::short_line, true);
    NavCounters c;
    line.start(c, 0.0, "waiting for a GPS fix");
    // Times are in milliseconds of the day: 1000.0 is shown as 00:00:01.
    line.update(out, c, 1000.0, NavRow());
    line.update(out, c, 2000.0, NavRow());
    std::rewind(out);
    std::string text;
    // The character is kept as an int, so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::fclose(out);
    // Two updates, each a carriage return and kStatusShortWidth characters. The first return is
    // therefore at index 0 and the second at 1 + kStatusShortWidth; start() adds nothing to the
    // stream.
    ASSERT_EQ(text.size(), 2u * (1 + kStatusShortWidth)) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text[0], '\r');
    EXPECT_EQ(text[1 + kStatusShortWidth], '\r');
    EXPECT_EQ(text.substr(1, 8), "00:00:01") << text;
    EXPECT_NE(text.find("waiting for a GPS fix"), std::string::npos) << text;
}

// A number is taken only within the range that makes sense for it; anything
// else (an infinity, a number too large or too small to mean anything) is
// refused with the range.
// The unit's setup: bolted in, on the car, unless told; a mounting or an
// axle given is known, not learnt.
TEST(NavOptions, UnitSetup) {
    NavOptions o;
    ASSERT_EQ(parse({}, o), NavCommand::run);
    EXPECT_EQ(o.setup.axes, InsAxes::unit);
    EXPECT_EQ(o.setup.platform, NavPlatform::car);
    EXPECT_FALSE(o.setup.mount_given);
    EXPECT_FALSE(o.setup.axle_given);
    // 0 lies below the least value --gps-sigma takes, 0.01, so it cannot be confused with one
    // given.
    EXPECT_EQ(o.gps_sigma, 0.0);  // each mode's own default

    // Values that begin with a minus sign, such as -1.1,0,-0.3, must be taken as the option's
    // value and not as another option.
    ASSERT_EQ(parse({"--ins-mount", "1.5,-5,7", "--gps-antenna", "0.3,0,1.2", "--ins-to-axle",
                     "-1.1,0,-0.3", "--platform", "person", "--ins-axes", "earth"},
                    o),
              NavCommand::run);
    EXPECT_EQ(o.setup.axes, InsAxes::earth);
    EXPECT_EQ(o.setup.platform, NavPlatform::person);
    EXPECT_TRUE(o.setup.mount_given);
    EXPECT_EQ(o.setup.mount[1], -5.0);
    EXPECT_EQ(o.setup.antenna[2], 1.2);
    EXPECT_TRUE(o.setup.axle_given);
    EXPECT_EQ(o.setup.axle[0], -1.1);
}

TEST(NavOptions, NumbersAreTakenWithinTheirRange) {
    // The ends of a range belong to it: 0.01 and 1000 for the sigma, -180 and 180 for the
    // mounting. A nan needs its own rows because it compares false with both ends, so a test for
    // "too small or too large" alone would let it pass. A triple is exactly three numbers, with no
    // comma after the last and no space before a comma.
    const struct {
        std::vector<std::string> words;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {{"--gps-sigma", "0.01"}, nullptr},
        {{"--gps-sigma", "1000"}, nullptr},
        {{"--gps-sigma", "inf"}, "--gps-sigma wants a number from 0.01 to 1000 (m), not inf"},
        {{"--gps-sigma", "nan"}, "--gps-sigma wants a number from 0.01 to 1000 (m), not nan"},
        {{"--gps-sigma", "1e300"}, "--gps-sigma wants a number from 0.01 to 1000 (m), not 1e300"},
        {{"--gps-sigma", "1e-300"}, "--gps-sigma wants a number from 0.01 to 1000 (m), not 1e-300"},
        {{"--rate", "0.1"}, nullptr},
        {{"--rate", "1e-300"},
         "--rate wants a number from 0.1 to 1000 (rows a second), not 1e-300"},
        {{"--rate", "1001"}, "--rate wants a number from 0.1 to 1000 (rows a second), not 1001"},
        {{"--duration", "1e6"}, nullptr},
        {{"--duration", "inf"}, "--duration wants a number from 0.1 to 1000000 (s), not inf"},
        {{"--duration", "1e300"}, "--duration wants a number from 0.1 to 1000000 (s), not 1e300"},
        {{"--duration", "0.01"}, "--duration wants a number from 0.1 to 1000000 (s), not 0.01"},
        {{"--ins-mount", "-180,90,180"}, nullptr},
        {{"--ins-mount", "0,181,0"},
         "--ins-mount wants X,Y,Z, three numbers from -180 to 180 (deg), not 0,181,0"},
        {{"--ins-mount", "1,2"},
         "--ins-mount wants X,Y,Z, three numbers from -180 to 180 (deg), not 1,2"},
        {{"--ins-mount", "1,2,3,"},
         "--ins-mount wants X,Y,Z, three numbers from -180 to 180 (deg), not 1,2,3,"},
        {{"--gps-antenna", "0.5,-0.2,1e2"}, nullptr},
        {{"--gps-antenna", "nan,0,0"},
         "--gps-antenna wants X,Y,Z, three numbers from -100 to 100 (m), not nan,0,0"},
        {{"--ins-to-axle", "1 ,2,3"},
         "--ins-to-axle wants X,Y,Z, three numbers from -100 to 100 (m), not 1 ,2,3"},
        {{"--ins-axes", "vehicle"}, "--ins-axes wants unit or earth, not vehicle"},
        {{"--platform", "train"}, "--platform wants car, boat or person, not train"},
    };
    for (const auto& c : cases) {
        NavOptions o;
        // The capture must be ended by GetCapturedStderr before the next turn starts another, so
        // both calls come before the continue.
        testing::internal::CaptureStderr();
        const NavCommand command = parse(c.words, o);
        const std::string err = testing::internal::GetCapturedStderr();
        // Every row needs two words, an option and its value; a shorter one would be read past its
        // end here.
        const std::string what = c.words[0] + " " + c.words[1];
        if (!c.refusal) {
            EXPECT_EQ(command, NavCommand::run) << what << ": " << err;
            continue;
        }
        EXPECT_EQ(command, NavCommand::error) << what;
        // The whole of stderr is compared, so a refusal is one line and nothing more, and it
        // quotes the value as typed: 1e300 stays 1e300.
        EXPECT_EQ(err, std::string("gpsins-nav: ") + c.refusal + "\n") << what;
    }
}

TEST(NavOptions, PortNumbers) {
    const struct {
        const char* option;
        int expected;
    } cases[] = {
        {"8", 8},   {"COM8", 8}, {"com12", 12}, {"\\\\.\\COM99", 99}, {"0", 0}, {"COM100", 0},
        {"COM", 0}, {"", 0},     {"8x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(nav_port_number(c.option, 97), c.expected) << c.option;
}

#ifndef _WIN32
// A device path is opened as the spare COM number, which then names it.
TEST(NavOptions, DevicePathIsMappedToTheSpareNumber) {
    // The call does two things: it returns the spare number and records the path under it. The
    // lookup by the COM98 name below checks the second, which a caller relies on when it opens the
    // port by number.
    EXPECT_EQ(nav_port_number("/dev/ttyUSB3", 98), 98);
    char device[64];
    EXPECT_STREQ(platform::resolve_device_path("\\\\.\\COM98", device, sizeof device),
                 "/dev/ttyUSB3");
    platform::name_com_device(98, "");
}
#endif

}  // namespace
