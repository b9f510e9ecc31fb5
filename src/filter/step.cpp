// One filter cycle and its time step.
#include <cmath>

#include "filter/filter.h"
#include "gps/gps.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// A step that crosses local midnight comes out negative; it is taken
// modulo one day, into [0, 86400).
double wrap_to_day(double seconds) {
    const double wrapped = std::fmod(seconds, kSecondsPerDay);
    return wrapped < 0.0 ? wrapped + kSecondsPerDay : wrapped;
}

double clock_seconds(const platform::SystemTime& utc) {
    return local_clock_seconds(utc) + utc.wMilliseconds / 1000.0;
}

// From the two GPS fixes when the current one is valid, otherwise from the
// clock readings of this cycle and the previous one.
double cycle_time_step() {
    if (gps_fix_valid()) return wrap_to_day(gps_fix.localSeconds - gps_fix_prev.localSeconds);
    return wrap_to_day(clock_seconds(step_end_time) - clock_seconds(step_start_time));
}

}  // namespace

bool gps_fix_valid() {
    return gps_fix.positionFix == 1;
}

int local_clock_seconds(const platform::SystemTime& utc) {
    const int hour = utc.wHour + 8 <= 24 ? utc.wHour + 8 : utc.wHour - 16;
    return hour * 3600 + utc.wMinute * 60 + utc.wSecond;
}

void filter_step() {
    step_start_time = step_end_time;
    platform::system_time(&step_end_time);

    time_step = cycle_time_step();
    propagate_nav_state();
    nav_state.load_state_vectors();
    set_constant_matrices();
    kalman_update();
}

void set_constant_matrices() {
    for (int i = 0; i < 3; ++i) {
        measurement_matrix.element[i][2 * i] = 1.0;
        measurement_matrix_prev.element[i][2 * i] = 1.0;
    }
    for (int k = 0; k < 3; ++k) {
        noise_input.element[2 * k][k] = 1.0;
        noise_input.element[2 * k + 1][k] = 1.0;
        noise_input_prev.element[2 * k][k] = 1.0;
        noise_input_prev.element[2 * k + 1][k] = 1.0;
    }
    // Every element: this clears the time steps the last update entered.
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            transition_matrix.element[r][c] = r == c ? 1.0 : 0.0;
            transition_matrix_prev.element[r][c] = r == c ? 1.0 : 0.0;
        }
    }
}
