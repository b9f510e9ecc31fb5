// gpsins: configures the inertial unit on COM8 and polls it until stopped
// (Ctrl-C or SIGTERM), logging every packet. The accelerometer's port (COM1)
// is opened and configured as well.
#include "driver/driver.h"
#include "platform/platform.h"

int main() {
    platform::install_stop_handler();
    run_ins_polling(start_gpsins());
    return 0;
}
