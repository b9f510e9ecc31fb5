/*
 * Puts the filter's global state back to its start-up value between tests. One table pairs the
 * address of a matrix with its name and size, so the reset can loop over the matrices, while the
 * remaining records are assigned one by one. Working values and their _prev copies are reset
 * together, so nothing from an earlier test shows up as the previous cycle.
 */
#include "support/filter_globals.h"

#include "gps/gps.h"
#include "ins/ins.h"

namespace testing_support {

// The sizes are more than labels: reset_filter_globals() builds the replacement matrices from
// them, so a wrong row here would give the filter a matrix of the wrong shape. A matrix added to
// the filter needs a row here to be reset, and the array's length must grow with it.
const std::array<FilterMatrix, 24> kFilterMatrices = {{
    {"state_estimate", &state_estimate, 6, 1},
    {"predicted_state", &predicted_state, 6, 1},
    {"innovation", &innovation, 3, 1},
    {"kalman_gain", &kalman_gain, 6, 3},
    {"covariance", &covariance, 6, 6},
    {"predicted_covariance", &predicted_covariance, 6, 6},
    {"innovation_covariance", &innovation_covariance, 3, 3},
    {"measurement_matrix", &measurement_matrix, 3, 6},
    {"noise_input", &noise_input, 6, 3},
    {"transition_matrix", &transition_matrix, 6, 6},
    {"nav_vector", &nav_vector, 6, 1},
    {"measurement", &measurement, 3, 1},
    {"state_estimate_prev", &state_estimate_prev, 6, 1},
    {"predicted_state_prev", &predicted_state_prev, 6, 1},
    {"innovation_prev", &innovation_prev, 3, 1},
    {"kalman_gain_prev", &kalman_gain_prev, 6, 3},
    {"covariance_prev", &covariance_prev, 6, 6},
    {"predicted_covariance_prev", &predicted_covariance_prev, 6, 6},
    {"innovation_covariance_prev", &innovation_covariance_prev, 3, 3},
    {"measurement_matrix_prev", &measurement_matrix_prev, 3, 6},
    {"noise_input_prev", &noise_input_prev, 6, 3},
    {"transition_matrix_prev", &transition_matrix_prev, 6, 6},
    {"nav_vector_prev", &nav_vector_prev, 6, 1},
    {"measurement_prev", &measurement_prev, 3, 1},
}};

void reset_filter_globals() {
    // Static storage: the texts the GpsFix constructor leaves alone are zero.
    static const GpsFix fresh_fix;

    // Assigning through the pointer replaces the contents but keeps the global object, so the
    // table's addresses stay valid.
    for (const FilterMatrix& m : kFilterMatrices) *m.matrix = Matrix(m.rows, m.cols);
    nav_state = NavState();
    nav_state_prev = NavState();
    initial_position = InitialPosition();
    time_step = 0.0;
    step_end_time = {};
    step_start_time = {};
    gps_fix = fresh_fix;
    gps_fix_prev = fresh_fix;
    ins_data = InsData();
    ins_data_prev = InsData();
    nav_track = NavTrack();
}

}  // namespace testing_support
