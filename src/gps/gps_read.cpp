#include <cstdio>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr int kAttempts = 10;
constexpr std::uint32_t kReadSize = 500;
constexpr int kGpsReadArea = 1200;

// Reads up to 500 bytes from gps_port into the read area, shows them and
// parses them; after a failed read it parses what the area held.
int read_gps_attempt(char (&gps_buff_sample)[kGpsReadArea]) {
    std::uint32_t number_bytes = 0;
    if (platform::read_device(gps_port, gps_buff_sample, kReadSize, &number_bytes)) {
        if (number_bytes > kReadSize) number_bytes = kReadSize;
        gps::zero_bytes_as_dots(gps_buff_sample, number_bytes);
        gps_buff_sample[number_bytes] = '\0';
        gps::print_received("\n%s\n", gps_buff_sample, number_bytes);
    } else {
        std::printf("Gps Serial Read Error\n");
    }
    return parse_gps_sentences(gps_buff_sample);
}

}  // namespace

// Reads chunks of the receiver's stream until one gives an accepted fix or
// ten attempts have not. Each attempt reads afresh from the start of the
// read area; a failed read parses what the area held before.
void read_gps() {
    char gps_buff_sample[kGpsReadArea] = {0};
    int attempts = 0;
    for (;;) {
        const int result = read_gps_attempt(gps_buff_sample);
        if (result == 1) {
            gps::print_received("Buffer\n%s", gps_buffer, sizeof gps_buffer);
            return;
        }
        if (result == 0) std::printf("Reinput Gps Data");
        if (++attempts == kAttempts) {
            std::printf(result == 0 ? "GPS improper data reception" : "No Satellite Link\n");
            return;
        }
    }
}
