// Numbers of the simulator's options and drive files, read whole: "12",
// "0.001", "1.29,103.85,15". Text that is not a number is refused, never
// read as 0.
#pragma once

#include <string>

namespace sim {

// `count` numbers separated by commas (blanks around each allowed), each a
// finite number as strtod reads one. False for any other text.
bool read_numbers(const std::string& text, double* out, int count);

inline bool read_number(const std::string& text, double& out) {
    return read_numbers(text, &out, 1);
}

// A whole number that fits an int.
bool read_whole(const std::string& text, int& out);

}  // namespace sim
