// One Kalman update of the navigation filter, beside the same equations on
// Eigen's fixed-size matrices, in one run: in Eigen's own column-major storage
// and in row-major storage, as ours. The state is that of a second cycle: the
// prior covariance holds the correlations the first one left.
//
//   build-bench/bench/filter_bench --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "filter/filter.h"

#ifdef GPSINS_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// The machine may be shared: the fastest repetition is the one least
// disturbed, so it is reported beside the mean and median.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Start-up values, one cycle, and its save: P, x and z are those a second
// cycle starts from.
void second_cycle_state() {
    nav_state.timeStep = 1.0;
    for (int i = 0; i < 6; ++i) covariance_prev.element[i][i] = 2.0;
    for (int i = 0; i < 3; ++i) measurement.element[i][0] = i + 1.0;
    set_constant_matrices();
    kalman_update();
    save_filter_state();
    for (int i = 0; i < 3; ++i) measurement.element[i][0] = 1.5 * (i + 1.0);
    set_constant_matrices();
}

void BM_KalmanUpdate(benchmark::State& state) {
    second_cycle_state();
    for (auto _ : state) {
        kalman_update();
        benchmark::DoNotOptimize(state_estimate);
        benchmark::DoNotOptimize(covariance);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KalmanUpdate)->ComputeStatistics("min", fastest);

#ifdef GPSINS_HAVE_EIGEN
template <typename E>
E to_eigen(const Matrix& m) {
    E e;
    for (int r = 0; r < E::RowsAtCompileTime; ++r)
        for (int c = 0; c < E::ColsAtCompileTime; ++c) e(r, c) = m.element[r][c];
    return e;
}

// Storage is Eigen::ColMajor or Eigen::RowMajor (vectors are columns either way).
template <int Storage>
void BM_KalmanUpdateEigen(benchmark::State& state) {
    using M66 = Eigen::Matrix<double, 6, 6, Storage>;
    using M36 = Eigen::Matrix<double, 3, 6, Storage>;
    using M63 = Eigen::Matrix<double, 6, 3, Storage>;
    using M33 = Eigen::Matrix<double, 3, 3, Storage>;
    using V6 = Eigen::Matrix<double, 6, 1>;
    using V3 = Eigen::Matrix<double, 3, 1>;
    second_cycle_state();
    M66 F = to_eigen<M66>(transition_matrix);
    M36 H = to_eigen<M36>(measurement_matrix);
    M63 G = to_eigen<M63>(noise_input);
    M66 P = to_eigen<M66>(covariance_prev);
    V6 x = to_eigen<V6>(state_estimate_prev);
    V3 z = to_eigen<V3>(measurement);
    double dt = nav_state.timeStep;
    M66 Pp, Pn;
    M33 S;
    M63 K;
    V6 xp, xn;
    V3 y;
    for (auto _ : state) {
        // Opaque inputs: nothing may be hoisted out of the loop.
        benchmark::DoNotOptimize(F);
        benchmark::DoNotOptimize(H);
        benchmark::DoNotOptimize(G);
        benchmark::DoNotOptimize(P);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(z);
        benchmark::DoNotOptimize(dt);
        for (int k = 0; k < 6; k += 2) F(k, k + 1) = dt;
        const M66 Q = (G * G.transpose()) * 0.2;
        Pp = (F * P) * F.transpose() + Q;
        S = H * (Pp * H.transpose());
        S.diagonal().array() += 0.1;
        K = Pp * (H.transpose() * S.inverse());
        Pn = Pp - (K * S) * K.transpose();
        xp = F * x;
        y = z - H * xp;
        xn = xp + K * y;
        benchmark::DoNotOptimize(xn);
        benchmark::DoNotOptimize(Pn);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KalmanUpdateEigen<Eigen::ColMajor>)
    ->Name("BM_KalmanUpdateEigen")
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_KalmanUpdateEigen<Eigen::RowMajor>)
    ->Name("BM_KalmanUpdateEigenRowMajor")
    ->ComputeStatistics("min", fastest);
#endif

}  // namespace

BENCHMARK_MAIN();
