/*
 * Brings up the instruments and then polls the inertial unit in a loop. The character start_gpsins
 * returns is the mode run_ins_polling passes to each poll; 0 means no port opened, so it must be
 * checked before the loop.
 */
#include "driver/driver.h"

#include <cstdio>

#include "ins/ins.h"
#include "platform/platform.h"
#include "serial/serial.h"

const char* const kLogFiles[kLogFileCount] = {
    "accl.txt",       "time.txt",    "ins_log.txt",         "ins_data.txt",
    "gps_data.txt",   "gps_log.txt", "kalman_gps_data.txt", "kalman_ins_data.txt",
    "kalman_log.txt",
};

void clear_log_files() {
    for (const char* name : kLogFiles) platform::close_log_file(platform::open_log_file(name, "w"));
    forget_log_tallies();
}

void wait_for_operator() {
    std::printf("Ins not connected\n");
    platform::read_char();
}

char start_gpsins() {
    clear_log_files();
    open_accl_port(1);
    open_ins_port(8);
    if (ins_port == platform::kInvalidHandle) return 0;
    const char mode = configure_ins();
    if (mode == 'e') wait_for_operator();
    return mode;
}

void run_ins_polling(char mode) {
    // The stop request is looked at between polls, so a poll under way finishes first.
    while (!platform::stop_requested()) {
        platform::sleep_ms(0);
        poll_ins(mode);
    }
}
