// One filter cycle and its time step.
#include "filter/filter.h"
#include "gps/gps.h"

namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr long long kMillisecondsPerDay = kSecondsPerDay * 1000;

// A step that crosses local midnight comes out negative; it is taken modulo
// one day. Integers keep the millisecond steps exact.
long long modulo_day(long long step, long long per_day) {
    const long long wrapped = step % per_day;
    return wrapped < 0 ? wrapped + per_day : wrapped;
}

long long clock_milliseconds(const platform::SystemTime& utc) {
    return local_clock_seconds(utc) * 1000LL + utc.wMilliseconds;
}

// From the two GPS fixes when both are valid, otherwise from the clock
// readings of this cycle and the previous one.
double cycle_time_step() {
    if (gps_fixes_consecutive()) {
        const long long step =
            static_cast<long long>(gps_fix.localSeconds) - gps_fix_prev.localSeconds;
        return static_cast<double>(modulo_day(step, kSecondsPerDay));
    }
    const long long step = clock_milliseconds(step_end_time) - clock_milliseconds(step_start_time);
    return modulo_day(step, kMillisecondsPerDay) / 1000.0;
}

}  // namespace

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
