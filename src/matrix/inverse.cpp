// Inverse by Gauss-Jordan elimination.
#include "matrix/counts.h"
#include "matrix/matrix.h"
#include "matrix/report.h"

using matrix_report::report;

namespace {

void exchange_rows(Matrix& a, int r, int s, int cols) {
    for (int q = 0; q < cols; ++q) {
        const double held = a.element[r][q];
        a.element[r][q] = a.element[s][q];
        a.element[s][q] = held;
    }
}

// The elimination on W, applied alike to ANS, for r from 0 up to n. No
// further pivoting: a zero pivot spreads infinities or NaN by IEEE rules.
template <typename Order, typename Cols>
void eliminate(Matrix& W, Matrix& ANS, Order n, Cols cols) {
    matrix_counts::for_each_index(n, [&](auto r) {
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
    });
}

}  // namespace

Matrix inverse(const Matrix& m) {
    const int n = m.rows;
    int col1 = 0;
    Matrix W = m;  // the elimination runs on this copy
    // Written in full below: the identity in its block, 0.0 outside it.
    Matrix ANS(n, m.cols, Matrix::Unset{});
    if (n != m.cols) report("\nMatrix dimension mismatch error");
    if (n < 2) report("\nMatrix dimension less that 2");
    if (determinant(m) == 0.0) report("\nDeterminant=0 Non-Invertble Matrix");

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
        if (col1 == 0) report("\nNon-invertible col1=0");
    }

    matrix_counts::with_counts(
        matrix_counts::BlockShapes{},
        [&](auto order, auto cols) { eliminate(W, ANS, order, cols); }, n, m.cols);
    return ANS;
}
