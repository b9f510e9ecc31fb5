// Real receiver captures through the GGA/VTG parse, as a serial line would
// deliver them: every fix the parse reports is checked against the
// sentences' own fields, split here independently, and the console may hold
// nothing but the parse's own lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "support/scratch_dir.h"

using testing_support::ScratchDir;

namespace {

std::string read_capture(const std::string& name) {
    std::ifstream in(std::string(GPSINS_DATA_DIR) + "/nmea/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines with their line ends.
std::vector<std::string> split_lines(const std::string& capture) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < capture.size()) {
        std::size_t end = capture.find('\n', at);
        end = end == std::string::npos ? capture.size() : end + 1;
        lines.push_back(capture.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool starts_with(const std::string& text, const char* name) {
    return text.compare(0, std::strlen(name), name) == 0;
}

// A sentence's fields: the name first, the checksum tail cut off.
std::vector<std::string> fields_of(const std::string& sentence) {
    std::string body = without_line_end(sentence).substr(1);
    body = body.substr(0, body.find('*'));
    std::vector<std::string> fields;
    std::stringstream in(body);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!body.empty() && body.back() == ',') fields.push_back("");
    return fields;
}

// What the record must hold after a sequence of pairs: each numeric field
// the last value a sentence gave for it, each text the last text.
struct Expected {
    long utc_time = 0;
    double latitude_field = 0, longitude_field = 0;  // ddmm.mmmm as received
    bool have_latitude = false, have_longitude = false;
    std::string lat_direction, lon_direction, altitude_unit, course_ref, speed_unit;
    long quality = 0, satellites = 0;
    double altitude = 0, course = 0, speed = 0;

    static bool number(const std::vector<std::string>& f, std::size_t i, double& out) {
        if (i >= f.size() || f[i].empty()) return false;
        out = std::strtod(f[i].c_str(), nullptr);
        return true;
    }
    static std::string text(const std::vector<std::string>& f, std::size_t i) {
        return i < f.size() ? f[i].substr(0, 3) : "";
    }

    void gga(const std::string& sentence) {
        const std::vector<std::string> f = fields_of(sentence);
        double v;
        if (number(f, 1, v)) utc_time = static_cast<long>(v);
        if (number(f, 2, v)) latitude_field = v, have_latitude = true;
        lat_direction = text(f, 3);
        if (number(f, 4, v)) longitude_field = v, have_longitude = true;
        lon_direction = text(f, 5);
        if (number(f, 6, v)) quality = static_cast<long>(v);
        if (number(f, 7, v)) satellites = static_cast<long>(v);
        if (number(f, 9, v)) altitude = v;
        altitude_unit = text(f, 10);
    }
    void vtg(const std::string& sentence) {
        const std::vector<std::string> f = fields_of(sentence);
        double v;
        if (number(f, 1, v)) course = v;
        course_ref = text(f, 2);
        if (number(f, 7, v)) speed = v;
        speed_unit = text(f, 8);
    }

    int result() const { return quality != 0 && satellites >= 3 ? 1 : -1; }

    static void expect_coordinate(double field, float value, int degrees, float minutes) {
        const double whole = std::trunc(field / 100);
        EXPECT_EQ(degrees, static_cast<int>(whole));
        EXPECT_NEAR(minutes, field - whole * 100, 2e-3);
        EXPECT_NEAR(value, whole + (field - whole * 100) / 60, 3e-5);
    }

    void expect_in(const GpsFix& fix) const {
        EXPECT_EQ(fix.utcTime, utc_time);
        const long h = utc_time / 10000, m = utc_time / 100 % 100, s = utc_time % 100;
        EXPECT_EQ(fix.localSeconds, (h + 8) % 24 * 3600 + m * 60 + s);
        if (have_latitude) {
            expect_coordinate(latitude_field, fix.latitude, fix.latDegrees, fix.latMinutes);
        }
        if (have_longitude) {
            expect_coordinate(longitude_field, fix.longitude, fix.lonDegrees, fix.lonMinutes);
        }
        EXPECT_EQ(fix.latDirection, lat_direction);
        EXPECT_EQ(fix.lonDirection, lon_direction);
        EXPECT_EQ(fix.positionFix, quality);
        EXPECT_EQ(fix.satelliteNo, satellites);
        EXPECT_FLOAT_EQ(fix.altitude, static_cast<float>(altitude));
        EXPECT_EQ(fix.altitudeUnit, altitude_unit);
        EXPECT_FLOAT_EQ(fix.arcDeg, static_cast<float>(course));
        EXPECT_EQ(fix.arcDegRef, course_ref);
        EXPECT_FLOAT_EQ(fix.groundSpeed, static_cast<float>(speed));
        EXPECT_EQ(fix.groundSpeedUnit, speed_unit);
    }
};

// Every console line is one the parse prints.
void expect_only_parse_lines(const std::string& out, bool cut_sentences_allowed) {
    static const std::regex kLine(
        "(Processing GPS string)?((GPGGA|GPVTG) string incomplete)?"
        "|Extracted|GPS String processed"
        "|\\$GP(GGA|VTG),[ -~]*\r"
        "|-?\\d\\d+:-?\\d\\d:-?\\d\\d UTC = -?\\d\\d+:-?\\d\\d:-?\\d\\d SGT"
        "|\t-?\\d\\d+ DEG\t-?\\d+\\.\\d{4} MIN"
        "| [NSEW]?"
        "| Position Fix : \\d+| Number of Satellites : \\d+");
    std::stringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, kLine)) {
            ADD_FAILURE() << "console line: " << line;
            break;
        }
    }
    EXPECT_EQ(out.rfind("\nProcessing GPS string", 0), 0u);
    if (!cut_sentences_allowed) {
        EXPECT_EQ(out.find("incomplete"), std::string::npos) << out;
    }
}

struct Capture {
    const char* file;
    int pairs;     // GGAs with a VTG after them before the next GGA
    int accepted;  // of those, with a fix on 3 satellites or more
};

class GpsCapture : public ::testing::TestWithParam<Capture> {
protected:
    void SetUp() override {
        gps_test::reset_gps_state();
        capture = read_capture(GetParam().file);
        if (capture.empty()) {
            GTEST_SKIP() << "no capture " << GetParam().file << " in " GPSINS_DATA_DIR
                         << "/nmea (configure with -DGPSINS_DATA_DIR=<folder of nmea/>)";
        }
        for (const std::string& line : split_lines(capture)) {
            capture_lines.insert(without_line_end(line));
        }
    }
    // The parse, with its console output checked once the capture is over.
    int parse(const std::string& text, bool cut_sentences_allowed) {
        int result = 0;
        const std::string out =
            gps_test::console_of([&] { result = parse_gps_sentences(text.c_str()); });
        expect_only_parse_lines(out, cut_sentences_allowed);
        return result;
    }

    // The stored sentences are lines of the capture, and the record holds
    // what their fields say.
    void check_pair(int result) {
        const std::string gga = gpgga_string, vtg = gpvtg_string;
        ASSERT_EQ(gga.substr(gga.size() - 2), "\r\n");
        ASSERT_EQ(vtg.substr(vtg.size() - 2), "\r\n");
        EXPECT_EQ(capture_lines.count(without_line_end(gga)), 1u) << gga;
        EXPECT_EQ(capture_lines.count(without_line_end(vtg)), 1u) << vtg;
        expected.gga(gga);
        expected.vtg(vtg);
        EXPECT_EQ(result, expected.result()) << gga << vtg;
        expected.expect_in(gps_fix);
        logged += gga + vtg;
        if (result == 1) ++accepted;
    }

    void check_logs() {
        EXPECT_EQ(dir.read("gps_log.txt"), logged);
        const std::string data = dir.read("gps_data.txt");
        EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), accepted);
    }

    std::string capture;
    std::set<std::string> capture_lines;
    Expected expected;
    std::string logged;
    int accepted = 0;
    ScratchDir dir;
};

// One read per epoch: the lines up to and including the VTG after a GGA.
TEST_P(GpsCapture, EpochByEpoch) {
    std::string chunk;
    bool gga_seen = false;
    int pairs = 0;
    for (const std::string& line : split_lines(capture)) {
        chunk += line;
        gga_seen = gga_seen || starts_with(line, "$GPGGA");
        const bool pair_complete = gga_seen && starts_with(line, "$GPVTG");
        if (!pair_complete && chunk.size() < 1000) continue;
        const int result = parse(chunk, false);
        if (pair_complete) {
            ++pairs;
            check_pair(result);
        } else {
            EXPECT_EQ(result, 0);
        }
        chunk.clear();
        gga_seen = false;
    }
    EXPECT_EQ(pairs, GetParam().pairs);
    EXPECT_EQ(accepted, GetParam().accepted);
    check_logs();
}

// 500-byte reads that cut sentences anywhere. What a parse leaves unused
// goes in front of the next read: the text after a pair (parsed again until
// it holds no pair), else the text from its last GGA, or last '$', on. So
// every sentence reaches the parse whole once.
TEST_P(GpsCapture, InFiveHundredByteReads) {
    std::string carried;
    for (std::size_t at = 0; at < capture.size(); at += 500) {
        std::string text = carried + capture.substr(at, 500);
        ASSERT_LT(text.size(), static_cast<std::size_t>(kGpsBufferSize));
        int result;
        while ((result = parse(text, true)) != 0) {
            check_pair(result);
            text.erase(0, gpvtg_end + 1);
        }
        std::size_t from = text.rfind("$GPGGA");
        if (from == std::string::npos) from = text.rfind('$');
        carried = from == std::string::npos ? "" : text.substr(from);
        const std::size_t room = kGpsBufferSize - 1 - 500;
        if (carried.size() > room) carried.erase(0, carried.size() - room);
    }
    EXPECT_EQ(accepted, GetParam().accepted);
    check_logs();
}

const Capture kCaptures[] = {
    {"gpsd-hemisphere.nmea", 215, 6},  // 15 of its 21 fixes report 00 satellites
    {"gpsd-saab-r4.nmea", 12, 0},      // empty satellite field
    {"gpsd-teseo-liv3f.nmea", 29, 29},
    {"gpsd-quectel-ec2x.nmea", 41, 34},
    {"gpsd-haicom-305n.nmea", 72, 66},  // one fix on 00 satellites, the last one cut off,
    {"gpsd-mtk3301-fvm11.nmea", 11, 4},
    {"gpsd-ublox-zed-f9p.nmea", 0, 0},  // GN talker only
    {"openrvdas-nbp1406-seapath200.nmea", 400, 400},
};

INSTANTIATE_TEST_SUITE_P(Receivers, GpsCapture, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<Capture>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
