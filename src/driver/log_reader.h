// Reading a run's logs back, for the replay: line by line in bounded memory
// whatever a log's length, each line numbered for the messages, and
// gps_log.txt in the slices that the live run's reads logged.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "driver/driver.h"

// One log, line by line. A line is kept up to kMaxLogLine characters; a
// longer one is read past, not kept.
class LogLines {
public:
    static constexpr std::size_t kMaxLogLine = 1024;
    enum Status {
        line,       // the next line, without its line end
        end,        // no more lines
        too_long,   // longer than kMaxLogLine
        unended,    // the file ends within the line (a write that was cut)
        zero_byte,  // the line holds a zero byte
        failed,     // the file could not be read on; see reason()
    };

    LogLines() = default;
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Opens `dir`/`name`; false when it cannot be read (missing, a
    // directory, no permission), with the reason in reason().
    bool open(const std::string& dir, const char* name);
    Status next(std::string& text);

    const std::string& path() const { return path_; }
    long number() const { return number_; }  // of the line last read, from 1
    long position() const;                   // bytes read so far
    long size() const { return size_; }      // at the open
    const std::string& reason() const { return reason_; }
    std::uint32_t hash() const { return hash_; }  // of the bytes read so far (log_hash)

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string reason_;
    long number_ = 0;
    long size_ = 0;
    std::uint32_t hash_ = kLogHashStart;
};

// An ins_log.txt line ("55aa 0000 0033 ...": twelve groups of four hex
// digits, as the poll writes them) into the packet's 24 bytes.
bool parse_ins_log_line(const char* line, unsigned char* packet);
// A time.txt line ("4 7 30 250": hour, minute, second and ms of the UTC time
// a packet was read) as ms of the day.
bool parse_ins_time_line(const char* line, long long& ms);

// What a malformed line is, in words.
const char* log_status_text(LogLines::Status status);

// gps_log.txt in the slices of the live run's GPS reads: each slice is the
// text from the end of the one before up to the size the read left the log.
// It is handed on in parts as it is read, so memory stays bounded whatever
// the slice's length.
class GpsLogSlices {
public:
    using Part = std::function<void(const char* text, std::size_t count)>;

    GpsLogSlices() = default;
    ~GpsLogSlices();
    GpsLogSlices(const GpsLogSlices&) = delete;
    GpsLogSlices& operator=(const GpsLogSlices&) = delete;

    // As LogLines::open.
    bool open(const std::string& dir, const char* name);
    // From a stream already open (the fuzz targets and tests); not closed.
    void use(std::FILE* file);

    // Hands the slice up to `size` bytes from the start to `part`, in
    // order. The bytes handed on (0 when the log is already read that far,
    // or ends before), or -1 when the file could not be read; see reason().
    long read_up_to(long size, const Part& part);

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    long size() const { return size_; }           // at the open; -1 for use()
    long position() const { return read_; }       // the end of the last slice
    long lines() const { return lines_; }         // line ends handed on so far
    std::uint32_t hash() const { return hash_; }  // of what was handed on (log_hash)

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string path_;
    std::string reason_;
    long size_ = -1;
    long read_ = 0;
    long lines_ = 0;
    std::uint32_t hash_ = kLogHashStart;
};

// The rules nav_cycles.txt's events keep, one after another: one start
// (init), cycles and rows numbered from 1 in turn after it, clocks that are
// dates and times and do not go back, each row later than the one before,
// finite numbers, and logs that only grow.
class CycleOrder {
public:
    // Empty when `event` may follow the events before; else what is wrong,
    // in words. An event that is wrong is not taken as the last one.
    std::string fault(const CycleEvent& event);
    // A line was left out (--skip-malformed): the next cycle and the next
    // row may come with a later number than the one due.
    void line_skipped() { cycle_gap_ = row_gap_ = true; }

private:
    bool cycle_gap_ = false;
    bool row_gap_ = false;
    bool started_ = false;
    long cycles_ = 0;
    long rows_ = 0;
    double last_row_ms_ = 0.0;
    bool clocked_ = false;
    long long last_clock_ms_ = 0;  // since 1970
    CycleEvent last_;              // for the logs' sizes
};
