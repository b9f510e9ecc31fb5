// The matrix library: the results, console messages and waits of every
// operation on its edge cases, and bit-exact agreement with plain reference
// loops of the same order of operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "matrix/matrix.h"
#include "support/console.h"

using testing_support::ConsoleCapture;
using testing_support::ConsoleInput;

static_assert(std::is_trivially_copyable<Matrix>::value, "a Matrix is a plain value");

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const std::string kMismatch = "\nmatrix dimension mismatch error";
const std::string kMismatchCapital = "\nMatrix dimension mismatch error";
const std::string kLessThan2 = "\nMatrix dimension less than 2";

// A rows by cols matrix holding values row by row.
Matrix make(int rows, int cols, std::initializer_list<double> values) {
    Matrix m(rows, cols);
    auto v = values.begin();
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols && v != values.end(); ++q) m.element[r][q] = *v++;
    }
    return m;
}

// Every one of the 36 stored elements set to value, logical counts as given.
Matrix filled(int rows, int cols, double value) {
    Matrix m(rows, cols);
    for (auto& row : m.element) {
        for (double& e : row) e = value;
    }
    return m;
}

Matrix scalar(double value) {
    return make(1, 1, {value});
}

// What one operation printed and how many characters it took from standard
// input (eight are offered).
struct Outcome {
    Matrix result;
    std::string console;
    std::size_t consumed;
};

Outcome run_console(const std::function<Matrix()>& operation) {
    const std::string offered = "abcdefgh";
    ConsoleInput input(offered);
    ConsoleCapture capture;
    Matrix result = operation();
    std::string console = capture.take();
    return Outcome{result, console, offered.size() - input.remaining()};
}

std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

struct Case {
    const char* name;
    std::function<Matrix()> operation;
    std::string console;
    std::size_t waits;  // characters consumed from standard input
    int rows, cols;
    std::vector<double> values;  // logical block row by row; empty: every entry is non-finite
    double outside = 0.0;        // every stored entry outside the logical block
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EdgeCase : public testing::TestWithParam<Case> {};

TEST_P(EdgeCase, ResultConsoleAndWaits) {
    const Case& c = GetParam();
    const Outcome run = run_console(c.operation);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.consumed, c.waits);
    ASSERT_EQ(run.result.rows, c.rows);
    ASSERT_EQ(run.result.cols, c.cols);
    for (int r = 0; r < kMatrixCapacity; ++r) {
        for (int q = 0; q < kMatrixCapacity; ++q) {
            const double got = run.result.element[r][q];
            SCOPED_TRACE(testing::Message() << "entry (" << r << ", " << q << ")");
            if (r >= c.rows || q >= c.cols) {
                EXPECT_EQ(bits(got), bits(c.outside));
            } else if (c.values.empty()) {
                EXPECT_FALSE(std::isfinite(got));
            } else {
                const double want = c.values[static_cast<std::size_t>(r * c.cols + q)];
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(got));
                } else {
                    EXPECT_EQ(got, want);  // by value: the elimination may leave a -0.0
                }
            }
        }
    }
}

const Case kCases[] = {
    // Construction, with counts outside the storage held to it.
    {"Construct3By1", [] { return Matrix(3, 1); }, "", 0, 3, 1, {0, 0, 0}},
    {"ConstructOutOfRangeIsHeld",
     [] { return Matrix(7, -1); },
     "\nmatrix size 7 by -1 out of range, held to 6 by 0",
     1,
     6,
     0,
     {}},

    // Arithmetic.
    {"ProductOfA3By6AndA6By3",
     [] { return filled(3, 6, 1.0).multiply(filled(6, 3, 2.0)); },
     "",
     0,
     3,
     3,
     {12, 12, 12, 12, 12, 12, 12, 12, 12}},
    {"ProductMismatchReadsBeyondTheSecondOperandsRows",
     [] {
         Matrix b = make(2, 3, {1, 2, 3, 4, 5, 6});
         b.element[2][0] = 100;  // storage outside b's 2 rows, read by k = 2
         b.element[2][1] = 200;
         b.element[2][2] = 300;
         return make(2, 3, {1, 1, 1, 0, 0, 1}).multiply(b);
     },
     kMismatch,
     1,
     2,
     3,
     {105, 207, 309, 100, 200, 300}},
    {"AddDiagonalDropsTheOffDiagonal",
     [] {
         return make(2, 2, {1, 2, 3, 4}).add_diagonal(0.5);
     },
     "",
     0,
     2,
     2,
     {1.5, 0, 0, 4.5}},
    {"AddDiagonalOfA2By3",
     [] { return filled(2, 3, 1.0).add_diagonal(1.0); },
     kMismatch,
     1,
     2,
     3,
     {2, 0, 0, 0, 2, 0}},
    {"AddWithOtherColumnCount",
     [] { return filled(2, 2, 1.0).add(filled(2, 3, 2.0)); },
     kMismatch,
     1,
     2,
     2,
     {3, 3, 3, 3}},
    {"SubtractWithOtherRowCount",
     [] { return filled(2, 2, 1.0).subtract(filled(3, 2, 2.0)); },
     kMismatch,
     1,
     2,
     2,
     {-1, -1, -1, -1}},
    {"TransposeOfA2By3",
     [] {
         return make(2, 3, {1, 2, 3, 4, 5, 6}).transpose();
     },
     "",
     0,
     3,
     2,
     {1, 4, 2, 5, 3, 6}},
    {"ScaleByZeroOfAnInfinityIsNaN",
     [] {
         return make(2, 1, {kInf, 3}).scale(0.0);
     },
     "",
     0,
     2,
     1,
     {std::nan(""), 0}},
    {"SetIdentityKeepsTheOffDiagonal",
     [] {
         Matrix m = make(2, 2, {0, 2, 3, 0});
         m.set_identity();
         return m;
     },
     "",
     0,
     2,
     2,
     {1, 2, 3, 1}},
    {"SetIdentityOfA2By3",
     [] {
         Matrix m = filled(2, 3, 7.0);
         m.set_identity();
         return m;
     },
     kMismatchCapital,
     1,
     2,
     3,
     {1, 7, 7, 7, 1, 7},
     7.0},
    {"AssignA3By1IntoA3By3CopiesItsStoredColumns",
     [] {
         Matrix into = filled(3, 3, 9.0);
         Matrix from = make(3, 1, {1, 2, 3});
         from.element[0][1] = 4;  // stored beyond from's one column
         from.element[2][2] = 5;
         into.assign(from);
         return into;
     },
     kMismatch,
     1,
     3,
     3,
     {1, 4, 0, 2, 0, 0, 3, 0, 5},
     9.0},

    // Determinants, carried in a 1 by 1 result.
    {"Determinant2By2",
     [] {
         return scalar(determinant(make(2, 2, {1, 2, 3, 4})));
     },
     "",
     0,
     1,
     1,
     {-2}},
    {"DeterminantDiagonal",
     [] {
         return scalar(determinant(make(3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4})));
     },
     "",
     0,
     1,
     1,
     {24}},
    {"Determinant3By3",
     [] {
         return scalar(determinant(make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10})));
     },
     "",
     0,
     1,
     1,
     {-3}},
    {"Determinant1By1IsZeroWithTwoMessages",
     [] { return scalar(determinant(make(1, 1, {5}))); },
     kLessThan2 + kLessThan2,
     2,
     1,
     1,
     {0}},
    {"Determinant3By2ReportsEveryMinor",
     [] {
         return scalar(determinant(make(3, 2, {1, 2, 3, 4, 5, 6})));
     },
     "\nNot a square matrix\nNot a square matrix\nNot a square matrix\nNot a square matrix",
     4,
     1,
     1,
     {0}},  // each 2 by 1 minor's closed form reads its zero second column

    // Inverses.
    {"InverseOfADiagonal",
     [] {
         return inverse(make(3, 3, {2, 0, 0, 0, 4, 0, 0, 0, 0.5}));
     },
     "",
     0,
     3,
     3,
     {0.5, 0, 0, 0, 0.25, 0, 0, 0, 2}},
    {"InverseWithOneRowExchange",
     [] {
         return inverse(make(2, 2, {0, 1, 1, 0}));
     },
     "",
     0,
     2,
     2,
     {0, 1, 1, 0}},
    {"InverseWithTwoRowExchangesIsTheTrueInverse",
     [] {
         return inverse(make(3, 3, {0, 1, 0, 2, 0, 0, 3, 0, 1}));
     },
     "",
     0,
     3,
     3,
     {0, 0.5, 0, 1, 0, 0, 0, -1.5, 1}},
    {"Inverse1By1WithFourMessages",
     [] { return inverse(make(1, 1, {4})); },
     "\nMatrix dimension less that 2" + kLessThan2 + kLessThan2 +
         "\nDeterminant=0 Non-Invertble Matrix",
     4,
     1,
     1,
     {0.25}},
    {"InverseWithNoRowToExchange",
     [] {
         return inverse(make(2, 2, {0, 0, 0, 1}));
     },
     "\nDeterminant=0 Non-Invertble Matrix\nNon-invertible col1=0",
     2,
     2,
     2,
     {}},
    {"InverseWithAZeroSecondPivot",
     [] {
         return inverse(make(2, 2, {1, 2, 2, 4}));
     },
     "\nDeterminant=0 Non-Invertble Matrix",
     1,
     2,
     2,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Matrix, EdgeCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Ways a result can differ from the stated order yet look right: a sum seeded
// with its first product (-0.0 + ... keeps a -0.0 that 0.0 + ... loses), a
// reordered or fused sum (values of very different magnitudes).
double awkward(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    const unsigned x = (seed >> 8) & 0xffff;
    if (x % 11 == 0) return -0.0;
    const double mantissa = (static_cast<double>(x) - 32768.0) / 3.0;
    return std::ldexp(mantissa, static_cast<int>(x % 61) - 30);
}

Matrix awkward_matrix(int rows, int cols, unsigned seed) {
    Matrix m(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < cols; ++q) m.element[r][q] = awkward(seed);
    }
    return m;
}

using Table = std::vector<std::vector<double>>;

Table table_of(const Matrix& m) {
    Table t(static_cast<std::size_t>(m.rows),
            std::vector<double>(static_cast<std::size_t>(m.cols)));
    for (int r = 0; r < m.rows; ++r) {
        for (int q = 0; q < m.cols; ++q) t[r][q] = m.element[r][q];
    }
    return t;
}

void expect_bits(const Matrix& got, const Table& want) {
    ASSERT_EQ(static_cast<std::size_t>(got.rows), want.size());
    for (int r = 0; r < got.rows; ++r) {
        ASSERT_EQ(static_cast<std::size_t>(got.cols), want[r].size());
        for (int q = 0; q < got.cols; ++q) {
            EXPECT_EQ(bits(got.element[r][q]), bits(want[r][q]))
                << "entry (" << r << ", " << q << "): " << got.element[r][q] << " want "
                << want[r][q];
        }
    }
}

Table reference_product(const Table& a, const Table& b) {
    Table c(a.size(), std::vector<double>(b[0].size()));
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (std::size_t q = 0; q < b[0].size(); ++q) {
            double sum = 0.0;
            for (std::size_t k = 0; k < b.size(); ++k) {
                const double product = a[r][k] * b[k][q];
                sum = sum + product;
            }
            c[r][q] = sum;
        }
    }
    return c;
}

double reference_determinant(const Table& a) {
    if (a.size() == 2) return a[0][0] * a[1][1] - a[0][1] * a[1][0];
    double result = 0.0;
    for (std::size_t r = 0; r < a.size(); ++r) {
        Table minor;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (k != r) minor.emplace_back(a[k].begin() + 1, a[k].end());
        }
        const double sign = r % 2 == 0 ? 1.0 : -1.0;
        result = result + (sign * a[r][0]) * reference_determinant(minor);
    }
    return result;
}

// Gauss-Jordan without pivoting on w, applied alike to x (the identity, or
// the identity with w's rows exchanged), for matrices whose pivots are all
// non-zero.
Table reference_inverse(Table w, Table x) {
    const std::size_t n = w.size();
    for (std::size_t r = 0; r < n; ++r) {
        const double pivot = w[r][r];
        for (std::size_t q = 0; q < n; ++q) {
            w[r][q] = w[r][q] / pivot;
            x[r][q] = x[r][q] / pivot;
        }
        for (std::size_t s = 0; s < n; ++s) {
            if (s == r) continue;
            const double factor = w[s][r];
            for (std::size_t q = 0; q < n; ++q) {
                w[s][q] = w[s][q] - factor * w[r][q];
                x[s][q] = x[s][q] - factor * x[r][q];
            }
        }
    }
    return x;
}

// The whole inverse as stated: the scan against row 0, which exchanges every
// row whose first entry is non-zero when reached, then the elimination. Tells
// whether the scan ran and found no row.
Table reference_full_inverse(Table w, bool& no_row_to_exchange) {
    const std::size_t n = w.size();
    Table x(n, std::vector<double>(n, 0.0));
    for (std::size_t r = 0; r < n; ++r) x[r][r] = 1.0;
    bool exchanged = false;
    if (w[0][0] == 0.0) {
        for (std::size_t r = 1; r < n; ++r) {
            if (w[r][0] != 0.0) {
                exchanged = true;
                std::swap(w[r], w[0]);
                std::swap(x[r], x[0]);
            }
        }
    }
    no_row_to_exchange = w[0][0] == 0.0 && !exchanged;
    return reference_inverse(w, x);
}

// Equal bits, or both NaN: the sign of a NaN that two NaN operands produce is
// whichever operand the compiler happened to place first in a product, which
// the source does not fix.
bool same_bits_or_both_nan(double got, double want) {
    return bits(got) == bits(want) || (std::isnan(got) && std::isnan(want));
}

// Values that take the elimination off its ordinary paths, and matrices built
// from them: zero and negative-zero entries and first columns, rows that are
// multiples or near-sums of others, infinities, NaN, the extremes of the
// range and subnormals, beside the awkward values above.
double edge_value(unsigned& seed) {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    0.1,
                                    4.3,
                                    kInf,
                                    -kInf,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    -std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::denorm_min(),
                                    -std::numeric_limits<double>::denorm_min(),
                                    1e-300,
                                    1e300,
                                    1e-160};
    seed = seed * 1103515245u + 12345u;
    const unsigned pick = (seed >> 16) % 64;
    if (pick < sizeof kEdges / sizeof kEdges[0]) return kEdges[pick];
    if (pick < 40) return static_cast<double>(static_cast<int>(pick % 5) - 2);
    return awkward(seed);
}

Matrix edge_matrix(int n, unsigned seed) {
    Matrix m(n, n);
    for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) m.element[r][q] = edge_value(seed);
    }
    switch (seed % 8) {
        case 0: m.element[0][0] = 0.0; break;
        case 1:
            for (int r = 0; r < n; ++r) m.element[r][0] = r % 2 == 0 ? 0.0 : -0.0;
            break;
        case 2:
            for (int q = 0; q < n; ++q) m.element[1][q] = 2.0 * m.element[0][q];
            break;
        case 3:
            for (int q = 0; q < n; ++q) {
                m.element[n - 1][q] = m.element[0][q] + (1.0 + 1e-15) * m.element[1][q];
            }
            break;
        default: break;
    }
    return m;
}

}  // namespace

TEST(MatrixExactness, ProductsMatchTheReferenceBitForBit) {
    struct Shape {
        int rows, inner, cols;
    };
    // The filter's shapes (each has its own fixed-count loops) and others.
    const Shape shapes[] = {{6, 6, 6}, {6, 3, 6}, {6, 6, 3}, {3, 6, 3}, {6, 3, 3}, {6, 6, 1},
                            {3, 6, 1}, {6, 3, 1}, {1, 6, 1}, {6, 1, 6}, {3, 3, 3}};
    unsigned seed = 1;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message()
                     << s.rows << "x" << s.inner << " times " << s.inner << "x" << s.cols);
        const Matrix a = awkward_matrix(s.rows, s.inner, seed++);
        const Matrix b = awkward_matrix(s.inner, s.cols, seed++);
        const Matrix c = a.multiply(b);
        expect_bits(c, reference_product(table_of(a), table_of(b)));
        for (int r = 0; r < kMatrixCapacity; ++r) {
            for (int q = 0; q < kMatrixCapacity; ++q) {
                if (r >= c.rows || q >= c.cols) {
                    EXPECT_EQ(bits(c.element[r][q]), bits(0.0));
                }
            }
        }
    }
}

TEST(MatrixExactness, SumsOfNegativeZerosStartFromPositiveZero) {
    const Matrix c = filled(2, 3, -1.0).multiply(filled(3, 2, 0.0));
    expect_bits(c, Table(2, std::vector<double>(2, 0.0)));
}

TEST(MatrixExactness, OperandMayBeThisMatrix) {
    const Matrix a = awkward_matrix(6, 6, 42);
    const Table t = table_of(a);
    expect_bits(a.multiply(a), reference_product(t, t));
    expect_bits(a.multiply(a.transpose()), reference_product(t, table_of(a.transpose())));

    Matrix b = a;
    b.assign(b);
    expect_bits(b, t);
    expect_bits(b.subtract(b), Table(6, std::vector<double>(6, 0.0)));
}

TEST(MatrixExactness, DeterminantsMatchTheReferenceBitForBit) {
    for (int n = 3; n <= 6; ++n) {
        SCOPED_TRACE(testing::Message() << "order " << n);
        const Matrix m = awkward_matrix(n, n, 100u + static_cast<unsigned>(n));
        EXPECT_EQ(bits(determinant(m)), bits(reference_determinant(table_of(m))));
    }
}

TEST(MatrixExactness, InversesMatchTheReferenceAndLeaveTheirArgument) {
    for (int n : {2, 3, 6}) {
        SCOPED_TRACE(testing::Message() << "order " << n);
        Matrix m = awkward_matrix(n, n, 200u + static_cast<unsigned>(n));
        for (int r = 0; r < n; ++r) m.element[r][r] = 1e12 + r;  // non-zero pivots
        const Matrix before = m;
        const Outcome run = run_console([&] { return inverse(m); });
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.consumed, 0u);
        const Table identity = table_of(Matrix(n, n).add_diagonal(1.0));
        expect_bits(run.result, reference_inverse(table_of(m), identity));
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

// With entry (0, 0) zero and rows 1 and 2 both starting non-zero, row 1 is
// exchanged with row 0 and then row 2 with row 0: the elimination runs on
// rows 2, 0, 1 of the matrix. Stopping at the first exchange gives the same
// inverse in exact arithmetic but other roundings.
TEST(MatrixExactness, RowExchangeTakesEveryRowWithANonZeroFirstEntry) {
    Matrix m = awkward_matrix(3, 3, 7);
    m.element[0][0] = 0.0;
    m.element[1][0] = 3.0;
    m.element[2][0] = 7.0;
    const Table t = table_of(m);
    const Table e = table_of(Matrix(3, 3).add_diagonal(1.0));
    const Outcome run = run_console([&] { return inverse(m); });
    EXPECT_EQ(run.console, "");
    expect_bits(run.result, reference_inverse({t[2], t[0], t[1]}, {e[2], e[0], e[1]}));
}

// Orders 2 to 6, the 3 by 3 (kept in registers) among them, on thousands of
// ordinary, singular and non-finite matrices: the result bit for bit, the
// determinant, and the messages of the determinant check and of the scan.
TEST(MatrixExactness, InversesOfEdgeMatricesMatchTheStatedOrderOfOperations) {
    ConsoleInput input("");
    ConsoleCapture capture;
    int singular = 0, unexchangeable = 0, finite = 0;
    std::string want_console;
    for (unsigned seed = 1; seed <= 6000; ++seed) {
        const int n = seed % 3 == 0 ? 2 + static_cast<int>(seed / 3 % 5) : 3;
        const Matrix m = edge_matrix(n, seed);
        const Table t = table_of(m);
        const double det = determinant(m);
        const Matrix inv = inverse(m);

        const double want_det = reference_determinant(t);
        bool no_row_to_exchange = false;
        const Table want = reference_full_inverse(t, no_row_to_exchange);
        if (want_det == 0.0) want_console += "\nDeterminant=0 Non-Invertble Matrix";
        if (no_row_to_exchange) want_console += "\nNon-invertible col1=0";

        SCOPED_TRACE(testing::Message() << "order " << n << ", seed " << seed);
        ASSERT_TRUE(same_bits_or_both_nan(det, want_det)) << det << " want " << want_det;
        bool all_finite = true;
        for (int r = 0; r < kMatrixCapacity; ++r) {
            for (int q = 0; q < kMatrixCapacity; ++q) {
                const double w = r < n && q < n ? want[r][q] : 0.0;
                ASSERT_TRUE(same_bits_or_both_nan(inv.element[r][q], w))
                    << "entry (" << r << ", " << q << "): " << inv.element[r][q] << " want " << w;
                all_finite = all_finite && std::isfinite(w);
            }
        }
        finite += all_finite;
        singular += want_det == 0.0;
        unexchangeable += no_row_to_exchange;
    }
    EXPECT_EQ(capture.take(), want_console);
    // The table reaches the paths it is there for.
    EXPECT_GT(singular, 500);
    EXPECT_GT(unexchangeable, 300);
    EXPECT_GT(finite, 1000);
}

TEST(MatrixWait, EndOfInputEndsEachWaitAtOnce) {
    ConsoleInput input("");
    ConsoleCapture capture;
    const Matrix m = inverse(make(1, 1, {4}));
    EXPECT_EQ(capture.take(), "\nMatrix dimension less that 2" + kLessThan2 + kLessThan2 +
                                  "\nDeterminant=0 Non-Invertble Matrix");
    EXPECT_EQ(m.element[0][0], 0.25);
}

TEST(MatrixBounds, HeldCountsKeepEveryOperationInsideTheStorage) {
    ConsoleInput input("");
    ConsoleCapture capture;
    Matrix big(9, 9);
    EXPECT_EQ(capture.take(), "\nmatrix size 9 by 9 out of range, held to 6 by 6");
    ASSERT_EQ(big.rows, 6);
    ASSERT_EQ(big.cols, 6);
    big.set_identity();
    const Matrix product = big.multiply(big.transpose()).add(big).scale(0.5);
    EXPECT_EQ(product.element[5][5], 1.0);
    EXPECT_EQ(determinant(big), 1.0);
}
