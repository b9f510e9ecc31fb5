// The matrix library's costliest operations for the filter, beside the same
// operations on Eigen's fixed-size matrices: a 6 by 6 product, a 3 by 3
// inverse and a 6 by 6 determinant.
//
//   build-bench/bench/matrix_bench --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "matrix/matrix.h"

#ifdef GPSINS_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// The machine may be shared: the fastest repetition is the one least
// disturbed, so it is reported beside the mean and median.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Entry (r, q) of a well-conditioned test matrix: a strong diagonal, and
// small off-diagonal values that differ from entry to entry.
double entry(int r, int q, int seed) {
    return r == q ? 4.0 + r : 0.1 * ((r * 7 + q * 3 + seed) % 11) - 0.5;
}

Matrix ours(int n, int seed) {
    Matrix m(n, n);
    for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) m.element[r][q] = entry(r, q, seed);
    }
    return m;
}

// Runs op on the operands once per iteration. The operands pass through
// DoNotOptimize each time, so that nothing is computed once for all.
template <typename Op, typename... Operands>
void measure(benchmark::State& state, Op op, Operands... operands) {
    for (auto _ : state) {
        (benchmark::DoNotOptimize(operands), ...);
        auto result = op(operands...);
        benchmark::DoNotOptimize(result);
    }
}

void BM_Multiply6x6(benchmark::State& state) {
    measure(
        state, [](const Matrix& a, const Matrix& b) { return a.multiply(b); }, ours(6, 1),
        ours(6, 2));
}
BENCHMARK(BM_Multiply6x6)->ComputeStatistics("min", fastest);

void BM_Inverse3x3(benchmark::State& state) {
    measure(
        state, [](const Matrix& a) { return inverse(a); }, ours(3, 1));
}
BENCHMARK(BM_Inverse3x3)->ComputeStatistics("min", fastest);

void BM_Determinant6x6(benchmark::State& state) {
    measure(
        state, [](const Matrix& a) { return determinant(a); }, ours(6, 1));
}
BENCHMARK(BM_Determinant6x6)->ComputeStatistics("min", fastest);

#ifdef GPSINS_HAVE_EIGEN
template <int N>
using Fixed = Eigen::Matrix<double, N, N, Eigen::RowMajor>;

template <int N>
Fixed<N> theirs(int seed) {
    Fixed<N> m;
    for (int r = 0; r < N; ++r) {
        for (int q = 0; q < N; ++q) m(r, q) = entry(r, q, seed);
    }
    return m;
}

void BM_EigenMultiply6x6(benchmark::State& state) {
    measure(
        state,
        [](const Fixed<6>& a, const Fixed<6>& b) {
            Fixed<6> c;
            c.noalias() = a * b;
            return c;
        },
        theirs<6>(1), theirs<6>(2));
}
BENCHMARK(BM_EigenMultiply6x6)->ComputeStatistics("min", fastest);

void BM_EigenInverse3x3(benchmark::State& state) {
    measure(
        state, [](const Fixed<3>& a) -> Fixed<3> { return a.inverse(); }, theirs<3>(1));
}
BENCHMARK(BM_EigenInverse3x3)->ComputeStatistics("min", fastest);

void BM_EigenDeterminant6x6(benchmark::State& state) {
    measure(
        state, [](const Fixed<6>& a) { return a.determinant(); }, theirs<6>(1));
}
BENCHMARK(BM_EigenDeterminant6x6)->ComputeStatistics("min", fastest);
#endif

}  // namespace

BENCHMARK_MAIN();
