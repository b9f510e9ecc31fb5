// Serial port openers: one per instrument, each leaving its open device in a
// global handle that the instrument's link reads and writes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// 0 until the opener runs; afterwards what the open returned, the invalid
// handle included. Nothing closes a port.
extern platform::Handle gps_port;
extern platform::Handle ins_port;
extern platform::Handle accl_port;

// The read time-out every opener sets: a read of n bytes ends after n times
// this many ms (or 3000 ms after its last byte), whatever has arrived.
constexpr std::uint32_t kReadTimeoutPerByteMs = 200;

// The longest a read of `bytes` bytes blocks on a port an opener set up.
constexpr std::uint32_t read_timeout_ms(std::uint32_t bytes) {
    return kReadTimeoutPerByteMs * bytes;
}

// Received bytes on the console. A byte of printable ASCII (0x20 to 0x7e)
// is shown as itself; any other would drive the terminal.
constexpr bool printable_byte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7f;
}

// A byte of received text as the console shows it: printable ASCII and the
// line's own layout (CR, LF, TAB) as they are, any other byte as '.'.
constexpr char shown_text_byte(unsigned char byte) {
    const bool layout = byte == '\r' || byte == '\n' || byte == '\t';
    return printable_byte(byte) || layout ? static_cast<char>(byte) : '.';
}

// Each takes the COM port number (1 to 99) and reports every step on the
// console; none returns a result.
void open_gps_port(int port);                           // 4800 baud, purged after set-up
void open_gps_port(int port, std::uint32_t baud_rate);  // another rate (9600, 38400...)
void open_ins_port(int port);                           // 38400 baud, never purged
void open_accl_port(int port);                          // 9600 baud, purged after set-up
// Closes each of the three ports that is open (the line is free for the
// next program), leaving it invalid.
void close_instrument_ports();
