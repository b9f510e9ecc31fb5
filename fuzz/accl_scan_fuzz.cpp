// The accelerometer link on any bytes: the message scan on a 29-byte message
// of any content, then whole readings of every kind on a module that sends
// the rest of the input, with reads cut short and failing as the input says.
//
// Layout: 29 bytes of message, the reading's kind, the tick count's top
// byte, a fault byte, then the module's stream.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "accl/accl.h"
#include "fuzz_support.h"
#include "serial/serial.h"
#include "support/scripted_backend.h"

namespace {

// A value text holds at most six characters and, when present, begins with
// the sign or space that followed the '='.
void check_value(const char (&value)[8]) {
    const std::size_t n = strnlen(value, sizeof value);
    if (n > 6) std::abort();
    if (n > 0 && value[0] != ' ' && value[0] != '-') std::abort();
}

void reset_running_values() {
    accl_start_time = accl_end_time = accl_time_step = 0.0;
    for (int a = 0; a < 3; ++a) {
        accl_acceleration[a] = accl_velocity[a] = accl_position[a] = accl_velocity_prev[a] = 0.0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);

    // On the heap at its exact size, so a scan past its end is caught.
    const std::string text = in.bytes(kAcclMessageSize);
    auto message = std::make_unique<char[]>(kAcclMessageSize);
    std::memcpy(message.get(), text.data(), text.size());
    const AcclValues values =
        scan_accl_message(*reinterpret_cast<const char(*)[kAcclMessageSize]>(message.get()));
    check_value(values.xval);
    check_value(values.yval);
    check_value(values.zval);

    const int type = in.byte() % 4;
    const std::uint8_t clock = in.byte();
    const std::uint8_t faults = in.byte();

    testing_support::ScriptedBackend device;
    device.fixed_clock = true;
    device.ticks = static_cast<std::uint32_t>(clock) << 24;
    device.input = in.rest();
    if (faults & 0x80)
        device.fail(testing_support::Call::read, platform::kErrorGenFailure, faults & 0x0F);
    for (int r = 0; r < 8; ++r) device.read_limits.push_back(1 + ((faults >> (r % 4)) & 0x1F));
    accl_port = testing_support::ScriptedBackend::kHandle;

    reset_running_values();
    read_accelerometer(type == 0 ? kAcclFirstReading : type);
    for (int n = 0; n < 3 && !device.input.empty(); ++n) {
        device.ticks += 250;
        read_accelerometer(3);
    }
    return 0;
}
