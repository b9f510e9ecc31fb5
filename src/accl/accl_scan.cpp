#include <cstring>

#include "accl/accl.h"

namespace {

// Last label position searched: a value starting at 24 still has five bytes.
constexpr int kLastLabel = 22;
constexpr int kValueLength = 6;  // the sign or space and five characters

// One axis pass over "x= 0.012 y=-0.981 z= 0.100\r\n...": every match of
// the letter, '=' and ' ' or '-' overwrites the text, so the last one holds.
void scan_axis(const char (&message)[kAcclMessageSize], char lower, char upper, char (&value)[8]) {
    for (int p = 0; p <= kLastLabel; ++p) {
        const char label = message[p];
        if ((label != lower && label != upper) || message[p + 1] != '=') continue;
        if (message[p + 2] != ' ' && message[p + 2] != '-') continue;
        const int n =
            p + 2 + kValueLength <= kAcclMessageSize ? kValueLength : kAcclMessageSize - (p + 2);
        std::memcpy(value, message + p + 2, n);
        value[n] = '\0';
    }
}

}  // namespace

AcclValues scan_accl_message(const char (&message)[kAcclMessageSize]) {
    AcclValues values{};
    scan_axis(message, 'x', 'X', values.xval);
    scan_axis(message, 'y', 'Y', values.yval);
    scan_axis(message, 'z', 'Z', values.zval);
    return values;
}
