// Determinant by cofactor expansion along the first column.
#include <algorithm>

#include "matrix/matrix.h"
#include "matrix/report.h"

using matrix_report::report;

double determinant(const Matrix& m) {
    const int n = m.rows;
    if (m.rows != m.cols) report("\nNot a square matrix");
    if (n < 2) report("\nMatrix dimension less than 2");
    if (n == 2) return m.element[0][0] * m.element[1][1] - m.element[0][1] * m.element[1][0];

    double result = 0.0;
    // The minor of an order-0 or order-1 matrix is never filled; its counts
    // are held at 0 so that it is an empty matrix rather than a bad one.
    Matrix newM(std::max(n - 1, 0), std::max(m.cols - 1, 0));
    for (int r = 0; r < n; ++r) {
        // Row t of the minor is row t (above r) or t + 1 (from r on) of m,
        // without its first entry.
        for (int t = 0; t < newM.rows; ++t) {
            const int k = t < r ? t : t + 1;
            for (int q = 1; q < m.cols; ++q) newM.element[t][q - 1] = m.element[k][q];
        }
        const double sign = r % 2 == 0 ? 1.0 : -1.0;
        const double term = (sign * m.element[r][0]) * determinant(newM);
        result = result + term;
    }
    return result;
}
