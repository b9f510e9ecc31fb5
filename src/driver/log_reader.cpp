/*
 * Reads a run's logs back in two ways: as numbered lines with a status telling whether the line
 * came whole, and as slices of bytes up to given sizes. Both readers open their log through
 * open_log, keep the reason of a failure and carry a running hash of what they have read, which
 * depends on reading in order. The two parsers work on text alone: they go through a line with
 * scan_field and return false for anything out of form. Closing is left to the destructors.
 */
#include "driver/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ins/ins.h"
#include "platform/platform.h"

namespace {

// Opens a log for reading; nullptr with the reason when it cannot be read
// or is no plain file.
std::FILE* open_log(const std::string& path, long& size, std::string& reason) {
    return platform::open_plain_for_reading(path.c_str(), size, reason);
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field of `digits` (or, with 0, one to nine) digits in `base`, after
// blanks; false when anything else is there.
bool scan_field(const char*& text, int base, int digits, long& value) {
    while (*text == ' ') ++text;
    value = 0;
    int n = 0;
    // Nine digits at most keep a decimal value within a 32-bit long. A digit too many ends the
    // loop and then fails the test for a blank below.
    for (int d; (digits == 0 ? n < 9 : n < digits) && (d = digit_value(*text)) >= 0 && d < base;
         ++n, ++text) {
        value = value * base + d;
    }
    if (n == 0 || (digits != 0 && n != digits)) return false;
    return *text == ' ' || *text == '\0';
}

bool only_blanks(const char* text) {
    while (*text == ' ') ++text;
    return *text == '\0';
}

}  // namespace

bool parse_ins_log_line(const char* line, unsigned char* packet) {
    for (int g = 0; g < kInsPacketSize / 2; ++g) {
        long word = 0;
        if (!scan_field(line, 16, 4, word)) return false;
        // High byte first: "55aa" becomes 0x55, then 0xaa. A line refused halfway leaves the
        // packet partly filled.
        packet[2 * g] = static_cast<unsigned char>(word >> 8);
        packet[2 * g + 1] = static_cast<unsigned char>(word & 0xFF);
    }
    return only_blanks(line);
}

bool parse_ins_time_line(const char* line, long long& ms) {
    constexpr long kLimits[4] = {23, 59, 60, 999};  // 60: a leap second
    long v[4];
    for (int i = 0; i < 4; ++i) {
        if (!scan_field(line, 10, 0, v[i]) || v[i] > kLimits[i]) return false;
    }
    if (!only_blanks(line)) return false;
    // "4 7 30 250" gives 247 minutes, 14850 s, then 14850250 ms. With a leap second the result can
    // pass 86400000.
    ms = ((v[0] * 60LL + v[1]) * 60 + v[2]) * 1000 + v[3];
    return true;
}

LogLines::~LogLines() {
    if (file_) std::fclose(file_);
}

bool LogLines::open(const std::string& dir, const char* name) {
    path_ = (std::filesystem::path(dir) / name).string();
    file_ = open_log(path_, size_, reason_);
    return file_ != nullptr;
}

long LogLines::position() const {
    return file_ ? std::ftell(file_) : 0;
}

LogLines::Status LogLines::next(std::string& text) {
    text.clear();
    if (!file_) return failed;
    bool zero = false;
    std::size_t length = 0;
    int c;
    while ((c = std::getc(file_)) != EOF) {
        const char byte = static_cast<char>(c);
        // Hashes the line end too, and the bytes beyond kMaxLogLine that are not kept.
        hash_ = log_hash(hash_, &byte, 1);
        if (c == '\n') break;
        if (++length <= kMaxLogLine) text.push_back(byte);
        zero = zero || c == '\0';
    }
    if (c == EOF && std::ferror(file_)) {
        reason_ = std::strerror(errno);
        return failed;
    }
    // A file that ends right after a line end has no further line, so this is no empty one.
    if (c == EOF && length == 0) return end;
    ++number_;
    if (!text.empty() && text.back() == '\r') text.pop_back();  // written on Windows
    // Tested first, so a last line that is cut off counts as unended even when it is also too long
    // or holds a zero byte.
    if (c == EOF) return unended;
    if (length > kMaxLogLine) return too_long;
    if (zero) return zero_byte;
    return line;
}

const char* log_status_text(LogLines::Status status) {
    switch (status) {
        case LogLines::too_long: return "too long";
        case LogLines::unended: return "cut off at the end of the file";
        case LogLines::zero_byte: return "holds a zero byte";
        // Also for a line that was read whole but that a parser refused.
        default: return "malformed";
    }
}

GpsLogSlices::~GpsLogSlices() {
    if (file_ && owned_) std::fclose(file_);
}

bool GpsLogSlices::open(const std::string& dir, const char* name) {
    path_ = (std::filesystem::path(dir) / name).string();
    file_ = open_log(path_, size_, reason_);
    owned_ = true;
    return file_ != nullptr;
}

void GpsLogSlices::use(std::FILE* file) {
    file_ = file;
    // Keeps the destructor from closing the caller's stream.
    owned_ = false;
}

long GpsLogSlices::read_up_to(long size, const Part& part) {
    if (!file_) return -1;
    long handed = 0;
    char chunk[4096];
    while (read_ < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<long>(size - read_, sizeof chunk));
        const std::size_t got = std::fread(chunk, 1, want, file_);
        if (got > 0) part(chunk, got);
        lines_ += static_cast<long>(std::count(chunk, chunk + got, '\n'));
        hash_ = log_hash(hash_, chunk, got);
        read_ += static_cast<long>(got);
        handed += static_cast<long>(got);
        // A short read means the end of the log or an error; ferror below tells which.
        if (got < want) break;
    }
    if (std::ferror(file_)) {
        reason_ = std::strerror(errno);
        return -1;
    }
    // What the live run logged after: the replay reads on from there.
    if (read_ < size) {
        // The log ended before `size`. Counting the slice as read keeps the next one starting at
        // its own offset.
        read_ = size;
        std::fseek(file_, read_, SEEK_SET);
    }
    return handed;
}
