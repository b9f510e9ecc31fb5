#include "ins/ins_wire.h"

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "serial/serial.h"

bool send_ins_command(char letter) {
    const unsigned char command[2] = {static_cast<unsigned char>(letter), 0};
    std::uint32_t number_bytes = 0;
    return platform::write_device(ins_port, command, sizeof command, &number_bytes);
}

void print_ins_dump(const char* name, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        // Width 1 for the character column: a zero flag is undefined on %c.
        std::printf("%s[%02d] = %02x %1c %03d\n", name, i, bytes[i], shown_char(bytes[i]),
                    bytes[i]);
    }
}
