#include <cstdint>
#include <cstdio>

#include "ins/ins.h"
#include "ins/ins_wire.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// A command's value: 32-bit signed, least significant byte first.
bool send_value(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::uint32_t number_bytes = 0;
    return platform::write_device(ins_port, bytes, sizeof bytes, &number_bytes);
}

bool read_reply(unsigned char* reply, std::uint32_t size, std::uint32_t* number_bytes) {
    return platform::read_device(ins_port, reply, size, number_bytes);
}

// A reply shown byte by byte under its heading (version, serial number).
void show_dumped_reply(unsigned char* reply, std::uint32_t size, const char* name,
                       const char* heading, const char* read_error) {
    std::uint32_t number_bytes = 0;
    if (read_reply(reply, size, &number_bytes)) {
        std::printf("%s", heading);
        print_ins_dump(name, reply, static_cast<int>(size));
    } else {
        std::printf("%s", read_error);
    }
}

// A one-byte reply echoed as a character under its heading (angle mode,
// zero-bias delay). The byte keeps an earlier reply when none comes.
void show_echoed_reply(unsigned char* ins_config_data, const char* heading,
                       const char* read_error) {
    std::uint32_t number_bytes = 0;
    if (read_reply(ins_config_data, 1, &number_bytes)) {
        std::printf("%s", heading);
        std::printf("%c\n", shown_char(ins_config_data[0]));
    } else {
        std::printf("%s", read_error);
    }
}

}  // namespace

char configure_ins(InsWords words) {
    unsigned char ins_config_data[1] = {0};
    unsigned char ins_version[23] = {0};
    unsigned char ins_serial[6] = {0};
    const std::int32_t seconds = 0;
    const std::int32_t tseconds = 0;
    std::uint32_t number_bytes = 0;

    // 1. Ping until the unit answers 'H'; the twelfth unanswered ping gives
    // up. A failed read is an unanswered ping too, so a missing unit is not
    // taken for a configured one.
    for (int ping = 0;; ++ping) {
        if (platform::stop_requested()) return 'e';
        if (!send_ins_command('R')) std::printf("Ins Ping Serial Write Error\n");
        if (read_reply(ins_config_data, 1, &number_bytes)) {
            std::printf("Ping Reply\n");
            std::printf("%c\n", shown_char(ins_config_data[0]));
            if (number_bytes == 1 && ins_config_data[0] == 'H') break;
        } else {
            std::printf("Ins Ping Reply Serial Read Error\n");
        }
        std::printf("Ping Error: Pinging Again\n");
        if (ping > 10) return 'e';
    }

    // 2. Version.
    if (!send_ins_command('v')) std::printf("Ins Ping Serial Request Write Error\n");
    show_dumped_reply(ins_version, sizeof ins_version, "ins_version", "Ins Version Reply\n",
                      "Ins Version Reply Read Error\n");

    // 3. Serial number.
    if (!send_ins_command('S')) std::printf("Ins Ping Serial Request Write Error\n");
    show_dumped_reply(ins_serial, sizeof ins_serial, "ins_serial", "Ins Serial No Reply\n",
                      "Ins Serial Reply  Read Error\n");

    // 4. Angle mode, unless the words are to stay rates.
    if (words == InsWords::angles) {
        if (!send_ins_command('a')) std::printf("Ins Angled Mode Write Error\n");
        show_echoed_reply(ins_config_data, "Angled Mode Reply\n",
                          "Ins Angled Mode Serial Read Error\n");
    }

    // 5. Zero-bias delay.
    if (!send_ins_command('z')) std::printf("Ins Zero Bias Delay Write Error\n");
    if (!send_value(seconds)) std::printf("Ins Zero Bias Delay Write Error\n");
    show_echoed_reply(ins_config_data, "Zero Bias Delay Reply\n",
                      "Ins Zero Bias Delay Read Error\n");

    // 6. Time-constant delay; the unit does not answer it.
    if (!send_ins_command('T')) std::printf("Ins Time Constant Delay Write Error\n");
    if (!send_value(tseconds)) std::printf("Ins Time Constant Delay Write Error\n");

    // 7 to 9.
    std::printf("INS Configuration Time : %d seconds", seconds + tseconds);
    platform::sleep_ms(0);
    return 'P';
}
