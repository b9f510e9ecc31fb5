// The GPS read loop: how many reads it makes, what it hands to the parse and
// how it closes, with the receiver's reads scripted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps_sentences.h"
#include "serial/serial.h"
#include "support/scratch_dir.h"
#include "support/scripted_backend.h"

using gps_test::kGga;
using gps_test::kVtg;
using gps_test::nmea;
using testing_support::Call;
using testing_support::ScratchDir;
using testing_support::ScriptedBackend;

namespace {

// Both sentences get valid checksums from nmea(), so the parse sees a well-formed pair that
// reports quality 0 and no satellites. That closes with "No Satellite Link", where text lacking
// the pair asks for new input.
const std::string kNoFix = nmea("GPGGA,160000.000,,,,,0,00,,,M,,M,,") + nmea("GPVTG,,T,,M,,N,,K,N");

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size check must come first: with a tail longer than the text the unsigned subtraction
    // would wrap, and compare() would throw.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Points the link's port at the scripted backend and zeroes the link's globals before each test,
// so that no fix or buffer is carried over from another one.
class GpsRead : public ::testing::Test {
protected:
    void SetUp() override {
        gps_test::reset_gps_state();
        gps_port = ScriptedBackend::kHandle;
    }

    // Each entry is what one read delivers ("" is a read that timed out).
    void script(const std::vector<std::string>& reads) {
        // The entries are joined into one input, and the limits cut it up again at the same
        // places. Calls append, so a second script() adds reads after those already queued.
        for (const std::string& r : reads) {
            seam.input += r;
            seam.read_limits.push_back(static_cast<std::uint32_t>(r.size()));
        }
    }

    ScratchDir dir;
    ScriptedBackend seam;
};

TEST_F(GpsRead, FixOnTheFirstReadEndsWithTheBufferLeftAfterTheVtg) {
    const std::string chunk = kGga + kVtg + "$GPGSA,A,3";
    // The second read would give a fix as well, so the count of one read shows that the loop
    // stopped by itself and did not run out of input.
    script({chunk, kGga + kVtg});
    const std::string out = gps_test::console_of(read_gps);
    EXPECT_EQ(seam.count(Call::read), 1);
    // rfind() with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(out.rfind("\n" + chunk + "\n\nProcessing GPS string\nExtracted\n", 0), 0u);
    EXPECT_TRUE(ends_with(out, "\nGPS String processedBuffer\n$GPGSA,A,3")) << out;
    EXPECT_EQ(gps_fix.utcTime, 123519);
}

// Each case scripts exactly ten attempts. "Reinput Gps Data" is printed for each attempt without a
// complete pair, while the closing message depends on the tenth alone: nine empty reads and then
// kNoFix give nine reinputs but close with "No Satellite Link".
TEST_F(GpsRead, TenAttemptsWithoutAFixCloseWithTheLastAttemptsMessage) {
    const std::string nothing;
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::size_t reinputs;
        const char* closing;
    };
    const Case cases[] = {
        {"ten empty reads", std::vector<std::string>(10, nothing), 10,
         "Reinput Gps DataGPS improper data reception"},
        {"ten pairs without a fix", std::vector<std::string>(10, kNoFix), 0, "No Satellite Link\n"},
        {"nine empty reads, then no fix",
         {nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, kNoFix},
         9,
         "No Satellite Link\n"},
        {"nine without a fix, then a GGA alone",
         {kNoFix, kNoFix, kNoFix, kNoFix, kNoFix, kNoFix, kNoFix, kNoFix, kNoFix, kGga},
         1,
         "Reinput Gps DataGPS improper data reception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eleventh read of the case before was never made, so its fix would otherwise come
        // first in this case.
        seam.input.clear();
        seam.read_limits.clear();
        script(c.reads);
        script({kGga + kVtg});  // an eleventh read would give a fix: it must not be made
        // The backend is shared by all the cases and its count keeps growing, so only the
        // difference belongs to this case.
        const int reads_before = seam.count(Call::read);
        const std::string out = gps_test::console_of(read_gps);
        EXPECT_EQ(seam.count(Call::read) - reads_before, 10);
        EXPECT_EQ(occurrences(out, "Reinput Gps Data"), c.reinputs);
        EXPECT_TRUE(ends_with(out, c.closing)) << out;
        EXPECT_EQ(occurrences(out, "GPS String processed"), 0u);
    }
}

TEST_F(GpsRead, FailedFirstReadParsesAnEmptyText) {
    seam.fail(Call::read, platform::kErrorGenFailure, 1);
    script({kGga + kVtg});
    const std::string out = gps_test::console_of(read_gps);
    // The error line stands where the text is otherwise echoed. The empty text holds no pair, so
    // the loop asks again and the second read brings the fix.
    EXPECT_EQ(out.rfind("Gps Serial Read Error\n\nProcessing GPS stringReinput Gps Data\n", 0), 0u)
        << out;
    EXPECT_EQ(seam.count(Call::read), 2);
}

// A failed read leaves the earlier text in place, so kNoFix is parsed once for its own read and
// once for each of the nine failures.
TEST(GpsReadFailure, FailedLaterReadParsesThePreviousAttemptsTextAgain) {
    // The first read brings a pair without a fix; every later read fails.
    struct FailingAfterFirstRead : ScriptedBackend {
        int reads = 0;
        bool read_device(platform::Handle h, void* buffer, std::uint32_t size,
                         std::uint32_t* transferred) override {
            // The counter rises on failing calls too, which is why the test can expect ten reads
            // in all.
            if (reads++ == 0) return ScriptedBackend::read_device(h, buffer, size, transferred);
            *transferred = 0;
            return false;
        }
    } seam;
    seam.input = kNoFix;
    gps_port = ScriptedBackend::kHandle;
    ScratchDir dir;
    const std::string out = gps_test::console_of(read_gps);
    EXPECT_EQ(seam.reads, 10);
    EXPECT_EQ(occurrences(out, "Gps Serial Read Error\n"), 9u);
    EXPECT_TRUE(ends_with(out, "No Satellite Link\n"));
    std::string logged;
    // The log gains the pair once per attempt, which shows that the old text really went through
    // the parse again.
    for (int k = 0; k < 10; ++k) logged += kNoFix;
    EXPECT_EQ(dir.read("gps_log.txt"), logged);
}

TEST_F(GpsRead, OnlyTheBytesOfEachReadAreHandedOn) {
    // The longer read comes first on purpose: if the end of the text did not follow the byte
    // count, the 200 y's would be followed by the 300 x's left from the first read.
    const std::string long_read(500, 'x');
    const std::string short_read(200, 'y');
    script({long_read, short_read, kGga + kVtg});
    const std::string out = gps_test::console_of(read_gps);
    EXPECT_NE(out.find("\n" + short_read + "\n\nProcessing GPS stringReinput Gps Data"),
              std::string::npos);
    EXPECT_EQ(seam.count(Call::read), 3);
}

TEST_F(GpsRead, ZeroAndOddBytesFromTheLineAreShownAsDotsAndTheRestIsRead) {
    // The length 2 is given explicitly because the literal starts with a zero byte, at which a
    // plain C string would end.
    const std::string read = std::string("\0\x07", 2) + kGga + kVtg;
    script({read});
    const std::string out = gps_test::console_of(read_gps);
    EXPECT_EQ(out.rfind("\n.." + kGga + kVtg + "\n", 0), 0u) << out;
    EXPECT_EQ(seam.count(Call::read), 1);
    EXPECT_NE(out.find("GPS String processed"), std::string::npos);
}

}  // namespace
