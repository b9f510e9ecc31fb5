/*
 * Parses text with strtod and strtol and accepts it only when nothing but blanks follows the last
 * number.
 */
#include "numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace sim {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Values read before a failure stay in `out`: "1,x" with a count of 2 stores 1 and returns false.
bool read_numbers(const std::string& text, double* out, int count) {
    const char* p = text.c_str();
    for (int k = 0; k < count; ++k) {
        if (k > 0 && *p++ != ',') return false;
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value)) return false;  // inf on overflow
        out[k] = value;
        p = end;
        while (blank(*p)) ++p;
    }
    return *p == '\0';
}

bool read_whole(const std::string& text, int& out) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    // Where long is wider than int, 3000000000 parses without ERANGE, so the int limits are tested
    // too.
    if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    while (blank(*end)) ++end;
    if (*end != '\0') return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace sim
