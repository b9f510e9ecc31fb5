#include "serial/serial.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

platform::Handle gps_port = 0;
platform::Handle ins_port = 0;
platform::Handle accl_port = 0;

namespace {

// What one member of the family prints and sets.
struct PortProfile {
    const char* handle_error;
    const char* connected;
    const char* status_received;
    const char* not_found;
    const char* status_error;
    const char* parameters_set;
    const char* parameters_error;
    const char* timeouts_set;
    const char* timeouts_error;
    std::uint32_t baud_rate;
    bool purge;
};

const PortProfile kGpsProfile = {
    "Gps Handle Error\n",
    "Gps Connected to Serial\n",
    "Gps Status Received\n",
    "Gps Serial Port not found Error\n",
    "Gps Status Error\n",
    "Serial Parameters Set\n",
    "Serial Parameter Set Error\n",
    "Gps Timeouts Set\n",
    "Gps Timeouts Set Error\n",
    4800,
    true,
};

const PortProfile kInsProfile = {
    "INS Handle Error\n",
    "INS Connected to Serial\n",
    "INS Status Received\n",
    "INS Serial Port not found Error\n",
    "INS Status Error\n",
    "INS Serial Parameters Set\n",
    "INS Serial Parameter Set Error\n",
    "INS Timeouts Set\n",
    "INS Timeouts Set Error\n",
    38400,
    false,
};

const PortProfile kAcclProfile = {
    "Accl Handle Error\n",
    "Accl Connected to Serial\n",
    "Accl Status Received\n",
    "Accl Serial Port not found Error\n",
    "Accl Status Error\n",
    "Serial Parameters Set\n",
    "Serial Parameter Set Error\n",
    "Accl Timeouts Set\n",
    "Accl Timeouts Set Error\n",
    9600,
    true,
};

// Steps 1 to 6 of every opener, on the member's own path buffer, DCB and
// time-outs. Every step runs whatever the earlier ones reported.
void open_serial(const PortProfile& profile, int port, char (&path)[12], platform::Dcb& dcb,
                 platform::CommTimeouts& timeouts, platform::Handle& handle) {
    // 1. "\\.\COM" and the number. p holds two digits and the terminator.
    char p[3] = {0};
    const bool in_range = port >= 1 && port <= 99;
    if (in_range) {
        std::snprintf(p, sizeof p, "%d", port);
        std::strcat(path, p);
    } else {
        std::fprintf(stderr, "COM port number %d refused: ports 1 to 99 are supported\n", port);
    }

    // 2. Open; the handle is stored at once, valid or not.
    handle = in_range ? platform::open_device(path) : platform::kInvalidHandle;
    std::printf("%s",
                handle == platform::kInvalidHandle ? profile.handle_error : profile.connected);

    // 3. Current settings.
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (platform::get_comm_state(handle, &dcb)) {
        std::printf("%s", profile.status_received);
    } else {
        if (platform::last_error() == platform::kErrorFileNotFound) {
            std::printf("%s", profile.not_found);
        }
        std::printf("%s", profile.status_error);
    }

    // 4. Line settings. Software flow control is turned off as well: a port
    // left with XON/XOFF on (a pseudo-terminal's default, and some adapters')
    // swallows the bytes 0x11 and 0x13 of binary packets and can stall writes.
    dcb.Parity = platform::kNoParity;
    dcb.ByteSize = 8;
    dcb.BaudRate = profile.baud_rate;
    dcb.fBinary = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    std::printf("%s", platform::set_comm_state(handle, &dcb) ? profile.parameters_set
                                                             : profile.parameters_error);

    // 5. Time-outs, in ms: a read of n bytes ends after 200 * n ms, or 3000 ms
    // after the last byte; a write of n bytes is allowed 200 * n + 3000 ms.
    std::memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = 3000;
    timeouts.ReadTotalTimeoutMultiplier = kReadTimeoutPerByteMs;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 200;
    timeouts.WriteTotalTimeoutConstant = 3000;
    std::printf("%s", platform::set_comm_timeouts(handle, &timeouts) ? profile.timeouts_set
                                                                     : profile.timeouts_error);

    // 6. Whatever waits in either direction is discarded.
    if (profile.purge) {
        platform::purge_comm(handle, platform::kPurgeTxClear | platform::kPurgeRxClear);
    }
}

}  // namespace

void open_gps_port(int port) {
    open_gps_port(port, kGpsProfile.baud_rate);
}

void open_gps_port(int port, std::uint32_t baud_rate) {
    char PORT_GPS[12] = "\\\\.\\COM";
    platform::Dcb dcbS_gps;
    platform::CommTimeouts timeout_gps;
    PortProfile profile = kGpsProfile;
    profile.baud_rate = baud_rate;
    open_serial(profile, port, PORT_GPS, dcbS_gps, timeout_gps, gps_port);
    const int gps_initialisation_time = 0;
    std::printf("GPS initialisation time : %d sec\n", gps_initialisation_time);
    platform::sleep_ms(0);
}

void open_ins_port(int port) {
    char PORT_INS[12] = "\\\\.\\COM";
    platform::Dcb dcbS_ins;
    platform::CommTimeouts timeout_ins;
    open_serial(kInsProfile, port, PORT_INS, dcbS_ins, timeout_ins, ins_port);
}

void open_accl_port(int port) {
    char PORT_ACCL[12] = "\\\\.\\COM";
    platform::Dcb dcbS_accl;
    platform::CommTimeouts timeout_accl;
    open_serial(kAcclProfile, port, PORT_ACCL, dcbS_accl, timeout_accl, accl_port);
}

void close_instrument_ports() {
    for (platform::Handle* port : {&ins_port, &gps_port, &accl_port}) {
        if (*port != platform::kInvalidHandle) platform::close_device(*port);
        *port = platform::kInvalidHandle;
    }
}
