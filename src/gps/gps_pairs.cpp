// The receiver's stream as it comes: every byte that waits on gps_port, and
// every GGA..VTG pair in it parsed in order.
#include <algorithm>
#include <cstdio>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

const char* const kGgaStart = "$GPGGA";

// The pair from `start` has ended: its VTG line is whole, or the text after
// its GGA is already more than one parse takes.
bool pair_ended(const std::string& text, std::size_t start) {
    if (text.size() - start >= kGpsBufferSize - 1) return true;
    const std::size_t vtg = text.find("$GPVTG", start);
    return vtg != std::string::npos && text.find('\n', vtg) != std::string::npos;
}

}  // namespace

bool read_gps_waiting(std::string& pending) {
    std::uint32_t waiting = 0;
    bool line_ok = platform::input_waiting(gps_port, &waiting);
    char chunk[kGpsReadArea];
    while (line_ok && waiting > 0) {
        const std::uint32_t want = std::min<std::uint32_t>(waiting, sizeof chunk - 1);
        std::uint32_t got = 0;
        line_ok = platform::read_device(gps_port, chunk, want, &got);
        if (!line_ok) break;
        if (got > want) got = want;
        if (got == 0) break;
        gps::zero_bytes_as_dots(chunk, got);
        chunk[got] = '\0';
        gps::print_received("\n%s\n", chunk, got);
        pending.append(chunk, got);
        waiting -= got;
    }
    if (!line_ok) std::printf("Gps Serial Read Error\n");
    return line_ok;
}

int parse_gps_pairs(std::string& text, bool whole) {
    int result = 0;
    std::size_t start = text.find(kGgaStart);
    while (start != std::string::npos) {
        std::size_t end = text.find(kGgaStart, start + 1);
        if (end == std::string::npos) {
            if (!whole && !pair_ended(text, start)) break;
            end = text.size();
        }
        char pair[kGpsBufferSize] = {0};
        text.copy(pair, std::min<std::size_t>(end - start, sizeof pair - 1), start);
        result = parse_gps_sentences(pair);
        start = end < text.size() ? end : std::string::npos;
    }
    if (start != std::string::npos) {
        text.erase(0, start);
    } else {
        // What follows the last line end may be the start of the next GGA.
        const std::size_t line_end = text.rfind('\n');
        const bool keep = !whole && text.size() - (line_end + 1) < kGpsBufferSize - 1;
        text.erase(0, keep ? line_end + 1 : text.size());
    }
    return result;
}
