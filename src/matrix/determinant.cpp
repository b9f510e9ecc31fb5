// Determinant by cofactor expansion along the first column.
#include <algorithm>

#include "matrix/matrix.h"
#include "matrix/report.h"

using matrix_report::report;

namespace {

double closed_form(const Matrix& m) {
    return m.element[0][0] * m.element[1][1] - m.element[0][1] * m.element[1][0];
}

double term(const Matrix& m, int r, double minor) {
    const double sign = r % 2 == 0 ? 1.0 : -1.0;
    return (sign * m.element[r][0]) * minor;
}

// A square order-3 matrix (the filter's residual covariance): each minor is a
// 2 by 2 closed form, taken from the two rows of m other than r, without
// their first entries, as the minor would hold them.
double expand_order3(const Matrix& m) {
    double result = 0.0;
    for (int r = 0; r < 3; ++r) {
        const int k0 = r == 0 ? 1 : 0;
        const int k1 = r == 2 ? 1 : 2;
        const double minor =
            m.element[k0][1] * m.element[k1][2] - m.element[k0][2] * m.element[k1][1];
        result = result + term(m, r, minor);
    }
    return result;
}

// The expansion of an order-n matrix with cols columns, n not 2.
double expand(const Matrix& m, int n, int cols) {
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
        result = result + term(m, r, minor);
    }
    return result;
}

}  // namespace

double determinant(const Matrix& m) {
    const int n = m.rows;
    if (m.rows != m.cols) report("\nNot a square matrix");
    if (n < 2) report("\nMatrix dimension less than 2");
    if (n == 2) return closed_form(m);
    if (n == 3 && m.cols == 3) return expand_order3(m);
    return expand(m, n, m.cols);
}
