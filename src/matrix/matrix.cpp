// The Matrix type and its arithmetic.
#include "matrix/matrix.h"

#include <cstdio>

#include "matrix/report.h"
#include "platform/platform.h"

namespace matrix_report {

void report(const char* message) {
    std::printf("%s", message);
    platform::read_char();
}

}  // namespace matrix_report

using matrix_report::report;

namespace {

constexpr const char* kMismatch = "\nmatrix dimension mismatch error";

// Counts outside the storage would let every loop run past it.
int held_count(int count) {
    return count < 0 ? 0 : (count > kMatrixCapacity ? kMatrixCapacity : count);
}

bool same_size(const Matrix& a, const Matrix& b) {
    return a.rows == b.rows && a.cols == b.cols;
}

}  // namespace

Matrix::Matrix(int rows_, int cols_) : rows(held_count(rows_)), cols(held_count(cols_)) {
    if (rows != rows_ || cols != cols_) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "\nmatrix size %d by %d out of range, held to %d by %d", rows_, cols_, rows,
                      cols);
        report(message);
    }
    for (i = 0; i < kMatrixCapacity; ++i) {
        for (j = 0; j < kMatrixCapacity; ++j) element[i][j] = 0.0;
    }
}

Matrix Matrix::multiply(const Matrix& other) const {
    if (cols != other.rows) report(kMismatch);
    Matrix ANS(rows, other.cols);
    // Row by row, k outside j: every entry still sums its products in
    // ascending k from 0.0, and the inner loop runs along contiguous rows.
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const double a = element[r][k];
            for (int q = 0; q < other.cols; ++q) ANS.element[r][q] += a * other.element[k][q];
        }
    }
    return ANS;
}

Matrix Matrix::scale(double s) const {
    Matrix ANS(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) ANS.element[r][q] = element[r][q] * s;
    }
    return ANS;
}

Matrix Matrix::add(const Matrix& other) const {
    if (!same_size(*this, other)) report(kMismatch);
    Matrix ANS(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) ANS.element[r][q] = element[r][q] + other.element[r][q];
    }
    return ANS;
}

Matrix Matrix::add_diagonal(double s) const {
    if (rows != cols) report(kMismatch);
    Matrix ANS(rows, cols);
    for (int r = 0; r < rows && r < cols; ++r) ANS.element[r][r] = element[r][r] + s;
    return ANS;
}

Matrix Matrix::subtract(const Matrix& other) const {
    if (!same_size(*this, other)) report(kMismatch);
    Matrix ANS(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) ANS.element[r][q] = element[r][q] - other.element[r][q];
    }
    return ANS;
}

void Matrix::assign(const Matrix& other) {
    if (!same_size(*this, other)) report(kMismatch);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) element[r][q] = other.element[r][q];
    }
}

Matrix Matrix::transpose() const {
    Matrix ANS(cols, rows);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) ANS.element[q][r] = element[r][q];
    }
    return ANS;
}

void Matrix::set_identity() {
    if (rows != cols) report("\nMatrix dimension mismatch error");
    for (int r = 0; r < rows && r < cols; ++r) element[r][r] = 1.0;
}
