// One version for every program, the project's version in CMakeLists.txt.
#include <cstdio>

#include "driver/driver.h"

const char* const kGpsinsVersion = GPSINS_VERSION;

void print_version(const char* program) {
    std::printf("%s %s\n", program, kGpsinsVersion);
}
