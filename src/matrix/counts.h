// Internal to the matrix library: loop counts known at compile time for the
// shapes the navigation filter uses, and the writing of whole results.
//
// The operations' loops are bounded by the matrices' logical counts, which
// are only known at run time. Loops of unknown length cost more than their
// arithmetic at these sizes (the compiler turns short copies into library
// calls and cannot unroll). with_counts() hands an operation its counts as
// compile-time constants when they are one of a short list of shapes, and as
// the plain ints otherwise; the operation is written once, as a template over
// the count types, and does the same arithmetic in the same order either way.
#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>

#include "matrix/matrix.h"

namespace matrix_counts {

template <int N>
using Count = std::integral_constant<int, N>;

template <int... N>
struct Shape {};

// The filter's matrices and vectors: rows by cols.
using BlockShapes =
    std::tuple<Shape<6, 6>, Shape<6, 3>, Shape<3, 6>, Shape<3, 3>, Shape<6, 1>, Shape<3, 1>>;

// The filter's products: rows of the left factor, its cols (the length of
// each sum), cols of the right factor.
using ProductShapes = std::tuple<Shape<6, 6, 6>, Shape<6, 3, 6>, Shape<6, 6, 3>, Shape<3, 6, 3>,
                                 Shape<6, 3, 3>, Shape<6, 6, 1>, Shape<3, 6, 1>, Shape<6, 3, 1>>;

// One int for a list of counts (each 0..6, a byte each), so that a shape is
// matched with one comparison.
template <typename... Ints>
constexpr int shape_key(Ints... counts) {
    int key = 0;
    ((key = key * 256 + counts), ...);
    return key;
}

template <int... N, typename Op>
bool run_if_shape(Shape<N...>, Op& op, int key) {
    if (key != shape_key(N...)) return false;
    op(Count<N>{}...);
    return true;
}

// op(counts...) with Count<N> in place of each int when the counts are one of
// Shapes, with the ints otherwise.
template <typename... Shapes, typename Op, typename... Ints>
void with_counts(std::tuple<Shapes...>, Op op, Ints... counts) {
    const int key = shape_key(counts...);
    if (!(run_if_shape(Shapes{}, op, key) || ...)) op(counts...);
}

// Stores row r of m from six values, as three aligned pairs. Written entry by
// entry, a row that is mostly 0.0 takes up to six stores, and results are
// mostly stores. The pair type is the compilers' (GCC, Clang) vector
// extension: it only moves the values, no arithmetic is done on it.
inline void store_row(Matrix& m, int r, const double (&row)[kMatrixCapacity]) {
    using Pair = double __attribute__((vector_size(16)));
    for (int q = 0; q < kMatrixCapacity; q += 2) {
        const Pair pair = {row[q], row[q + 1]};
        std::memcpy(&m.element[r][q], &pair, sizeof pair);
    }
}

// Writes all 36 stored entries of ANS: entry(r, q) inside its logical block,
// 0.0 outside it, as in a result constructed cleared. With compile-time
// counts the test of each entry vanishes and only the block is computed.
template <typename Entry>
void fill(Matrix& ANS, Entry entry) {
    with_counts(
        BlockShapes{},
        [&](auto rows, auto cols) {
            for (int r = 0; r < kMatrixCapacity; ++r) {
                double row[kMatrixCapacity];
                for (int q = 0; q < kMatrixCapacity; ++q) {
                    row[q] = r < rows && q < cols ? entry(r, q) : 0.0;
                }
                store_row(ANS, r, row);
            }
        },
        ANS.rows, ANS.cols);
}

}  // namespace matrix_counts
