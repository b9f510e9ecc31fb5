// The replay's reading of ins_log.txt and time.txt on any bytes, against
// plain references: the lines are those of the text cut at its line ends
// (each named by its number, a line too long, cut off by the end, or with a
// zero byte flagged as such), and a line is taken as a packet, or as a time,
// exactly when its blank-separated fields are twelve groups of four hex
// digits (that packet), or four decimal numbers of a time of day (that time).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver/log_reader.h"
#include "fuzz_support.h"

namespace {

const char* const kFile = "fuzz_ins_log.txt";

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line + " ") {
        if (c != ' ') {
            field += c;
        } else if (!field.empty()) {
            fields.push_back(field);
            field.clear();
        }
    }
    return fields;
}

bool all_of(const std::string& s, const char* set) {
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

void check_packet(const std::string& line) {
    unsigned char packet[24];
    const bool taken = parse_ins_log_line(line.c_str(), packet);
    const std::vector<std::string> fields = fields_of(line);
    bool expected = fields.size() == 12;
    for (std::size_t g = 0; expected && g < fields.size(); ++g) {
        expected = fields[g].size() == 4 && all_of(fields[g], "0123456789abcdefABCDEF");
    }
    if (taken != expected) std::abort();
    for (std::size_t g = 0; taken && g < 12; ++g) {
        const unsigned long word = std::strtoul(fields[g].c_str(), nullptr, 16);
        if (packet[2 * g] != (word >> 8) || packet[2 * g + 1] != (word & 0xff)) std::abort();
    }
}

void check_time(const std::string& line) {
    long long ms = -1;
    const bool taken = parse_ins_time_line(line.c_str(), ms);
    const std::vector<std::string> fields = fields_of(line);
    const long limits[4] = {23, 59, 60, 999};
    bool expected = fields.size() == 4;
    long long want = 0;
    for (std::size_t i = 0; expected && i < 4; ++i) {
        expected = fields[i].size() <= 9 && all_of(fields[i], "0123456789");
        const long v = expected ? std::atol(fields[i].c_str()) : 0;
        expected = expected && v <= limits[i];
        want = want * (i == 3 ? 1000 : i == 0 ? 1 : 60) + v;
    }
    if (taken != expected || (taken && ms != want)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::fopen(kFile, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);

    LogLines lines;
    if (!lines.open(".", kFile)) std::abort();
    std::size_t at = 0;
    long number = 0;
    std::string line;
    for (;;) {
        const LogLines::Status status = lines.next(line);
        if (at == text.size()) {
            if (status != LogLines::end) std::abort();
            break;
        }
        const std::size_t end = text.find('\n', at);
        std::string piece = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const bool long_line = piece.size() > LogLines::kMaxLogLine;
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        const LogLines::Status expected = end == std::string::npos ? LogLines::unended
                                          : long_line              ? LogLines::too_long
                                          : piece.find('\0') != std::string::npos
                                              ? LogLines::zero_byte
                                              : LogLines::line;
        if (status != expected || lines.number() != ++number) std::abort();
        if (status == LogLines::line && line != piece) std::abort();
        if (status != LogLines::line) continue;
        check_packet(line);
        check_time(line);
    }
    std::remove(kFile);
    return 0;
}
