#include <cerrno>
#include <cstring>

#include "ins/ins.h"

namespace {

// Names already reported as unopenable (string literals, compared by text).
constexpr int kMaxReported = 16;
const char* reported[kMaxReported];
int reported_count = 0;

bool report_once(const char* name) {
    for (int i = 0; i < reported_count; ++i) {
        if (std::strcmp(reported[i], name) == 0) return false;
    }
    if (reported_count < kMaxReported) reported[reported_count++] = name;
    return true;
}

}  // namespace

std::FILE* open_log_file(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (!file && report_once(name)) {
        std::printf("Log file %s cannot be opened (%s): going on without it\n", name,
                    std::strerror(errno));
    }
    return file;
}

void close_log_file(std::FILE* file) {
    if (file) std::fclose(file);
}
