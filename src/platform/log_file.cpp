// The logs' open and close, shared by every writer, with the reports of a
// log that cannot be opened or written.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Names already reported for one kind of failure, so that a log failing at
// every poll is reported once.
class ReportedNames {
public:
    bool first(const char* name) {
        for (const std::string& reported : names_) {
            if (reported == name) return false;
        }
        names_.emplace_back(name);
        return true;
    }

private:
    std::vector<std::string> names_;
};

ReportedNames unopenable;
ReportedNames unwritable;

// The logs open now, with their names for the report of a failed write.
struct OpenLog {
    std::FILE* file;
    std::string name;
};
std::vector<OpenLog> open_logs;

std::string take_name(std::FILE* file) {
    for (auto it = open_logs.begin(); it != open_logs.end(); ++it) {
        if (it->file == file) {
            std::string name = std::move(it->name);
            open_logs.erase(it);
            return name;
        }
    }
    return "?";
}

}  // namespace

std::FILE* open_log_file(const char* name, const char* mode, LogOpen open) {
    std::FILE* file = std::fopen(name, mode);
    if (!file) {
        if (open == LogOpen::reported && unopenable.first(name)) {
            std::printf("Log file %s cannot be opened (%s): going on without it\n", name,
                        std::strerror(errno));
        }
        return nullptr;
    }
    open_logs.push_back(OpenLog{file, name});
    return file;
}

void close_log_file(std::FILE* file) {
    if (!file) return;
    const std::string name = take_name(file);
    // Lines are written when the buffer is flushed: a full disk shows in a
    // write error of the stream or of the close.
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    const int error = errno;
    if ((write_failed || close_failed) && unwritable.first(name.c_str())) {
        std::printf("Log file %s cannot be written (%s): its lines are being lost\n", name.c_str(),
                    close_failed ? std::strerror(error) : "write error");
    }
}

}  // namespace platform
