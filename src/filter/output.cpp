// Closing a cycle: the save into the previous objects, and the matrix output
// on the console and in kalman_gps_data.txt (Matrix::write_matrix).
#include <cstdio>

#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "platform/platform.h"

// Closes a cycle by copying the current records and matrices over the previous ones, from which
// the next filter_step propagates and updates, and writes the matrices out. The save must
// therefore follow the cycle's filter_step.
void save_filter_state() {
    // Copied even when it is no valid fix, so gps_fixes_consecutive is false at the first fix
    // after an outage.
    gps_fix_prev = gps_fix;
    gps_position_prev = gps_position;
    ins_data_prev = ins_data;
    nav_state_prev = nav_state;

    state_estimate_prev.assign(state_estimate);
    predicted_state_prev.assign(predicted_state);
    innovation_prev.assign(innovation);
    kalman_gain_prev.assign(kalman_gain);
    // Becomes P of the next update, in place of the 2I from filter_initialise.
    covariance_prev.assign(covariance);
    predicted_covariance_prev.assign(predicted_covariance);
    innovation_covariance_prev.assign(innovation_covariance);
    measurement_matrix_prev.assign(measurement_matrix);
    noise_input_prev.assign(noise_input);
    transition_matrix_prev.assign(transition_matrix);
    nav_vector_prev.assign(nav_vector);
    measurement_prev.assign(measurement);
}

// F, G and H are left out: G and H are constant, and F varies only in its time step.
void print_filter_matrices() {
    nav_vector.write_matrix();
    measurement.write_matrix();
    state_estimate.write_matrix();
    predicted_state.write_matrix();
    covariance.write_matrix();
    predicted_covariance.write_matrix();
    kalman_gain.write_matrix();
    innovation_covariance.write_matrix();
    innovation.write_matrix();
}
