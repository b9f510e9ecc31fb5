// The replay's checks of a run's folder against its record. A run of six
// cycles is written from the fuzz bytes: ins_log.txt, time.txt and
// gps_log.txt grow by a sixth of their text before each cycle, and
// nav_cycles.txt is written by the navigator's own writer. Then one byte of
// one log may be changed, or a log cut short, and the folder replayed. The
// replay must end (no hang, no sanitizer report), and a changed byte must
// always be refused: the record's fingerprints tell every such change.
//
// Layout: the damage (kind, log, two bytes of offset), two 16-bit lengths
// (ins_log.txt, time.txt); the rest is gps_log.txt.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "fuzz_support.h"

namespace {

constexpr int kCycles = 6;
const char* const kLogs[3] = {"ins_log.txt", "time.txt", "gps_log.txt"};

void append(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
}

platform::SystemTime clock_at(int second) {
    platform::SystemTime t{};
    t.wYear = 2024, t.wMonth = 5, t.wDay = 1, t.wHour = 4, t.wMinute = 7;
    t.wSecond = static_cast<std::uint16_t>(second);
    t.wMilliseconds = 250;
    return t;
}

// The part k of kCycles of `text`.
std::string part(const std::string& text, int k) {
    const std::size_t from = text.size() * k / kCycles, to = text.size() * (k + 1) / kCycles;
    return text.substr(from, to - from);
}

// The run's folder `dir` from the logs' texts, as a run writes it.
void write_run(const std::string& dir, const std::string (&texts)[3]) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    platform::set_log_folder(dir);
    for (const char* name : kLogs) append(dir + "/" + name, "");
    forget_log_tallies();
    initial_position = InitialPosition{};
    initial_position.latitude = 1.29, initial_position.latDirection = 'N';
    initial_position.longitude = 103.85, initial_position.lonDirection = 'E';
    nav_track.fix_variance = 4.0;
    step_end_time = clock_at(30);
    log_initialisation();
    for (int k = 0; k < kCycles; ++k) {
        for (int f = 0; f < 3; ++f) append(dir + "/" + kLogs[f], part(texts[f], k));
        log_gps_read(std::nan(""));  // the PC-GPS offset not known
        step_end_time = clock_at(31 + k);
        log_cycle(k + 1);
        log_row(k + 1, ((4 * 60 + 7) * 60 + 31 + k) * 1000.0 + 250);
    }
    platform::set_log_folder("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    const int kind = in.byte() % 3;  // 0: none, 1: a byte changed, 2: a log cut
    const int log = in.byte() % 3;
    const std::size_t offset = static_cast<std::size_t>(in.byte()) << 8 | in.byte();
    std::string texts[3];
    for (int f = 0; f < 2; ++f) {
        const std::size_t length = static_cast<std::size_t>(in.byte()) << 8 | in.byte();
        texts[f] = in.bytes(length);
    }
    texts[2] = in.rest();
    write_run("run", texts);

    const std::string path = std::string("run/") + kLogs[log];
    const bool changed = kind == 1 && offset < texts[log].size();
    if (changed) {
        std::string text = texts[log];
        text[offset] = static_cast<char>(text[offset] ^ 0x5a);
        std::filesystem::remove(path);
        append(path, text);
    } else if (kind == 2 && offset < texts[log].size()) {
        std::filesystem::resize_file(path, offset);
    }
    const long rows = replay_run("run", "out", nullptr);
    if (rows < -1 || rows > kCycles) std::abort();
    if (changed && rows != -1) std::abort();
    return 0;
}
