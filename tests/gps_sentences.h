// Sentences and state for the GPS link's tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "gps/gps.h"
#include "support/console.h"

namespace gps_test {

// "$" + body + "*hh" + CR LF, with hh the XOR of the body, worked out here
// independently of the link.
inline std::string nmea(const std::string& body, const char* line_end = "\r\n") {
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + line_end;
}

// The worked pair: a GGA with a fix on 8 satellites and its VTG.
const std::string kGga =
    "$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*59\r\n";
const std::string kVtg = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25\r\n";

// Runs `call` with standard output captured and returns what it printed.
// Checks come after the capture has ended, so that a failure report never
// lands in the text a later check reads.
template <class Call>
std::string console_of(Call&& call) {
    testing_support::ConsoleCapture capture;
    call();
    return capture.take();
}

// The state a freshly started program has: everything zero.
inline void reset_gps_state() {
    std::memset(static_cast<void*>(&gps_fix), 0, sizeof gps_fix);
    std::memset(static_cast<void*>(&gps_fix_prev), 0, sizeof gps_fix_prev);
    std::memset(gps_buffer, 0, sizeof gps_buffer);
    std::memset(gpgga_string, 0, sizeof gpgga_string);
    std::memset(gpvtg_string, 0, sizeof gpvtg_string);
    gpvtg_end = 0;
}

}  // namespace gps_test
