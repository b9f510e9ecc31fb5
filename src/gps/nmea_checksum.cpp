#include <cstdio>
#include <cstring>

#include "gps/gps.h"
#include "gps/nmea.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// "$PMTK000*" -> sum 50 -> "$PMTK000*32\r\n". The first character is never
// summed, so a '*' there is not taken for the tail.
int nmea_checksum(char* sentence, char mode) {
    const std::size_t len = std::strlen(sentence);
    std::size_t star = 1;
    while (star < len && sentence[star] != '*') ++star;
    if (star >= len) return 0;

    const unsigned sum = gps::nmea_sum(sentence + 1, sentence + star);
    std::printf("%d\n", static_cast<int>(sum));

    const char tail[5] = {kHexDigits[sum >> 4], kHexDigits[sum & 0x0f], '\r', '\n', '\0'};
    char* after = sentence + star + 1;
    switch (mode) {
        case 'w': std::memcpy(after, tail, sizeof tail); return 1;
        case 'r':
            // Byte by byte, so that a shorter text stops at its terminator.
            for (std::size_t k = 0; k < sizeof tail; ++k) {
                if (after[k] != tail[k]) return 0;
            }
            return 1;
        default: return 0;
    }
}
