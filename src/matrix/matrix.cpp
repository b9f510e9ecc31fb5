// The Matrix type and its arithmetic.
#include "matrix/matrix.h"

#include <cstdio>
#include <type_traits>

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

// ans := a times b over the given counts. Row by row, with k outside the
// column loop, each entry sums its products in ascending k from 0.0. The
// counts are ints, or Full when all three are known to be 6: the 6 by 6
// product is the filter's most frequent and costliest, and fixed bounds let
// the compiler unroll and vectorise it.
using Full = std::integral_constant<int, kMatrixCapacity>;

template <typename Rows, typename Inner, typename Cols>
void accumulate_product(const Matrix& a, const Matrix& b, Rows rows, Inner inner, Cols cols,
                        Matrix& ans) {
    for (int r = 0; r < rows; ++r) {
        double sum[kMatrixCapacity] = {};
        for (int k = 0; k < inner; ++k) {
            const double x = a.element[r][k];
            for (int q = 0; q < cols; ++q) sum[q] += x * b.element[k][q];
        }
        for (int q = 0; q < cols; ++q) ans.element[r][q] = sum[q];
    }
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
    // Six stores a row rather than a loop over j: a compiler turns a clearing
    // loop into one block fill, which costs more than a whole product.
    for (i = 0; i < kMatrixCapacity; ++i) {
        double* row = element[i];
        row[0] = row[1] = row[2] = row[3] = row[4] = row[5] = 0.0;
    }
    j = kMatrixCapacity;
}

Matrix Matrix::multiply(const Matrix& other) const {
    if (cols != other.rows) report(kMismatch);
    const bool full =
        rows == kMatrixCapacity && cols == kMatrixCapacity && other.cols == kMatrixCapacity;
    // A full product writes all 36 elements, so its result need not be cleared.
    Matrix ANS = full ? Matrix(rows, other.cols, Unset{}) : Matrix(rows, other.cols);
    if (full) {
        accumulate_product(*this, other, Full{}, Full{}, Full{}, ANS);
    } else {
        accumulate_product(*this, other, rows, cols, other.cols, ANS);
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
