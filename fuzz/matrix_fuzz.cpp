// The matrix library on any counts and values: a bank of four matrices is
// built from the input (counts anywhere in -128..127, every entry any double)
// and then a sequence of operations, chosen by the input, runs over it. The
// mismatch waits end at once: standard input is at its end.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "matrix/matrix.h"

namespace {

constexpr int kBank = 4;
constexpr int kMaxOperations = 64;

bool counts_held(const Matrix& m) {
    return m.rows >= 0 && m.rows <= kMatrixCapacity && m.cols >= 0 && m.cols <= kMatrixCapacity;
}

Matrix make(fuzz_support::Input& in) {
    const int rows = static_cast<std::int8_t>(in.byte());
    const int cols = static_cast<std::int8_t>(in.byte());
    Matrix m(rows, cols);
    const int filled = in.byte() % (kMatrixCapacity * kMatrixCapacity + 1);
    for (int e = 0; e < filled; ++e)
        m.element[e / kMatrixCapacity][e % kMatrixCapacity] = in.number();
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);

    Matrix bank[kBank] = {make(in), make(in), make(in), make(in)};
    for (int n = 0; n < kMaxOperations && in.left() > 0; ++n) {
        const std::uint8_t op = in.byte();
        const std::uint8_t pick = in.byte();
        Matrix& a = bank[pick % kBank];
        const Matrix& b = bank[(pick >> 2) % kBank];
        Matrix& out = bank[(pick >> 4) % kBank];
        switch (op % 11) {
            case 0: out = a.multiply(b); break;
            case 1: out = a.scale(in.number()); break;
            case 2: out = a.add(b); break;
            case 3: out = a.add_diagonal(in.number()); break;
            case 4: out = a.subtract(b); break;
            case 5: out = a.transpose(); break;
            case 6: a.assign(b); break;
            case 7: a.set_identity(); break;
            case 8: (void)determinant(a); break;
            case 9: out = inverse(a); break;
            case 10: out = make(in); break;
        }
        for (const Matrix& m : bank) {
            if (!counts_held(m)) std::abort();
        }
    }
    return 0;
}
