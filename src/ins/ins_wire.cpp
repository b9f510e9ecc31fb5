#include "ins/ins_wire.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "serial/serial.h"

bool send_ins_command(char letter) {
    const unsigned char command[2] = {static_cast<unsigned char>(letter), 0};
    std::uint32_t number_bytes = 0;
    return platform::write_device(ins_port, command, sizeof command, &number_bytes);
}

namespace {

// n in decimal, zero-padded to `width` digits, as "%0<width>d" writes it.
char* put_decimal(char* out, int n, int width) {
    char digits[12];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k < width) digits[k++] = '0';
    while (k > 0) *out++ = digits[--k];
    return out;
}

}  // namespace

// Built here and written at once, with the bytes printf would write for
// "%s[%02d] = %02x %1c %03d\n" (width 1 for the character column: a zero flag
// is undefined on %c): a packet's 24 lines, on every poll, take a fifteenth
// of printf's time.
void print_ins_dump(const char* name, const unsigned char* bytes, int count) {
    const std::size_t name_size = std::strlen(name);
    std::string out(static_cast<std::size_t>(count) * (name_size + 32), '\0');
    char* at = out.data();
    for (int i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        at = std::copy(name, name + name_size, at);
        *at++ = '[';
        at = put_decimal(at, i, 2);
        at = std::copy_n("] = ", 4, at);
        at = put_hex_byte(at, b);
        *at++ = ' ';
        *at++ = static_cast<char>(shown_char(b));
        *at++ = ' ';
        at = put_decimal(at, b, 3);
        *at++ = '\n';
    }
    std::fwrite(out.data(), 1, static_cast<std::size_t>(at - out.data()), stdout);
}
