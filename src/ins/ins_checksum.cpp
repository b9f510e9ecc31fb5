#include <cstdint>

#include "ins/ins.h"

// The accumulator is signed 16-bit and reduced modulo 65535; twenty bytes
// sum to at most 5100, so the result is the plain sum of bytes 2 to 21.
double ins_checksum(const unsigned char* packet) {
    std::int16_t sum = 0;
    for (int i = 2; i <= 21; ++i) sum = static_cast<std::int16_t>(sum + packet[i]);
    sum = static_cast<std::int16_t>(sum % 65535);
    return sum;
}

bool ins_packet_valid(const unsigned char* packet) {
    int word = packet[22] * 256 + packet[23];
    if (word > 32767) word -= 65536;
    return static_cast<double>(word) == ins_checksum(packet);
}
