/*
 * Turns a folder with a recorded walk into samples and fixes on one time scale, seconds since 1970
 * in GPS time. The files are read whole into strings first, and separate parsers then check them.
 * The unit's samples come out of their parser with counters only; their times are set afterwards
 * from the tag file's start and ticks, while the fixes carry their own times. The first part that
 * fails ends the reading with a message saying where.
 */
#include "walk_recording.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "numbers.h"

namespace sim {

namespace {

// Beyond any consumer unit's range: a number past these is a damaged line.
constexpr double kLargestForce = 16.0;   // g
constexpr double kLargestRate = 2000.0;  // deg/s

constexpr char kTagMagic[] = "TIMETAG RTKLIB";
constexpr std::size_t kTagTextSize = 60;
// After the text come 4 bytes that are not read here, the start's whole seconds (4) and its
// fraction (8): 76 bytes in all.
constexpr std::size_t kTagHeaderSize = kTagTextSize + 4 + 4 + 8;
// Only the first 4 bytes of a record, the tick, are used.
constexpr std::size_t kTagRecordSize = 8;

// Returns false so that a caller can set the message and leave in one statement; a null `error`
// just drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string at_line(const std::string& name, std::size_t line) {
    return name + ":" + std::to_string(line) + ": ";
}

// The lines of a text, without their CR LF or LF; a final line end makes
// no empty line after it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Steps over the line end. After a final one `from` equals the size and the loop stops, so
        // no empty line is added.
        from = end + 1;
    }
    return lines;
}

std::uint32_t little_endian_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        // The highest byte is taken first and the others are shifted in below it: 10 27 00 00
        // (hex) gives 0x2710, 10000. Without the cast to unsigned char, a byte from 0x80 up could
        // be sign-extended and spoil the bits above it.
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

double little_endian_f64(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    }
    double d;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// One line "ax,ay,az,gx,gy,gz,ticks" turned into the unit's axes; false
// when it is not a whole, plausible sample.
bool parse_sample(const std::string& line, RecordedSample* s) {
    double v[7];
    if (!read_numbers(line, v, 7)) return false;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(v[k]) > kLargestForce || std::fabs(v[3 + k]) > kLargestRate) return false;
    }
    // The counter must be a whole number, and the limit lies below 2^53, up to which a double
    // holds each integer exactly, so the conversion to int64 loses nothing.
    if (v[6] < 0 || v[6] != std::floor(v[6]) || v[6] > 9.0e15) return false;
    // A quarter turn about z, the same for force and rate: recorded (0.1, -0.2, 1.0) becomes (0.2,
    // 0.1, 1.0).
    s->force[0] = -v[1];
    s->force[1] = v[0];
    s->force[2] = v[2];
    s->rate[0] = -v[4];
    s->rate[1] = v[3];
    s->rate[2] = v[5];
    s->counter = static_cast<std::int64_t>(v[6]);
    return true;
}

// The parts of `text` between `separator`s: exactly `count` of them.
bool split_exactly(const std::string& text, char separator, std::size_t count,
                   std::vector<std::string>* parts) {
    parts->clear();
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts->push_back(part);
    // getline yields no empty part after a final separator, so "1/2/3/" would also count three
    // parts; the look at the last character refuses it.
    return parts->size() == count && !text.empty() && text.back() != separator;
}

// "2025/08/28" and "17:30:39.749" as seconds since 1970 (of the same time
// scale as the text).
bool parse_time(const std::string& date, const std::string& clock, double* out) {
    std::vector<std::string> d, c;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
    if (!split_exactly(date, '/', 3, &d) || !split_exactly(clock, ':', 3, &c) ||
        !read_whole(d[0], year) || !read_whole(d[1], month) || !read_whole(d[2], day) ||
        !read_whole(c[0], hour) || !read_whole(c[1], minute) || !read_number(c[2], second)) {
        return false;
    }
    // Seconds may run up to just under 61, which lets a leap second's 60.x through.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0.0 || second >= 61.0) {
        return false;
    }
    // tm counts years from 1900 and months from 0. timegm takes the fields as UTC, so the PC's
    // time zone has no effect, and the seconds are added afterwards because tm_sec is an int and
    // would lose their fraction.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    *out = static_cast<double>(timegm(&tm)) + second;
    return true;
}

bool read_whole_file(const std::filesystem::path& path, std::string* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

}  // namespace

bool read_time_tags(const std::string& bytes, const std::string& name, TimeTags* tags,
                    std::string* error) {
    // The size is checked before anything else, as the header reads below use fixed offsets
    // without a check of their own.
    if (bytes.size() < kTagHeaderSize || bytes.compare(0, std::strlen(kTagMagic), kTagMagic) != 0) {
        return fail(error, name + ": not a time-tag file (no " + kTagMagic + " header)");
    }
    // Rounded down, so a partial record is the next one: 20 bytes after the header are 2 records
    // and 4 bytes over, reported as record 3.
    const std::size_t records = (bytes.size() - kTagHeaderSize) / kTagRecordSize;
    if ((bytes.size() - kTagHeaderSize) % kTagRecordSize != 0) {
        return fail(error, name + ": record " + std::to_string(records + 1) + ": cut short");
    }
    const double fraction = little_endian_f64(bytes, kTagTextSize + 8);
    // Put as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if (!(fraction >= 0.0 && fraction < 1.0)) {
        return fail(error, name + ": the start time's fraction of a second is not one");
    }
    tags->start = little_endian_u32(bytes, kTagTextSize + 4) + fraction;
    tags->ticks.clear();
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint32_t tick = little_endian_u32(bytes, kTagHeaderSize + r * kTagRecordSize);
        // Equal ticks pass, since several reads may fall in one millisecond; only a step back is
        // refused.
        if (!tags->ticks.empty() && tick < tags->ticks.back()) {
            return fail(error, name + ": record " + std::to_string(r + 1) + ": tick goes back");
        }
        tags->ticks.push_back(tick);
    }
    return true;
}

bool read_unit_samples(const std::string& text, const std::string& name,
                       std::vector<RecordedSample>* samples, std::string* error) {
    const std::vector<std::string> lines = lines_of(text);
    samples->clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        RecordedSample s;
        const bool whole = parse_sample(lines[i], &s);
        // Counters must strictly increase; stretch_over_tags divides by their span and relies on
        // it being above zero. For a line that did not parse this result has no effect, as `whole`
        // is asked first.
        const bool in_order = samples->empty() || s.counter > samples->back().counter;
        if (whole && in_order) {
            samples->push_back(s);
            continue;
        }
        // The logger's cuts.
        if (i == 0 || i + 1 == lines.size()) continue;
        return fail(error, at_line(name, i + 1) + (whole ? "the counter does not go on"
                                                         : "not a sample ax,ay,az,gx,gy,gz,ticks"));
    }
    return true;
}

bool read_solution(const std::string& text, const std::string& name,
                   std::vector<RecordedFix>* fixes, std::string* error) {
    const std::vector<std::string> lines = lines_of(text);
    fixes->clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '%') continue;
        std::istringstream in(lines[i]);
        std::vector<std::string> f;
        for (std::string field; in >> field;) f.push_back(field);
        // date time lat lon height Q ns sdn sde sdu sdne sdeu sdun age ratio vn ve vu ...
        double v[18] = {};
        // From index 2 on, v[k] holds field k; the date and clock together fill v[0], and v[1]
        // stays unused. Fields 10 to 14 are not kept but must still be numbers, and those after
        // the 18th are ignored.
        bool ok = f.size() >= 18 && parse_time(f[0], f[1], &v[0]);
        for (std::size_t k = 2; ok && k < 18; ++k) ok = read_number(f[k], v[k]);
        if (!ok) {
            return fail(error, at_line(name, i + 1) +
                                   "not an epoch (GPST, position, Q, satellites, deviations, "
                                   "velocity)");
        }
        RecordedFix x;
        x.time = v[0];
        x.latitude = v[2];
        x.longitude = v[3];
        x.height = v[4];
        x.quality = static_cast<int>(v[5]);
        x.satellites = static_cast<int>(v[6]);
        x.sdn = v[7];
        x.sde = v[8];
        x.sdu = v[9];
        x.vn = v[15];
        x.ve = v[16];
        x.vu = v[17];
        if (std::fabs(x.latitude) > 90.0 || std::fabs(x.longitude) > 180.0 || x.quality < 1 ||
            x.quality > 6 || x.satellites < 0) {
            return fail(error, at_line(name, i + 1) + "position, Q or satellites out of range");
        }
        // Two epochs at the same time are refused too, so the fixes' times strictly increase.
        if (!fixes->empty() && x.time <= fixes->back().time) {
            return fail(error, at_line(name, i + 1) + "time does not go on");
        }
        fixes->push_back(x);
    }
    if (fixes->empty()) return fail(error, name + ": no epochs");
    return true;
}

bool stretch_over_tags(const TimeTags& tags, std::vector<RecordedSample>* samples,
                       std::string* error) {
    // With the last tick not above the first, the scale would be zero or negative and the samples
    // would not advance in time.
    if (samples->size() < 2 || tags.ticks.size() < 2 || tags.ticks.back() <= tags.ticks.front()) {
        return fail(error, "too short a recording: fewer than two samples or tags");
    }
    const double first_tick = tags.ticks.front(), last_tick = tags.ticks.back();
    const auto first = static_cast<double>(samples->front().counter);
    const auto span = static_cast<double>(samples->back().counter) - first;
    // Logger milliseconds per count of the unit. With ticks 1000 to 11000 and counters 500 to 8500
    // it is 10000 / 8000 = 1.25, and counter 4500 lands on tick 1000 + 4000 * 1.25 = 6000, 6 s
    // after the start. The ticks between the first and last play no part.
    const double scale = (last_tick - first_tick) / span;
    for (RecordedSample& s : *samples) {
        const double tick = first_tick + (static_cast<double>(s.counter) - first) * scale;
        s.time = tags.start + tick / 1000.0;
    }
    return true;
}

bool read_walk_recording(const std::string& dir, WalkRecording* recording, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> csv, pos;
    std::error_code ec;
    // Given `ec`, a folder that cannot be opened makes an empty loop instead of an exception; the
    // reason is reported after the loop, ahead of the file counts.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const fs::path& p = entry.path();
        // The unit's file is the one with its time tags beside it.
        if (p.extension() == ".csv" && fs::exists(p.string() + ".tag")) csv.push_back(p);
        if (p.extension() == ".pos") pos.push_back(p);
    }
    if (ec) return fail(error, dir + ": " + ec.message());
    if (csv.size() != 1 || pos.size() != 1) {
        return fail(error, dir +
                               ": wants one unit file (*.csv with its *.csv.tag beside it) and "
                               "one solution (*.pos)");
    }
    // The ending is added to the full name, not put in place of .csv: walk.csv goes with
    // walk.csv.tag.
    const fs::path tag = csv[0].string() + ".tag";
    std::string csv_text, tag_bytes, pos_text;
    TimeTags tags;
    // The order matters: stretching needs both the tags and the samples, and && stops at the first
    // failure, keeping its message. If a later step fails, `recording` may already hold samples,
    // so use it only after true.
    return read_whole_file(csv[0], &csv_text, error) && read_whole_file(tag, &tag_bytes, error) &&
           read_whole_file(pos[0], &pos_text, error) &&
           read_time_tags(tag_bytes, tag.string(), &tags, error) &&
           read_unit_samples(csv_text, csv[0].string(), &recording->samples, error) &&
           stretch_over_tags(tags, &recording->samples, error) &&
           read_solution(pos_text, pos[0].string(), &recording->fixes, error);
}

}  // namespace sim
