// Inverse by Gauss-Jordan elimination.
#include <utility>

#include "matrix/counts.h"
#include "matrix/matrix.h"
#include "matrix/report.h"

using matrix_report::report;

namespace {

constexpr const char* kNoRowToExchange = "\nNon-invertible col1=0";

void exchange_rows(Matrix& a, int r, int s, int cols) {
    for (int q = 0; q < cols; ++q) {
        const double held = a.element[r][q];
        a.element[r][q] = a.element[s][q];
        a.element[s][q] = held;
    }
}

// The elimination on W, applied alike to ANS, for r from 0 up to n. No
// further pivoting: a zero pivot spreads infinities or NaN by IEEE rules.
void eliminate(Matrix& W, Matrix& ANS, int n, int cols) {
    for (int r = 0; r < n; ++r) {
        const double pivot = W.element[r][r];
        for (int s = 0; s < cols; ++s) {
            W.element[r][s] = W.element[r][s] / pivot;
            ANS.element[r][s] = ANS.element[r][s] / pivot;
        }
        for (int s = 0; s < n; ++s) {
            if (s == r) continue;
            const double factor = W.element[s][r];
            for (int k = 0; k < n; ++k) {
                W.element[s][k] = W.element[s][k] - factor * W.element[r][k];
                ANS.element[s][k] = ANS.element[s][k] - factor * ANS.element[r][k];
            }
        }
    }
}

// A square order-3 matrix (the filter's residual covariance), in registers:
// row r of W with row r of ANS beside it, as three pairs [W0 W1 | W2 A0 |
// A1 A2], so that an exchange, a division by the pivot or an update is done
// on whole rows. Every entry goes through the comparisons, divisions, products
// and differences of the general code above in the same order, and an IEEE
// operation rounds alike in a vector lane and alone (the build contracts
// nothing into a multiply-add). Only which NaN a product of two NaNs passes on
// is the compiler's choice of operand order, here as in any loop.
using Pair = double __attribute__((vector_size(16)));
using Row = Pair[3];

void invert_order3(const Matrix& m, Matrix& ANS) {
    Row row[3];
    for (int r = 0; r < 3; ++r) {
        row[r][0] = Pair{m.element[r][0], m.element[r][1]};
        row[r][1] = Pair{m.element[r][2], r == 0 ? 1.0 : 0.0};
        row[r][2] = Pair{r == 1 ? 1.0 : 0.0, r == 2 ? 1.0 : 0.0};
    }
    if (row[0][0][0] == 0.0) {
        bool exchanged = false;
        for (int r = 1; r < 3; ++r) {
            if (row[r][0][0] != 0.0) {  // NaN counts as non-zero
                exchanged = true;
                std::swap(row[r], row[0]);
            }
        }
        if (!exchanged) report(kNoRowToExchange);
    }
    // Lane q of a row: W(r, q) for q below 3, ANS(r, q - 3) from 3 on.
    const auto w = [](const Row& entries, int q) { return entries[q / 2][q % 2]; };
    for (int r = 0; r < 3; ++r) {
        const double pivot = w(row[r], r);
        for (Pair& pair : row[r]) pair = pair / pivot;
        for (int s = 0; s < 3; ++s) {
            if (s == r) continue;
            const double factor = w(row[s], r);
            for (int q = 0; q < 3; ++q) row[s][q] = row[s][q] - factor * row[r][q];
        }
    }
    for (int r = 0; r < kMatrixCapacity; ++r) {
        double out[kMatrixCapacity] = {};  // 0.0 outside the 3 by 3 block
        for (int q = 0; r < 3 && q < 3; ++q) out[q] = w(row[r], 3 + q);
        matrix_counts::store_row(ANS, r, out);
    }
}

}  // namespace

Matrix inverse(const Matrix& m) {
    const int n = m.rows;
    if (n != m.cols) report("\nMatrix dimension mismatch error");
    if (n < 2) report("\nMatrix dimension less that 2");
    if (determinant(m) == 0.0) report("\nDeterminant=0 Non-Invertble Matrix");
    // Written in full below, 0.0 outside its block.
    Matrix ANS(n, m.cols, Matrix::Unset{});
    if (n == 3 && m.cols == 3) {
        invert_order3(m, ANS);
        return ANS;
    }

    int col1 = 0;
    Matrix W = m;  // the elimination runs on this copy
    matrix_counts::fill(ANS, [](int r, int q) { return r == q ? 1.0 : 0.0; });

    // Row exchange against row 0. The scan goes on after the first exchange:
    // every row whose first entry is non-zero when reached is exchanged in
    // turn, so row 0 ends with the last one. W and ANS move alike, so the
    // result is still the inverse.
    if (W.element[0][0] == 0.0) {
        for (int r = 1; r < n; ++r) {
            if (W.element[r][0] != 0.0) {  // NaN counts as non-zero
                col1 = 1;
                exchange_rows(W, r, 0, m.cols);
                exchange_rows(ANS, r, 0, m.cols);
            }
        }
        if (col1 == 0) report(kNoRowToExchange);
    }
    eliminate(W, ANS, n, m.cols);
    return ANS;
}
