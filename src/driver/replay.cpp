// The replay: the navigator's cycles run again offline from the logs of a
// run. nav_cycles.txt gives the order of the GPS reads, the start, the filter
// steps with their clock readings and the rows with their times, each with
// the length ins_log.txt had then: every valid inertial packet logged before
// an event is dead-reckoned before it (time.txt gives the UTC time of every
// line of ins_log.txt), and each GPS read applies the epochs it logged in
// gps_log.txt. The filter's clock is the recorded one, so every row of the
// live run's trajectory.csv comes out again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"

namespace {

// The rows come at the times nav_cycles.txt gives; the rate is not used.
constexpr double kReplayRowRate = 10.0;

// The recorded clock and the operator's keys, for the filter's operations.
class ReplayBackend : public platform::Backend {
public:
    void system_time(platform::SystemTime* now) override { *now = clock; }
    int read_key_echo() override { return *keys ? *keys++ : platform::kEndOfInput; }
    int read_char() override { return platform::kEndOfInput; }

    platform::SystemTime clock = {};
    const char* keys = "";
};

long long ms_of_day(int hour, int minute, int second, int ms) {
    return ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
}

// "55aa 0000 0033 ..." (twelve groups of four hex digits) into 24 bytes.
bool parse_hex_groups(const char* line, unsigned char* packet) {
    for (int g = 0; g < kInsPacketSize / 2; ++g) {
        char* end = nullptr;
        const unsigned long word = std::strtoul(line, &end, 16);
        if (end == line || word > 0xFFFF) return false;
        packet[2 * g] = static_cast<unsigned char>(word >> 8);
        packet[2 * g + 1] = static_cast<unsigned char>(word & 0xFF);
        line = end;
    }
    return true;
}

// A packet the live poll decoded: its checksum holds, and it is not the zeros
// of a read that delivered nothing (which the poll rejects by its count).
bool decodable(const unsigned char* packet) {
    bool zeros = true;
    for (int i = 2; i < kInsPacketSize; ++i) zeros = zeros && packet[i] == 0;
    return !zeros && ins_packet_valid(packet);
}

// ins_log.txt and time.txt, line by line together.
class InsLogReader {
public:
    InsLogReader(const std::string& dir)
        : hex_(std::fopen((dir + "/ins_log.txt").c_str(), "r")),
          times_(std::fopen((dir + "/time.txt").c_str(), "r")) {}
    ~InsLogReader() {
        if (hex_) std::fclose(hex_);
        if (times_) std::fclose(times_);
    }
    InsLogReader(const InsLogReader&) = delete;
    InsLogReader& operator=(const InsLogReader&) = delete;

    // The packets logged before ins_log.txt was `size` bytes long. Fed: each
    // valid one decoded and dead-reckoned, as the cycle did. Not fed (before
    // the start): the last valid one decoded into ins_data.
    void advance_to(long size, bool feed) {
        bool found = false;
        unsigned char last[kInsPacketSize];
        while (peek() && end_ <= size) {
            held_ = false;
            if (!decodable(packet_)) continue;
            if (feed) {
                decode_ins_sample(packet_);
                track_inertial(day_unwrap_ms(static_cast<double>(time_), nav_track.ms), ins_data);
            } else {
                std::memcpy(last, packet_, sizeof last);
                found = true;
            }
        }
        if (found) decode_ins_sample(last);
    }

private:
    bool peek() {
        char hex[128];
        char time[64];
        while (!held_ && hex_ && times_ && std::fgets(hex, sizeof hex, hex_) &&
               std::fgets(time, sizeof time, times_)) {
            int h, m, s, ms;
            end_ = std::ftell(hex_);
            if (std::sscanf(time, "%d %d %d %d", &h, &m, &s, &ms) == 4 &&
                parse_hex_groups(hex, packet_)) {
                time_ = ms_of_day(h, m, s, ms);
                held_ = true;
            }
        }
        return held_;
    }

    std::FILE* hex_;
    std::FILE* times_;
    unsigned char packet_[kInsPacketSize] = {};
    long long time_ = 0;
    long end_ = 0;  // ins_log.txt's length up to the end of the held packet's line
    bool held_ = false;
};

// gps_log.txt: the epochs each live read completed.
class GpsLogReader {
public:
    explicit GpsLogReader(const std::string& dir) {
        if (std::FILE* f = std::fopen((dir + "/gps_log.txt").c_str(), "rb")) {
            char chunk[4096];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text_.append(chunk, n);
            std::fclose(f);
        }
    }

    // The epochs that the live read completed and logged, from the end of
    // the last read's up to `size` bytes, applied as the live read applied
    // them: each read's epochs are whole.
    void parse_up_to(long size) {
        const std::size_t limit = std::min<std::size_t>(size < 0 ? 0 : size, text_.size());
        if (limit <= parsed_) return;
        session_.replay_log(text_.data() + parsed_, limit - parsed_);
        session_.take_epochs();
        parsed_ = limit;
    }

private:
    std::string text_;
    std::size_t parsed_ = 0;
    GpsSession session_;
};

void start_filter(const CycleEvent& event, ReplayBackend& backend) {
    if (!event.start.gpsFixUsed) {
        // The operator's start: the recorded position, taken as it stands by
        // answering y (inertial only), n (no latitude), n (no coordinates).
        const InitialPosition& s = event.start;
        InitialPosition& o = initial_position;
        o.latitude = s.latitude, o.latDirection = s.latDirection;
        o.longitude = s.longitude, o.lonDirection = s.lonDirection;
        o.altitude = s.altitude;
        o.posX = s.posX, o.posY = s.posY, o.posZ = s.posZ;
        backend.keys = "ynn";
    }
    initial_position.filter_initialise();
    write_trajectory_header(kTrajectoryFile);
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

long replay_run(const std::string& dir, const std::string& out_dir, std::FILE* progress) {
    std::error_code error;
    const std::filesystem::path in = std::filesystem::absolute(dir, error);
    const std::string events_path = (in / kCycleLogFile).string();
    std::FILE* events = std::fopen(events_path.c_str(), "r");
    if (!events) {
        std::fprintf(stderr, "gpsins-replay: no %s: not the logs of a gpsins-nav run\n",
                     events_path.c_str());
        return -1;
    }
    std::fseek(events, 0, SEEK_END);
    const long events_size = std::ftell(events);
    std::fseek(events, 0, SEEK_SET);

    std::filesystem::create_directories(out_dir, error);
    if (same_directory(in, out_dir)) {
        std::fprintf(stderr, "gpsins-replay: the output must not be the run's own directory\n");
        std::fclose(events);
        return -1;
    }
    std::filesystem::current_path(out_dir, error);
    if (error) {
        std::fprintf(stderr, "gpsins-replay: %s: %s\n", out_dir.c_str(), error.message().c_str());
        std::fclose(events);
        return -1;
    }
    clear_log_files();
    if (std::FILE* f = std::fopen(kTrajectoryFile, "w")) std::fclose(f);

    InsLogReader ins(in.string());
    GpsLogReader gps(in.string());
    ReplayBackend backend;
    platform::use_backend(&backend);

    NavCounters counters;
    bool started = false;
    std::uint32_t shown = platform::tick_count();
    char line[512];
    while (std::fgets(line, sizeof line, events)) {
        CycleEvent event;
        if (!parse_cycle_event(line, event)) continue;
        if (event.ins_log_size < 0) {
            std::fprintf(stderr, "gpsins-replay: %s: the logs of an older gpsins-nav\n",
                         events_path.c_str());
            counters.rows = -1;
            break;
        }
        ins.advance_to(event.ins_log_size, started);
        switch (event.kind) {
            case CycleEvent::gps_read: {
                // Start-up clears the fix before its read; a cycle's read
                // keeps only a fix the filter uses.
                if (!started) gps_fix.positionFix = 0;
                gps.parse_up_to(event.gps_log_size);
                if (started && !gps_fix_valid()) gps_fix.positionFix = 0;
                break;
            }
            case CycleEvent::initialisation:
                backend.clock = event.clock;
                nav_track.fix_variance = event.fix_variance;
                start_filter(event, backend);
                nav_begin_cycles(kReplayRowRate, counters);
                started = true;
                break;
            case CycleEvent::cycle:
                backend.clock = event.clock;
                if (!gps_fix_valid()) gps_fix.positionFix = 0;
                nav_step(counters);
                break;
            case CycleEvent::row: nav_row(counters, event.valid_ms); break;
            case CycleEvent::none: break;
        }
        const std::uint32_t now = platform::tick_count();
        if (progress && now - shown >= 500) {
            std::fprintf(progress, "\rgpsins-replay: %3.0f%%, %ld rows",
                         100.0 * std::ftell(events) / (events_size > 0 ? events_size : 1),
                         counters.rows);
            std::fflush(progress);
            shown = now;
        }
    }
    platform::use_backend(nullptr);
    std::fclose(events);
    if (progress && counters.rows >= 0) {
        std::fprintf(progress, "\rgpsins-replay: 100%%, %ld rows\n", counters.rows);
    }
    return counters.rows;
}
