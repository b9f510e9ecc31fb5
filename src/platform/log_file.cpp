// The logs' open and close, shared by every writer, with the reports of a
// log that cannot be opened or written.
//
// A writer's lines go to memory first and reach the log at the close, in
// one write. When that write fails (a full disk) the log is cut back to the
// length it had at the open: it holds whole lines only, and once there is
// room again the next line does not glue onto a cut one. Logs closed
// together keep their lines together, all of them or none.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Names already reported as unopenable, so that a log failing at every
// poll is reported once.
std::vector<std::string> unopenable;

bool first_report(std::vector<std::string>& reported, const std::string& name) {
    for (const std::string& r : reported) {
        if (r == name) return false;
    }
    reported.push_back(name);
    return true;
}

// A log that could not be written: its lines lost since.
struct Outage {
    std::string name;
    long lines = 0;
};
std::vector<Outage> outages;

Outage* outage_of(const std::string& name) {
    for (Outage& o : outages) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// A log open now: the stream its writer writes to, the log itself and its
// length at the open.
struct OpenLog {
    std::FILE* writer = nullptr;
    std::FILE* file = nullptr;
    std::string name;
    long start = 0;
    char* data = nullptr;  // the writer's lines, when it writes to memory
    std::size_t size = 0;
};
std::vector<std::unique_ptr<OpenLog>> open_logs;

std::unique_ptr<OpenLog> take(std::FILE* writer) {
    for (auto it = open_logs.begin(); it != open_logs.end(); ++it) {
        if ((*it)->writer == writer) {
            std::unique_ptr<OpenLog> log = std::move(*it);
            open_logs.erase(it);
            return log;
        }
    }
    return nullptr;
}

// One log of a write: what it wrote, whether that reached it, and why not.
struct Pending {
    OpenLog* log;
    long lines = 0;
    bool wrote = false;  // it had lines to write
    bool failed = false;
    int error = 0;
};

// What the writer wrote since the last write reaches the log. Lines are
// written when a stream is flushed: a full disk shows in the flush or in a
// write error of the stream.
void write_pending(Pending& p) {
    OpenLog& log = *p.log;
    int error = 0;
    if (log.writer != log.file) {
        if (std::fflush(log.writer) != 0) error = errno;
        for (std::size_t i = 0; i < log.size; ++i) p.lines += log.data[i] == '\n';
        p.wrote = log.size > 0;
        // The log is unbuffered: a write that fails leaves nothing behind
        // to be written later.
        if (!error && p.wrote && std::fwrite(log.data, 1, log.size, log.file) != log.size) {
            error = errno;
        }
        std::fseek(log.writer, 0, SEEK_SET);  // the next lines from the start
    } else {
        if (std::fflush(log.file) != 0) error = errno;
        p.wrote = std::ftell(log.file) > log.start;
    }
    if (!error && std::ferror(log.file)) error = EIO;
    p.failed = error != 0;
    p.error = error;
}

// The logs of one write keep their lines, or, when one failed, none does.
void settle(std::vector<Pending>& group) {
    const Pending* failed = nullptr;
    for (const Pending& p : group) {
        if (p.failed && !failed) failed = &p;
    }
    for (Pending& p : group) {
        OpenLog& log = *p.log;
        Outage* outage = outage_of(log.name);
        if (!failed) {
            // Lines written: the log's length now is where a later write that
            // fails cuts it back to.
            const long length = p.wrote ? std::ftell(log.file) : 0;
            if (length > 0) log.start = length;
            if (outage && p.wrote) {
#ifdef _WIN32
                std::printf("%s writable again: lines were lost\n", log.name.c_str());
#else
                std::printf("%s writable again: %ld lines were lost\n", log.name.c_str(),
                            outage->lines);
#endif
                outages.erase(outages.begin() + (outage - outages.data()));
            }
            continue;
        }
        // None of the lines stay: the log is cut back to its length before
        // (a device such as /dev/full has none to cut).
        std::fflush(log.file);
        std::error_code ignored;
        if (std::filesystem::is_regular_file(log.name, ignored)) {
            std::filesystem::resize_file(log.name, static_cast<std::uintmax_t>(log.start), ignored);
        }
        std::clearerr(log.file);
        std::fseek(log.file, 0, SEEK_END);
        if (!outage) {
            const std::string reason = p.failed
                                           ? std::strerror(p.error)
                                           : failed->log->name + " could not be written with it";
            std::printf("Log file %s cannot be written (%s): its lines are being lost\n",
                        log.name.c_str(), reason.c_str());
            outages.push_back(Outage{log.name, 0});
            outage = &outages.back();
        }
        outage->lines += p.lines;
    }
}

void write_group(std::initializer_list<std::FILE*> writers) {
    std::vector<Pending> group;
    for (std::FILE* w : writers) {
        for (const auto& log : open_logs) {
            if (w && log->writer == w) group.push_back(Pending{log.get()});
        }
    }
    for (Pending& p : group) write_pending(p);
    settle(group);
}

}  // namespace

std::FILE* open_log_file(const char* name, const char* mode, LogOpen open) {
    std::FILE* file = std::fopen(name, mode);
    if (!file) {
        const int error = errno;
        if (open == LogOpen::reported && first_report(unopenable, name)) {
            std::printf("Log file %s cannot be opened (%s): going on without it\n", name,
                        std::strerror(error));
        }
        return nullptr;
    }
    auto log = std::make_unique<OpenLog>();
    log->file = file;
    log->name = name;
#ifdef _WIN32
    log->writer = file;  // no memory streams: a failed write still cuts the log back
#else
    // Unbuffered from the start, before any other operation on the stream (a
    // buffer would also cost a system call to size it).
    log->writer = open_memstream(&log->data, &log->size);
    if (log->writer) {
        setvbuf(file, nullptr, _IONBF, 0);
    } else {
        log->writer = file;
    }
#endif
    if (mode[0] == 'a' && std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        log->start = length > 0 ? length : 0;
    }
    open_logs.push_back(std::move(log));
    return open_logs.back()->writer;
}

void close_log_file(std::FILE* file) {
    close_log_files({file});
}

void flush_log_files(std::initializer_list<std::FILE*> files) {
    write_group(files);
}

void close_log_files(std::initializer_list<std::FILE*> files) {
    write_group(files);
    for (std::FILE* f : files) {
        if (!f) continue;
        std::unique_ptr<OpenLog> log = take(f);
        if (!log) continue;
        if (log->writer != log->file) {
            std::fclose(log->writer);
            std::free(log->data);
        }
        std::fclose(log->file);
    }
}

void forget_log_reports() {
    unopenable.clear();
    outages.clear();
}

}  // namespace platform
