// The replay's reading of gps_log.txt in the slices of the live run's reads,
// against the whole-slice replay it stands for: after every slice the GPS
// link's state (the fix and its double-precision position) is the one that
// the receiver session's replay of the slice taken whole gives, though the
// streamed reader hands the slice on in parts of its own.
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
    gps_position = GpsPosition{};
}

std::string link_state() {
    std::string s;
    s.append(reinterpret_cast<const char*>(&gps_fix), sizeof gps_fix);
    s.append(reinterpret_cast<const char*>(&gps_position), sizeof gps_position);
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

    // Each slice taken whole.
    std::vector<std::string> expected;
    reset_link();
    {
        GpsSession whole;
        std::size_t parsed = 0;
        for (const long s : sizes) {
            gps_fix.positionFix = 0;
            const std::size_t limit = std::min<std::size_t>(s < 0 ? 0 : s, log.size());
            if (limit > parsed) {
                whole.replay_log(log.data() + parsed, limit - parsed);
                whole.take_epochs();
                parsed = limit;
            }
            expected.push_back(link_state());
        }
    }

    // Streamed, in the reader's parts, each part cut in two as well.
    reset_link();
    std::FILE* file =
        log.empty() ? std::fopen("/dev/null", "rb") : fmemopen(&log[0], log.size(), "rb");
    if (!file) std::abort();
    GpsLogSlices slices;
    slices.use(file);
    GpsSession streamed;
    const auto part = [&streamed](const char* text, std::size_t count) {
        streamed.replay_log_part(text, count / 2);
        streamed.replay_log_part(text + count / 2, count - count / 2);
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        gps_fix.positionFix = 0;
        const long read = slices.read_up_to(sizes[i], part);
        if (read < 0) std::abort();
        if (read > 0) {
            streamed.replay_log_end();
            streamed.take_epochs();
        }
        if (link_state() != expected[i]) std::abort();
    }
    std::fclose(file);
    return 0;
}
