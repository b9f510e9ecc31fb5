// The filter's global records, clock readings and matrices, and the two
// operations of the state record.
#include "filter/filter.h"

// Holds the globals through which the filter's functions pass their data instead of arguments.
// propagate_nav_state fills nav_state, load_state_vectors turns it into the measurement, and
// kalman_update leaves its result in state_estimate and covariance. The matrix sizes must fit the
// products formed there.
NavState nav_state_prev;
NavState nav_state;
InitialPosition initial_position;

double time_step = 0.0;
// filter_step moves this reading into step_start_time before taking a new one.
platform::SystemTime step_end_time = {};
platform::SystemTime step_start_time = {};

// Built in this order: the working matrices, then their copies.
Matrix state_estimate(6, 1);
Matrix predicted_state(6, 1);
Matrix innovation(3, 1);
Matrix kalman_gain(6, 3);
Matrix covariance(6, 6);
Matrix predicted_covariance(6, 6);
Matrix innovation_covariance(3, 3);
Matrix measurement_matrix(3, 6);
Matrix noise_input(6, 3);
Matrix transition_matrix(6, 6);
Matrix nav_vector(6, 1);
Matrix measurement(3, 1);

Matrix state_estimate_prev(6, 1);
Matrix predicted_state_prev(6, 1);
Matrix innovation_prev(3, 1);
Matrix kalman_gain_prev(6, 3);
Matrix covariance_prev(6, 6);
Matrix predicted_covariance_prev(6, 6);
Matrix innovation_covariance_prev(3, 3);
Matrix measurement_matrix_prev(3, 6);
Matrix noise_input_prev(6, 3);
Matrix transition_matrix_prev(6, 6);
Matrix nav_vector_prev(6, 1);
Matrix measurement_prev(3, 1);

// Position and velocity alternate to match the 2 x 2 blocks of F. posY, for example, is state row
// 2 and measurement row 1, the pair that H joins with its 1.0 in (1, 2).
void NavState::load_state_vectors() const {
    nav_vector.element[0][0] = posX;
    nav_vector.element[1][0] = velX;
    nav_vector.element[2][0] = posY;
    nav_vector.element[3][0] = velY;
    nav_vector.element[4][0] = posZ;
    nav_vector.element[5][0] = velZ;

    measurement.element[0][0] = posX;
    measurement.element[1][0] = posY;
    measurement.element[2][0] = posZ;
}

NavState& NavState::set_time_step(double step) {
    timeStep = step;
    return *this;
}
