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

// One log of a close: what it wrote, whether that reached it, and why not.
struct Closing {
    std::unique_ptr<OpenLog> log;
    long lines = 0;
    bool wrote = false;  // it had lines to write
    bool failed = false;
    int error = 0;
};

void write_out(Closing& c) {
    OpenLog& log = *c.log;
    bool ok = true;
    if (log.writer != log.file) {
        ok = std::fclose(log.writer) == 0;
        if (!ok) c.error = errno;
        for (std::size_t i = 0; ok && i < log.size; ++i) c.lines += log.data[i] == '\n';
        c.wrote = log.size > 0;
        if (ok && log.size > 0 && std::fwrite(log.data, 1, log.size, log.file) != log.size) {
            ok = false;
            c.error = errno;
        }
        std::free(log.data);
    } else {
        c.wrote = std::ftell(log.file) > log.start;
    }
    // Lines are written when the stream is flushed: a full disk shows in the
    // flush, or in a write error of the stream, or in the close.
    if (ok && std::fflush(log.file) != 0) {
        ok = false;
        c.error = errno;
    }
    if (ok && std::ferror(log.file)) {
        ok = false;
        c.error = EIO;
    }
    if (std::fclose(log.file) != 0 && ok) {
        ok = false;
        c.error = errno;
    }
    c.failed = !ok;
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
    if (mode[0] == 'a' && std::fseek(file, 0, SEEK_END) == 0) {
        log->start = std::ftell(file) > 0 ? std::ftell(file) : 0;
    }
#ifdef _WIN32
    log->writer = file;  // no memory streams: a failed write still cuts the log back
#else
    log->writer = open_memstream(&log->data, &log->size);
    if (!log->writer) log->writer = file;
#endif
    open_logs.push_back(std::move(log));
    return open_logs.back()->writer;
}

void close_log_file(std::FILE* file) {
    close_log_files({file});
}

void close_log_files(std::initializer_list<std::FILE*> files) {
    std::vector<Closing> closing;
    for (std::FILE* f : files) {
        if (!f) continue;
        std::unique_ptr<OpenLog> log = take(f);
        if (!log) continue;
        closing.push_back(Closing{std::move(log)});
        write_out(closing.back());
    }
    const Closing* failed = nullptr;
    for (const Closing& c : closing) {
        if (c.failed && !failed) failed = &c;
    }
    for (Closing& c : closing) {
        const std::string& name = c.log->name;
        Outage* outage = outage_of(name);
        if (failed) {
            // None of the lines stay: the log is cut back to its length at
            // the open (a device such as /dev/full has none to cut).
            std::error_code ignored;
            if (std::filesystem::is_regular_file(name, ignored)) {
                std::filesystem::resize_file(name, static_cast<std::uintmax_t>(c.log->start),
                                             ignored);
            }
            if (!outage) {
                const std::string reason =
                    c.failed ? std::strerror(c.error)
                             : failed->log->name + " could not be written with it";
                std::printf("Log file %s cannot be written (%s): its lines are being lost\n",
                            name.c_str(), reason.c_str());
                outages.push_back(Outage{name, 0});
                outage = &outages.back();
            }
            outage->lines += c.lines;
        } else if (outage && c.wrote) {
#ifdef _WIN32
            std::printf("%s writable again: lines were lost\n", name.c_str());
#else
            std::printf("%s writable again: %ld lines were lost\n", name.c_str(), outage->lines);
#endif
            outages.erase(outages.begin() + (outage - outages.data()));
        }
    }
}

}  // namespace platform
