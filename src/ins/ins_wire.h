// Pieces shared by the configuration sequence and polling: the command wire
// form and the console dump of received bytes.
#pragma once

#include "serial/serial.h"

// Writes a command to ins_port: its letter and a zero byte.
bool send_ins_command(char letter);

// The byte as the character column shows it: itself when printable ASCII,
// else '.', so device bytes never drive the terminal.
inline int shown_char(unsigned char byte) {
    return printable_byte(byte) ? byte : '.';
}

// The byte as two lower-case hexadecimal digits ("%02x") at `out`; returns
// what follows them.
inline char* put_hex_byte(char* out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 15];
    return out;
}

// One line per byte: "<name>[%02d] = %02x %01c %03d\n".
void print_ins_dump(const char* name, const unsigned char* bytes, int count);
