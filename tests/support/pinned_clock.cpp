#include "support/pinned_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace testing_support {

namespace {

constexpr long long kSecondsPerDay = 86400;

int start_of_day = kDefaultStartOfDay;
bool offset_fixed = false;
long long offset = 0;

// Each test starts on the default time of day with an offset of its own, so
// a test program run whole (or shuffled) gives each test the clock it would
// have in a process of its own.
class FreshClockEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        start_of_day = kDefaultStartOfDay;
        offset_fixed = false;
    }
};

const bool fresh_clock_each_test = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshClockEachTest);
    return true;
}();

}  // namespace

bool clock_can_be_pinned() {
    return access(GPSINS_FAKETIME_LIBRARY, R_OK) == 0;
}

bool pin_start_of_day(int seconds_of_day) {
    if (offset_fixed) return false;
    start_of_day = seconds_of_day;
    return true;
}

std::vector<std::pair<std::string, std::string>> pinned_clock_env() {
    if (!clock_can_be_pinned()) return {};
    if (!offset_fixed) {
        // Back into today (or the day before): the date moves less than a day.
        const long long now_of_day = static_cast<long long>(std::time(nullptr)) % kSecondsPerDay;
        offset = start_of_day - now_of_day;
        offset_fixed = true;
    }
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", GPSINS_FAKETIME_LIBRARY},
        {"FAKETIME", (offset < 0 ? "" : "+") + std::to_string(offset)},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
    };
    // A sanitizer runtime wants to be the first library; libfaketime only
    // wraps the clock calls, so the order does not matter here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.emplace_back("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") +
                                         (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
    return env;
}

}  // namespace testing_support
