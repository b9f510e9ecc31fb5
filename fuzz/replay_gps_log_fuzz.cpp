// The replay's reading of gps_log.txt in the slices of the live run's reads,
// against the whole-slice parse it stands for: after every slice the GPS
// link's state (the fix, the stored sentences, the receive buffer) is the
// one that parse_gps_pairs gives the slice taken whole, though the streamed
// reader holds at most one pair's head at a time.
//
// Layout: the first byte gives the number of reads (1 to 8); each read's
// byte is its step (times 8, so up to 2040 bytes; 0 repeats a size, and an
// odd one steps back); the rest is gps_log.txt.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/log_reader.h"
#include "fuzz_support.h"
#include "gps/gps.h"

namespace {

void reset_link() {
    std::memset(&gps_fix, 0, sizeof gps_fix);
    std::memset(gps_buffer, 0, sizeof gps_buffer);
    std::memset(gpgga_string, 0, sizeof gpgga_string);
    std::memset(gpvtg_string, 0, sizeof gpvtg_string);
    gpvtg_end = 0;
}

std::string link_state() {
    std::string s;
    s.append(reinterpret_cast<const char*>(&gps_fix), sizeof gps_fix);
    s.append(gps_buffer, sizeof gps_buffer);
    s.append(gpgga_string, sizeof gpgga_string);
    s.append(gpvtg_string, sizeof gpvtg_string);
    s.append(reinterpret_cast<const char*>(&gpvtg_end), sizeof gpvtg_end);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    const int reads = 1 + in.byte() % 8;
    std::vector<long> sizes;
    long at = 0;
    for (int r = 0; r < reads; ++r) {
        const int step = in.byte();
        at += step % 2 ? -step * 8 : step * 8;
        sizes.push_back(at);
    }
    std::string log = in.rest();

    // As the replay read it before: the whole log, each slice parsed whole.
    std::vector<std::string> expected;
    reset_link();
    std::size_t parsed = 0;
    for (const long s : sizes) {
        gps_fix.positionFix = 0;
        const std::size_t limit = std::min<std::size_t>(s < 0 ? 0 : s, log.size());
        if (limit > parsed) {
            std::string pairs = log.substr(parsed, limit - parsed);
            parsed = limit;
            parse_gps_pairs(pairs, true);
        }
        expected.push_back(link_state());
    }

    reset_link();
    std::FILE* file =
        log.empty() ? std::fopen("/dev/null", "rb") : fmemopen(&log[0], log.size(), "rb");
    if (!file) std::abort();
    GpsLogSlices slices;
    slices.use(file);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        gps_fix.positionFix = 0;
        if (!slices.parse_up_to(sizes[i], [](std::string& pair) { parse_gps_pairs(pair, true); }))
            std::abort();
        if (link_state() != expected[i]) std::abort();
    }
    std::fclose(file);
    return 0;
}
