// Reading a run's logs back, for the replay: line by line in bounded memory
// whatever a log's length, each line numbered for the messages, and
// gps_log.txt in the slices that the live run's reads logged.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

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

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string reason_;
    long number_ = 0;
    long size_ = 0;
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

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string path_;
    std::string reason_;
    long read_ = 0;
};
