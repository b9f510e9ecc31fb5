// Real receivers' captures through the receiver session, against their
// expected output in tests/gps_golden/: every epoch the link makes of the
// stream, the sentences it took for it, the fix and the values it yields,
// and every sentence it refused, in order. The captures are fed in reads of
// several sizes, which must all give the same output.
//
// After a deliberate change of the link, GPSINS_UPDATE_GOLDEN=1 writes the
// files anew; review their diff against the sentences before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCaptures = fs::path(GPSINS_DATA_DIR) / "nmea";
// Streams that once broke the link (fuzz findings), kept beside the captures.
const fs::path kRegressions = fs::path(GPSINS_SOURCE_DIR) / "tests" / "gps_regression";
const fs::path kGolden = fs::path(GPSINS_SOURCE_DIR) / "tests" / "gps_golden";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> capture_names() {
    std::vector<std::string> names;
    for (const fs::path& dir : {kCaptures, kRegressions}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            if (entry.path().extension() == ".nmea") names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("none");  // the test then skips
    return names;
}

std::string epoch_line(long n, const GpsEpoch& e) {
    const GpsFix& f = e.fix;
    char values[320];
    std::snprintf(values, sizeof values,
                  "  quality %d satellites %d usable %d utc %06d lat %.9f %s lon %.9f %s alt %.1f "
                  "%s course %.1f %s speed %.2f %s\n",
                  f.positionFix, f.satelliteNo, e.usable ? 1 : 0, f.utcTime,
                  gps_latitude(f, e.position), f.latDirection, gps_longitude(f, e.position),
                  f.lonDirection, f.altitude, f.altitudeUnit, f.arcDeg, f.arcDegRef, f.groundSpeed,
                  f.groundSpeedUnit);
    return "epoch " + std::to_string(n) + "\n  " + e.gga + "\n  " +
           (e.course.empty() ? "(no course sentence)" : e.course) + "\n" + values;
}

// The console lines that say what the link refused or diagnosed.
bool is_verdict(const std::string& line) {
    for (const char* end : {" checksum error", " string incomplete", " field out of range"}) {
        const std::size_t n = std::strlen(end);
        if (line.size() > n && line.compare(line.size() - n, n, end) == 0) return true;
    }
    return line.compare(0, 5, "GPS: ") == 0;
}

// The link's output for the capture fed in reads of `read_size` bytes;
// with `replay`, for the log of those epochs read back as the replay does.
std::string link_output(const std::string& capture, std::size_t read_size, bool replay = false) {
    testing_support::ScratchDir dir;
    gps_test::reset_gps_state();
    GpsSession session;
    std::vector<GpsEpoch> epochs;
    const std::string console = gps_test::console_of([&] {
        if (replay) {
            session.replay_log(capture.data(), capture.size());
            epochs = session.take_epochs();
            return;
        }
        for (std::size_t at = 0; at < capture.size(); at += read_size) {
            session.feed(capture.data() + at, std::min(read_size, capture.size() - at), 0);
            for (GpsEpoch& e : session.take_epochs()) epochs.push_back(e);
        }
        session.end_epoch();
        for (GpsEpoch& e : session.take_epochs()) epochs.push_back(e);
    });
    std::string out;
    std::size_t next = 0;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "Extracted" && next < epochs.size()) {
            out += epoch_line(static_cast<long>(next + 1), epochs[next]);
            ++next;
        } else if (is_verdict(line)) {
            out += line + "\n";
        }
    }
    EXPECT_EQ(next, epochs.size());
    return out;
}

// The epochs of an output, without the refusals and diagnoses.
std::string epochs_only(const std::string& output) {
    std::string out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("epoch", 0) == 0 || line.rfind("  ", 0) == 0) out += line + "\n";
    }
    return out;
}

class GpsGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(GpsGolden, CaptureGivesItsExpectedEpochs) {
    fs::path capture_path = kCaptures / (GetParam() + ".nmea");
    if (!fs::exists(capture_path)) capture_path = kRegressions / (GetParam() + ".nmea");
    if (!fs::exists(capture_path)) {
        GTEST_SKIP() << "no capture " << GetParam() << " in " << kCaptures
                     << " (configure with -DGPSINS_DATA_DIR=<folder of nmea/>)";
    }
    const std::string capture = read_file(capture_path);
    const std::string output = link_output(capture, 500);
    const fs::path golden = kGolden / (GetParam() + ".txt");

    if (std::getenv("GPSINS_UPDATE_GOLDEN")) {
        fs::create_directories(kGolden);
        std::ofstream(golden, std::ios::binary) << output;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing";
    EXPECT_EQ(output, read_file(golden));
    for (std::size_t size : {1, 7, 64, 4096}) {
        SCOPED_TRACE("reads of " + std::to_string(size) + " bytes");
        EXPECT_EQ(link_output(capture, size), output);
    }
    // gps_log.txt of the run gives the same epochs to the replay (the
    // refusals aside: the log holds none).
    testing_support::ScratchDir dir;
    gps_test::console_of([&] {
        GpsSession session;
        session.feed(capture.data(), capture.size(), 0);
        session.end_epoch();
    });
    const std::string log = dir.read("gps_log.txt");
    EXPECT_EQ(epochs_only(link_output(log, 0, true)), epochs_only(output));
}

INSTANTIATE_TEST_SUITE_P(Receivers, GpsGolden, ::testing::ValuesIn(capture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
