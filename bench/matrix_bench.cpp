// The matrix library's costliest operations for the filter, beside the same
// operations on Eigen's fixed-size matrices: a 6 by 6 product, a 3 by 3
// inverse and a 6 by 6 determinant.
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

Matrix test_matrix(int n, int seed) {
    Matrix m(n, n);
    for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) m.element[r][q] = entry(r, q, seed);
    }
    return m;
}

void BM_Multiply6x6(benchmark::State& state) {
    Matrix a = test_matrix(6, 1);
    Matrix b = test_matrix(6, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Matrix c = a.multiply(b);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Multiply6x6)->ComputeStatistics("min", fastest);

void BM_Inverse3x3(benchmark::State& state) {
    Matrix a = test_matrix(3, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix c = inverse(a);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Inverse3x3)->ComputeStatistics("min", fastest);

void BM_Determinant6x6(benchmark::State& state) {
    Matrix a = test_matrix(6, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        double d = determinant(a);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Determinant6x6)->ComputeStatistics("min", fastest);

#ifdef GPSINS_HAVE_EIGEN
template <int N>
Eigen::Matrix<double, N, N, Eigen::RowMajor> eigen_matrix(int seed) {
    Eigen::Matrix<double, N, N, Eigen::RowMajor> m;
    for (int r = 0; r < N; ++r) {
        for (int q = 0; q < N; ++q) m(r, q) = entry(r, q, seed);
    }
    return m;
}

void BM_EigenMultiply6x6(benchmark::State& state) {
    auto a = eigen_matrix<6>(1);
    auto b = eigen_matrix<6>(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Eigen::Matrix<double, 6, 6, Eigen::RowMajor> c;
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_EigenMultiply6x6)->ComputeStatistics("min", fastest);

void BM_EigenInverse3x3(benchmark::State& state) {
    auto a = eigen_matrix<3>(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Eigen::Matrix<double, 3, 3, Eigen::RowMajor> c = a.inverse();
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_EigenInverse3x3)->ComputeStatistics("min", fastest);

void BM_EigenDeterminant6x6(benchmark::State& state) {
    auto a = eigen_matrix<6>(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        double d = a.determinant();
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_EigenDeterminant6x6)->ComputeStatistics("min", fastest);
#endif

}  // namespace

BENCHMARK_MAIN();
