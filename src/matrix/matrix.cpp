// The Matrix type and its arithmetic.
#include "matrix/matrix.h"

#include <cstdio>

#include "matrix/counts.h"
#include "matrix/report.h"
#include "platform/platform.h"

namespace matrix_report {

void report(const char* message) {
    std::printf("%s", message);
    platform::read_char();
}

}  // namespace matrix_report

using matrix_counts::fill;
using matrix_counts::with_counts;
using matrix_report::report;

namespace {

constexpr const char* kMismatch = "\nmatrix dimension mismatch error";

bool in_storage(int count) {
    return static_cast<unsigned>(count) <= static_cast<unsigned>(kMatrixCapacity);
}

int held_count(int count) {
    return count < 0 ? 0 : (count > kMatrixCapacity ? kMatrixCapacity : count);
}

// Counts outside the storage would let every loop run past it: they are held
// to 0..6, and reported. Out of line, so that every result's construction
// costs two comparisons.
[[gnu::cold]] void hold_counts(Matrix& m) {
    const int rows = held_count(m.rows);
    const int cols = held_count(m.cols);
    char message[96];
    std::snprintf(message, sizeof message, "\nmatrix size %d by %d out of range, held to %d by %d",
                  m.rows, m.cols, rows, cols);
    m.rows = rows;
    m.cols = cols;
    report(message);
}

bool same_size(const Matrix& a, const Matrix& b) {
    return a.rows == b.rows && a.cols == b.cols;
}

// ans := a times b over the given counts, writing all 36 stored entries. Row
// by row, with k outside the column loop, each entry sums its products in
// ascending k from 0.0; the sums outside the rows by cols block stay 0.0.
template <typename Rows, typename Inner, typename Cols>
void accumulate_product(const Matrix& a, const Matrix& b, Rows rows, Inner inner, Cols cols,
                        Matrix& ans) {
    for (int r = 0; r < kMatrixCapacity; ++r) {
        double sum[kMatrixCapacity] = {};
        for (int k = 0; r < rows && k < inner; ++k) {
            const double x = a.element[r][k];
            for (int q = 0; q < cols; ++q) sum[q] += x * b.element[k][q];
        }
        matrix_counts::store_row(ans, r, sum);
    }
}

}  // namespace

Matrix::Matrix(int rows_, int cols_, Unset)
    : i(kMatrixCapacity), j(kMatrixCapacity), rows(rows_), cols(cols_) {
    if (!in_storage(rows_) || !in_storage(cols_)) hold_counts(*this);
}

Matrix::Matrix(int rows_, int cols_) : Matrix(rows_, cols_, Unset{}) {
    // Six stores a row rather than a loop over j: a compiler turns a clearing
    // loop into one block fill, which costs more than a whole product.
    for (i = 0; i < kMatrixCapacity; ++i) {
        double* row = element[i];
        row[0] = row[1] = row[2] = row[3] = row[4] = row[5] = 0.0;
    }
    j = kMatrixCapacity;
}

// Every result below is constructed uncleared and then written in full by
// fill() or the product, which store 0.0 outside the result's block.

Matrix Matrix::multiply(const Matrix& other) const {
    if (cols != other.rows) report(kMismatch);
    Matrix ANS(rows, other.cols, Unset{});
    with_counts(
        matrix_counts::ProductShapes{},
        [&](auto row_count, auto inner_count, auto col_count) {
            accumulate_product(*this, other, row_count, inner_count, col_count, ANS);
        },
        rows, cols, other.cols);
    return ANS;
}

Matrix Matrix::scale(double s) const {
    Matrix ANS(rows, cols, Unset{});
    fill(ANS, [&](int r, int q) { return element[r][q] * s; });
    return ANS;
}

Matrix Matrix::add(const Matrix& other) const {
    if (!same_size(*this, other)) report(kMismatch);
    Matrix ANS(rows, cols, Unset{});
    fill(ANS, [&](int r, int q) { return element[r][q] + other.element[r][q]; });
    return ANS;
}

Matrix Matrix::add_diagonal(double s) const {
    if (rows != cols) report(kMismatch);
    Matrix ANS(rows, cols, Unset{});
    fill(ANS, [&](int r, int q) { return r == q ? element[r][r] + s : 0.0; });
    return ANS;
}

Matrix Matrix::subtract(const Matrix& other) const {
    if (!same_size(*this, other)) report(kMismatch);
    Matrix ANS(rows, cols, Unset{});
    fill(ANS, [&](int r, int q) { return element[r][q] - other.element[r][q]; });
    return ANS;
}

void Matrix::assign(const Matrix& other) {
    if (!same_size(*this, other)) report(kMismatch);
    with_counts(
        matrix_counts::BlockShapes{},
        [&](auto row_count, auto col_count) {
            for (int r = 0; r < row_count; ++r) {
                for (int q = 0; q < col_count; ++q) element[r][q] = other.element[r][q];
            }
        },
        rows, cols);
}

Matrix Matrix::transpose() const {
    Matrix ANS(cols, rows, Unset{});
    fill(ANS, [&](int r, int q) { return element[q][r]; });
    return ANS;
}

void Matrix::set_identity() {
    if (rows != cols) report("\nMatrix dimension mismatch error");
    for (int r = 0; r < rows && r < cols; ++r) element[r][r] = 1.0;
}
