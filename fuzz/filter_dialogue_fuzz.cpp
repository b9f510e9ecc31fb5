// The filter's start on any keyboard input: the operator dialogue reads the
// fuzz bytes as its keys and numbers, and must end when they run out. Two
// filter cycles then carry whatever was typed (NaN, huge values) through the
// propagation, the update and the matrix output.
//
// Layout: fix quality, UTC hour, minute and second of the clock, then the
// keyboard.
#include <cstdint>
#include <cstring>

#include "filter/filter.h"
#include "fuzz_support.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "support/scripted_backend.h"

namespace {

void reset_filter() {
    initial_position = InitialPosition();
    nav_state_prev = NavState();
    nav_state = NavState();
    ins_data = InsData();
    std::memset(&gps_fix, 0, sizeof gps_fix);
    std::memset(&gps_fix_prev, 0, sizeof gps_fix_prev);
    step_start_time = step_end_time = platform::SystemTime{};
    time_step = 0.0;
    state_estimate_prev = Matrix(6, 1);
    covariance_prev = Matrix(6, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    reset_filter();
    gps_fix.positionFix = in.byte() % 3;
    gps_fix.satelliteNo = 8;

    testing_support::ScriptedBackend clock;
    clock.script_device = true;
    clock.fixed_clock = true;
    clock.now.wHour = in.byte() % 24;
    clock.now.wMinute = in.byte() % 60;
    clock.now.wSecond = in.byte() % 60;

    const std::string keys = in.rest();
    fuzz_support::set_stdin(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
    initial_position.filter_initialise();

    for (int cycle = 0; cycle < 2; ++cycle) {
        clock.now.wSecond = (clock.now.wSecond + 1) % 60;
        filter_step();
        print_filter_matrices();
        save_filter_state();
    }
    fuzz_support::set_stdin_empty();
    return 0;
}
