// The real walk in the shared data (GPSINS_DATA_DIR/imu/walk_0827), for the
// tests that play it: its folder, or empty when it is not there.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

inline std::string recorded_walk() {
    const std::string dir = std::string(GPSINS_DATA_DIR) + "/imu/walk_0827";
    return std::filesystem::exists(dir) ? dir : std::string();
}

// Why a test of it is skipped.
constexpr const char* kNoRecordedWalk = "no recorded walk in " GPSINS_DATA_DIR
                                        "/imu/walk_0827 (configure with "
                                        "-DGPSINS_DATA_DIR=<folder of imu/>)";

}  // namespace testing_support
