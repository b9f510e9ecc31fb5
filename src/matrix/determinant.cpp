// Determinant by cofactor expansion along the first column.
#include <algorithm>

#include "matrix/counts.h"
#include "matrix/matrix.h"
#include "matrix/report.h"

using matrix_report::report;

namespace {

double closed_form(const Matrix& m) {
    return m.element[0][0] * m.element[1][1] - m.element[0][1] * m.element[1][0];
}

// The expansion of an order-n matrix with cols columns, n not 2.
template <typename Order, typename Cols>
double expand(const Matrix& m, Order n, Cols cols) {
    double result = 0.0;
    // The minor of an order-0 or order-1 matrix is never filled; its counts
    // are held at 0 so that it is an empty matrix rather than a bad one.
    Matrix newM(std::max(n - 1, 0), std::max(cols - 1, 0));
    // Row t of the minor := row k of m without its first entry.
    const auto fill_minor_row = [&](int t, int k) {
        for (int q = 1; q < cols; ++q) newM.element[t][q - 1] = m.element[k][q];
    };
    for (int r = 0; r < n; ++r) {
        // Row t of the minor is row t (above r) or t + 1 (from r on) of m.
        // From one term to the next only row r - 1 changes.
        if (r == 0) {
            for (int t = 0; t < n - 1; ++t) fill_minor_row(t, t + 1);
        } else {
            fill_minor_row(r - 1, r - 1);
        }
        // A square 2 by 2 minor has nothing to report: its closed form is
        // taken here rather than through another call.
        const double minor =
            newM.rows == 2 && newM.cols == 2 ? closed_form(newM) : determinant(newM);
        const double sign = r % 2 == 0 ? 1.0 : -1.0;
        const double term = (sign * m.element[r][0]) * minor;
        result = result + term;
    }
    return result;
}

}  // namespace

double determinant(const Matrix& m) {
    const int n = m.rows;
    if (m.rows != m.cols) report("\nNot a square matrix");
    if (n < 2) report("\nMatrix dimension less than 2");
    if (n == 2) return closed_form(m);

    double result = 0.0;
    matrix_counts::with_counts(
        matrix_counts::BlockShapes{},
        [&](auto order, auto cols) { result = expand(m, order, cols); }, n, m.cols);
    return result;
}
