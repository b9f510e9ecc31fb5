// Internal to the matrix library: how its operations report a problem.
#pragma once

namespace matrix_report {

// Prints message (which begins with a line break and ends without one), then
// waits for one character of standard input and discards it. At the end of
// input the wait ends at once. The caller then carries on.
void report(const char* message);

}  // namespace matrix_report
