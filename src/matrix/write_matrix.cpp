// A matrix written out: its entries on the console, and its counts and
// entries as one line of the filter's matrix log, kalman_gps_data.txt.
#include <cstdio>

#include "matrix/matrix.h"
#include "platform/platform.h"

namespace {

constexpr const char* kMatrixLog = "kalman_gps_data.txt";

}  // namespace

// Console: "1.000000 2.000000 3.000000 \n"; file: "3 1 1.000000 2.000000 3.000000 \n".
// A console that goes nowhere is not written to: the file line alone.
void Matrix::write_matrix() const {
    const bool shown = !platform::console_dropped();
    std::FILE* log = platform::open_log_file(kMatrixLog, "a", platform::LogOpen::quiet);
    if (log) std::fprintf(log, "%d %d ", rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (shown) std::printf("%f ", element[r][c]);
            if (log) std::fprintf(log, "%f ", element[r][c]);
        }
    }
    if (shown) std::printf("\n");
    if (!log) {
        std::printf("%s cannot be opened: this matrix is not logged\n", kMatrixLog);
        return;
    }
    std::fprintf(log, "\n");
    platform::close_log_file(log);
}
