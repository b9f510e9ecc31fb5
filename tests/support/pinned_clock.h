// The time of day the real programs of a test live in. The navigator, the
// simulator and the logs work with times of day that wrap at midnight (and
// at the local midnight, 16:00 UTC), so a test of the programs must not
// depend on when it runs: every child that Process starts runs on the real
// clock moved by one offset (libfaketime), chosen so that the test's first
// child starts at a pinned UTC time of day, 10:00:00 unless the test pins
// another. All children of one test share the offset, so their clocks agree
// with each other as real instruments' would. The tick count (the monotonic
// clock) is not moved. A child whose standard input is closed keeps the
// real clock (libfaketime would take descriptor 0 for itself).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

constexpr int kDefaultStartOfDay = 10 * 3600;

// False when libfaketime is not installed: the children then run on the
// real clock, and the tests that need a time of day of their own skip.
bool clock_can_be_pinned();

// The UTC time of day, in seconds, at which the first child of this test
// starts. Call before the test's first child starts; later calls are refused.
bool pin_start_of_day(int seconds_of_day);

// The environment that moves a child's clock; empty when it cannot be
// moved. The offset is fixed at the test's first call.
std::vector<std::pair<std::string, std::string>> pinned_clock_env();

}  // namespace testing_support
