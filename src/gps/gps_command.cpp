#include <cstdio>
#include <cstring>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"
#include "serial/serial.h"

// The receiver's test command, sent as one 600-byte block: the 13 bytes of
// "$PMTK000*32\r\n" and zeros after them. The reply is shown, never parsed;
// it is usually the receiver's periodic sentences mixed with its answer.
void send_gps_command() {
    char gps_send_data[600] = {0};
    char gps_received_data[600] = {0};
    std::uint32_t number_bytes = 0;

    std::memcpy(gps_send_data, "$PMTK000*", 9);
    if (nmea_checksum(gps_send_data, 'w')) {
        std::printf("Data to be sent to Gps: %s\n", gps_send_data);
    } else {
        std::printf("Error in Gps check sum\n");
    }

    platform::purge_comm(gps_port, platform::kPurgeTxClear | platform::kPurgeRxClear);
    if (!platform::write_device(gps_port, gps_send_data, sizeof gps_send_data, &number_bytes)) {
        std::printf("Gps Serial Write Error\n");
    }

    number_bytes = 0;
    if (!platform::read_device(gps_port, gps_received_data, sizeof gps_received_data,
                               &number_bytes)) {
        std::printf("Gps Serial Read Error\n");
        return;
    }
    // Only the bytes that came, up to the first zero byte among them.
    const std::size_t received =
        number_bytes < sizeof gps_received_data ? number_bytes : sizeof gps_received_data;
    gps::print_received("%s\n", gps_received_data, received);
}
