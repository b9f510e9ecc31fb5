// The navigation filter's globals for tests: a table of its twenty-four
// matrices with their sizes, and a reset of every global the filter reads or
// writes to its start-up value, since globals outlive a test case.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "filter/filter.h"

namespace testing_support {

struct FilterMatrix {
    const char* name;
    Matrix* matrix;
    int rows;
    int cols;
};

// In the order of their definition: the working matrices, then the copies.
extern const std::array<FilterMatrix, 24> kFilterMatrices;

// The filter's records, matrices, time step and clock readings, and the GPS
// and inertial records, back to what they hold at start-up.
void reset_filter_globals();

// A fixture whose every case starts from the start-up state.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override { reset_filter_globals(); }
};

}  // namespace testing_support
