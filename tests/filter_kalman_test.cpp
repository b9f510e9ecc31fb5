// The Kalman update against a reference that forms the same products in the
// same grouping and order, element by element, so results agree to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "support/filter_globals.h"

namespace {

// Plain arrays; each sum runs k upwards from 0.0, each product rounded. The
// inverse of S is the matrix library's.
struct Ref {
    // Holds at most 6 x 6. The elements start at zero, which mul relies on when it accumulates and
    // reference relies on for the off-diagonal of S.
    int rows, cols;
    double e[6][6] = {};
};

// Needs a.cols equal to b.rows; nothing checks it. The order of k matters, because floating-point
// sums depend on the order of their terms.
Ref mul(const Ref& a, const Ref& b) {
    Ref r{a.rows, b.cols};
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < b.cols; ++j)
            for (int k = 0; k < a.cols; ++k) r.e[i][j] += a.e[i][k] * b.e[k][j];
    return r;
}

Ref tr(const Ref& a) {
    Ref r{a.cols, a.rows};
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) r.e[j][i] = a.e[i][j];
    return r;
}

// Takes the size from a alone, so b must have the same shape.
template <typename Op>
Ref each(const Ref& a, const Ref& b, Op op) {
    Ref r{a.rows, a.cols};
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) r.e[i][j] = op(a.e[i][j], b.e[i][j]);
    return r;
}
Ref add(const Ref& a, const Ref& b) {
    return each(a, b, [](double x, double y) { return x + y; });
}
Ref sub(const Ref& a, const Ref& b) {
    return each(a, b, [](double x, double y) { return x - y; });
}

// Passes a twice only because each wants two operands; the second is ignored.
Ref scale(const Ref& a, double s) {
    return each(a, a, [s](double x, double) { return x * s; });
}

Ref of(const Matrix& m) {
    Ref r{m.rows, m.cols};
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) r.e[i][j] = m.element[i][j];
    return r;
}

// Needed only to hand S to the library's inverse; the other steps stay in plain arrays.
Matrix to_matrix(const Ref& r) {
    Matrix m(r.rows, r.cols);
    for (int i = 0; i < r.rows; ++i)
        for (int j = 0; j < r.cols; ++j) m.element[i][j] = r.e[i][j];
    return m;
}

struct Results {
    Ref Q, Pp, S, K, Pn, xp, y, xn;
};

// Computes the expected results from the current globals, working on copies. The step comes as an
// argument, not from nav_state, so the caller must pass the value it stored in nav_state.timeStep.
Results reference(double dt) {
    Ref F = of(transition_matrix);
    // Sets elements (0,1), (2,3) and (4,5), so each even state component advances by dt times the
    // odd one after it.
    for (int k = 0; k < 6; k += 2) F.e[k][k + 1] = dt;
    const Ref H = of(measurement_matrix), G = of(noise_input);
    const Ref P = of(covariance_prev), x = of(state_estimate_prev), z = of(measurement);
    Results r;
    r.Q = scale(mul(G, tr(G)), 0.2);
    // With P = 2I and dt = 1, F P F' has the block 4, 2, 2, 2 for each axis; adding Q's 0.2 gives
    // 4.2, 2.2, 2.2, 2.2.
    r.Pp = add(mul(mul(F, P), tr(F)), r.Q);
    // The diagonal plus 0.1; off the diagonal 0.0 (zero anyway while the
    // axes are uncorrelated).
    const Ref HPH = mul(H, mul(r.Pp, tr(H)));
    r.S = Ref{3, 3};
    for (int i = 0; i < 3; ++i) r.S.e[i][i] = HPH.e[i][i] + 0.1;
    // H' times the inverse is formed first, then Pp times that. In the worked example this gives
    // 4.2 / 4.3 = 0.976744 and 2.2 / 4.3 = 0.511628.
    r.K = mul(r.Pp, mul(tr(H), of(inverse(to_matrix(r.S)))));
    // K S is formed before the product with K'. For the first element: 4.2 - 4.2 * 4.2 / 4.3 =
    // 0.097674.
    r.Pn = sub(r.Pp, mul(mul(r.K, r.S), tr(r.K)));
    r.xp = mul(F, x);
    r.y = sub(z, mul(H, r.xp));
    r.xn = add(r.xp, mul(r.K, r.y));
    return r;
}

void expect_same(const Matrix& m, const Ref& r, const char* name) {
    // A wrong size leaves this helper before the loops index the matrix; the calling test itself
    // runs on.
    ASSERT_EQ(m.rows, r.rows) << name;
    ASSERT_EQ(m.cols, r.cols) << name;
    for (int i = 0; i < r.rows; ++i)
        for (int j = 0; j < r.cols; ++j)
            EXPECT_EQ(m.element[i][j], r.e[i][j]) << name << "(" << i << "," << j << ")";
}

// Each axis's 2 x 2 block of a 6 x 6 matrix is `block`, every other element 0.
void expect_blocks(const Ref& m, const double (&block)[2][2], const char* name) {
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            // Integer division picks the axis and the remainder the place in the block: (2,3) is
            // axis 1, block[0][1]. The tolerance is half a unit in the sixth decimal, the
            // precision of the figures given.
            const double want = i / 2 == j / 2 ? block[i % 2][j % 2] : 0.0;
            EXPECT_NEAR(m.e[i][j], want, 5e-7) << name << "(" << i << "," << j << ")";
        }
}

class KalmanUpdate : public testing_support::FilterTest {
protected:
    // dt, P = 2I, x = 0 and z = 1, 2, 3.
    void SetUp() override {
        // The base set-up runs first, so that it cannot undo the values stored after it.
        FilterTest::SetUp();
        nav_state.timeStep = 1.0;
        for (int i = 0; i < 6; ++i) covariance_prev.element[i][i] = 2.0;
        for (int i = 0; i < 3; ++i) measurement.element[i][0] = i + 1.0;
        set_constant_matrices();
    }

    // Q has no comparison of its own; an error in it shows in Pp, where it is added.
    void expect_results_of(const Results& r) {
        expect_same(predicted_covariance, r.Pp, "Pp");
        expect_same(innovation_covariance, r.S, "S");
        expect_same(kalman_gain, r.K, "K");
        expect_same(covariance, r.Pn, "Pn");
        expect_same(predicted_state, r.xp, "xp");
        expect_same(innovation, r.y, "y");
        expect_same(state_estimate, r.xn, "xn");
    }
};

TEST_F(KalmanUpdate, WorkedExampleMatchesTheReferenceAndItsFigures) {
    const Results r = reference(1.0);
    kalman_update();
    expect_results_of(r);

    // The update itself writes the step into the global transition matrix.
    for (int k = 0; k < 6; k += 2) EXPECT_EQ(transition_matrix.element[k][k + 1], 1.0);
    expect_blocks(r.Q, {{0.2, 0.2}, {0.2, 0.2}}, "Q");
    expect_blocks(of(predicted_covariance), {{4.2, 2.2}, {2.2, 2.2}}, "Pp");
    expect_blocks(of(covariance), {{0.097674, 0.051163}, {0.051163, 1.074419}}, "Pn");
    // 4.2 + 0.1 = 4.3. Doubles near 4.3 are about 8.9e-16 apart, so 1e-15 allows one step of
    // rounding.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(innovation_covariance.element[i][j], i == j ? 4.3 : 0.0, 1e-15);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) {
            // Column j acts only on the two rows of axis j, the even row with the larger gain.
            const double want = i / 2 != j ? 0.0 : i % 2 == 0 ? 0.976744 : 0.511628;
            EXPECT_NEAR(kalman_gain.element[i][j], want, 5e-7) << i << "," << j;
        }
    // Gain times measurement, as the prediction is zero: 0.976744 * 2 = 1.953488 and 0.511628 * 3
    // = 1.534884.
    const double xn[] = {0.976744, 0.511628, 1.953488, 1.023256, 2.930233, 1.534884};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(predicted_state.element[i][0], 0.0);
        EXPECT_NEAR(state_estimate.element[i][0], xn[i], 5e-7) << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(innovation.element[i][0], i + 1.0);
}

TEST_F(KalmanUpdate, ZeroStepPredictsThePriorPlusProcessNoise) {
    nav_state.timeStep = 0.0;
    // A non-zero state, from -1.0 to 1.5, so that an unchanged prediction is distinguishable from
    // a cleared one.
    for (int i = 0; i < 6; ++i) state_estimate_prev.element[i][0] = 0.5 * i - 1.0;
    const Results r = reference(0.0);
    kalman_update();
    expect_results_of(r);

    expect_same(predicted_covariance, add(of(covariance_prev), r.Q), "Pp = P + Q");
    expect_same(predicted_state, of(state_estimate_prev), "xp = x");
}

// Awkward values within each axis's block and a fractional step: any other
// grouping of a product would round differently somewhere.
TEST_F(KalmanUpdate, GroupingOfEveryProductFixesTheRounding) {
    nav_state.timeStep = 0.37;
    for (int i = 0; i < 6; ++i) {
        state_estimate_prev.element[i][0] = 0.3 * i - 0.7;
        // i / 2 * 2 rounds down to the start of the axis's block: i = 3 fills columns 2 and 3. The
        // values are symmetric in i and j, and elements between axes stay zero.
        for (int j = i / 2 * 2; j < i / 2 * 2 + 2; ++j)
            covariance_prev.element[i][j] = (i == j ? 2.1 : 0.0) + 0.1 / (1 + i + j);
    }
    for (int i = 0; i < 3; ++i) measurement.element[i][0] = 1.1 * i + 0.3;
    const Results r = reference(0.37);
    kalman_update();
    expect_results_of(r);
}

// The update reads its inputs and never writes them: a second run, without
// a save in between, gives every result again to the bit.
TEST_F(KalmanUpdate, RunningTwiceGivesTheSameResults) {
    kalman_update();
    // Holds copies, since the second run overwrites the globals; both loops rely on the same order
    // of kFilterMatrices.
    std::vector<Matrix> first;
    for (const auto& m : testing_support::kFilterMatrices) first.push_back(*m.matrix);
    kalman_update();
    for (std::size_t n = 0; n < first.size(); ++n)
        EXPECT_EQ(0,
                  std::memcmp(first[n].element, testing_support::kFilterMatrices[n].matrix->element,
                              sizeof first[n].element))
            << testing_support::kFilterMatrices[n].name;
}

}  // namespace
