// Matrix library: a matrix of doubles with fixed 6 by 6 storage and a logical
// row and column count, its arithmetic, the determinant and the inverse.
// Vectors are one-column matrices.
//
// A Matrix is a plain value: it owns nothing, uses no heap and throws nothing.
// Every operation that produces a matrix builds it in a fresh local and
// returns it by value; results are stored into an existing matrix with
// assign(). A dimension mismatch is reported on the console, the operation
// waits for one character of standard input, and then it completes anyway.
#pragma once

// Storage capacity in rows and in columns; the row stride of element is
// always this, whatever the logical size.
constexpr int kMatrixCapacity = 6;

// Aligned so that each row, and every pair of entries from an even column,
// starts on a 16-byte boundary: the products load pairs of entries at once.
class alignas(16) Matrix {
public:
    // A rows by cols matrix with all 36 stored elements 0.0. A count outside
    // 0..6 is reported and held to that range, so no operation can reach
    // outside the storage.
    Matrix(int rows, int cols);

    // Products and sums; each returns a new matrix and leaves this and the
    // operand unchanged, so the operand may be this matrix itself. Loop bounds
    // are the counts named, also after a failed dimension check; entries read
    // outside an operand's logical size are whatever its storage holds.
    Matrix multiply(const Matrix& other) const;  // this.rows by other.cols
    Matrix scale(double s) const;                // every entry times s
    Matrix add(const Matrix& other) const;       // this plus other
    Matrix add_diagonal(double s) const;         // diagonal of this plus s, 0.0 elsewhere
    Matrix subtract(const Matrix& other) const;  // this minus other
    Matrix transpose() const;                    // this.cols by this.rows

    // In place: copies other's entries over this's logical block; the counts
    // of this and its entries outside the block do not change.
    void assign(const Matrix& other);

    // In place: 1.0 on the diagonal; the off-diagonal entries keep what they
    // hold, so this gives an identity only on a cleared matrix.
    void set_identity();

    // One line on the console and one in the filter's log, kalman_gps_data.txt.
    // Defined with the filter's output, in src/filter.
    void write_matrix() const;

    // The record's fields, all public and in this order: the filter sets
    // entries of element directly, and i and j stay in the record (copied
    // with it) though only the constructor's clearing loop uses them.
    double element[kMatrixCapacity][kMatrixCapacity];  // row-major, row stride 6
    int i;     // row counter of the constructor's clearing loop
    int j;     // column counter of the constructor's clearing (6 afterwards)
    int rows;  // logical row count, 0..6
    int cols;  // logical column count, 0..6

private:
    struct Unset {};
    // The counts as the public constructor holds and reports them, with the
    // storage not cleared: for a result that writes all 36 elements itself.
    Matrix(int rows, int cols, Unset);
    friend Matrix inverse(const Matrix& m);
};

// Determinant by expansion along the first column, with the closed form at
// order 2. A 1 by 1 (or 0 by 0) matrix gives 0.0.
double determinant(const Matrix& m);

// Inverse by Gauss-Jordan elimination, with a row exchange against row 0 when
// entry (0, 0) is zero and no other pivoting; m is left unchanged. A zero
// pivot later on is not handled: the result then holds infinities or NaN.
Matrix inverse(const Matrix& m);
