#include <cerrno>
#include <cstring>

#include "ins/ins.h"

namespace {

constexpr int kMaxNames = 16;

// Names already reported for one kind of failure (string literals, compared
// by text), so that a log failing at every poll is reported once.
class ReportedNames {
public:
    bool first(const char* name) {
        for (int i = 0; i < count_; ++i) {
            if (std::strcmp(names_[i], name) == 0) return false;
        }
        if (count_ < kMaxNames) names_[count_++] = name;
        return true;
    }

private:
    const char* names_[kMaxNames] = {};
    int count_ = 0;
};

ReportedNames unopenable;
ReportedNames unwritable;

// The logs open now, with their names for the report of a failed write.
struct OpenLog {
    std::FILE* file;
    const char* name;
};
OpenLog open_logs[kMaxNames];

const char* take_name(std::FILE* file) {
    for (OpenLog& log : open_logs) {
        if (log.file == file) {
            log.file = nullptr;
            return log.name;
        }
    }
    return "?";
}

}  // namespace

std::FILE* open_log_file(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (!file) {
        if (unopenable.first(name)) {
            std::printf("Log file %s cannot be opened (%s): going on without it\n", name,
                        std::strerror(errno));
        }
        return nullptr;
    }
    for (OpenLog& log : open_logs) {
        if (log.file == nullptr) {
            log = OpenLog{file, name};
            break;
        }
    }
    return file;
}

void close_log_file(std::FILE* file) {
    if (!file) return;
    const char* name = take_name(file);
    // Lines are written when the buffer is flushed: a full disk shows in a
    // write error of the stream or of the close.
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    const int error = errno;
    if ((write_failed || close_failed) && unwritable.first(name)) {
        std::printf("Log file %s cannot be written (%s): its lines are being lost\n", name,
                    close_failed ? std::strerror(error) : "write error");
    }
}
