// One predict-and-correct step of the Kalman filter (symbols in filter.h).
// Each product is grouped as written below: the grouping fixes the rounding,
// so results repeat to the last bit.
#include "filter/filter.h"

namespace {

constexpr double kProcessNoise = 0.2;      // Q = 0.2 G G'
constexpr double kMeasurementNoise = 0.1;  // added to the diagonal of S

}  // namespace

void kalman_update() {
    const Matrix& F = transition_matrix;
    const Matrix& H = measurement_matrix;
    const Matrix& G = noise_input;
    const Matrix& P = covariance_prev;
    const Matrix& x = state_estimate_prev;
    const Matrix& z = measurement;
    const Matrix& Pp = predicted_covariance;
    const Matrix& S = innovation_covariance;
    const Matrix& K = kalman_gain;
    const Matrix& xp = predicted_state;
    const Matrix& y = innovation;

    // Each axis's block of F becomes [1 dt; 0 1].
    for (int k = 0; k < 6; k += 2) transition_matrix.element[k][k + 1] = nav_state.timeStep;

    const Matrix Q = G.multiply(G.transpose()).scale(kProcessNoise);

    // Pp = ((F P) F') + Q
    predicted_covariance.assign(F.multiply(P).multiply(F.transpose()).add(Q));

    // S = H (Pp H') + 0.1 I
    const Matrix Ht = H.transpose();
    innovation_covariance.assign(H.multiply(Pp.multiply(Ht)).add_diagonal(kMeasurementNoise));

    // K = Pp (H' S^-1)
    kalman_gain.assign(Pp.multiply(Ht.multiply(inverse(S))));

    // Pn = Pp - ((K S) K')
    covariance.assign(Pp.subtract(K.multiply(S).multiply(K.transpose())));

    predicted_state.assign(F.multiply(x));          // xp = F x
    innovation.assign(z.subtract(H.multiply(xp)));  // y = z - H xp
    state_estimate.assign(xp.add(K.multiply(y)));   // xn = xp + K y
}
