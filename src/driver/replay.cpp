// The replay: the navigator's cycles run again offline from the logs of a
// run. nav_cycles.txt gives the order of the GPS reads, the start, the filter
// steps with their clock readings and the rows with their times, each with
// the length ins_log.txt had then: every valid inertial packet logged before
// an event is dead-reckoned before it (ins_arrival.txt, or in older logs
// time.txt, gives the UTC time of every line of ins_log.txt), and each GPS
// read applies the epochs it logged in gps_log.txt. The filter's clock is
// the recorded one, so every row of the live run's trajectory.csv comes out
// again. The logs are read as the events go, a line or a part of
// gps_log.txt at a time (log_reader.h), so memory stays the same whatever
// their length.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"
#include "driver/log_reader.h"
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

// A packet the live poll decoded: its checksum holds, and it is not the zeros
// of a read that delivered nothing (which the poll rejects by its count).
bool decodable(const unsigned char* packet) {
    bool zeros = true;
    for (int i = 2; i < kInsPacketSize; ++i) zeros = zeros && packet[i] == 0;
    return !zeros && ins_packet_valid(packet);
}

// Malformed lines: each is named by file and line number; the replay stops
// at the first, or, when they are skipped, goes on and counts them.
class Malformed {
public:
    explicit Malformed(bool skip) : skip_(skip) {}

    // False when the replay stops here.
    bool found(const LogLines& log, const std::string& what) {
        return found(log.path(), log.number(), what);
    }
    bool found(const std::string& path, long line, const std::string& what) {
        ++count_;
        if (!skip_) {
            std::fprintf(stderr,
                         "\ngpsins-replay: %s line %ld: %s; the replay stops here "
                         "(--skip-malformed goes on without such lines)\n",
                         path.c_str(), line, what.c_str());
            return false;
        }
        if (count_ <= kNamed) {
            std::fprintf(stderr, "\ngpsins-replay: %s line %ld: %s; skipped\n", path.c_str(), line,
                         what.c_str());
        }
        return true;
    }
    long count() const { return count_; }
    bool skipping() const { return skip_; }

private:
    static constexpr long kNamed = 10;  // the rest are only counted
    bool skip_;
    long count_ = 0;
};

// ins_log.txt and its times, line by line together: line n of one is the
// packet of line n of the other. The times are the arrival log's, or, in the
// logs of a run that polled without one, time.txt's.
class InsLogReader {
public:
    InsLogReader(Malformed& malformed) : malformed_(malformed) {}

    bool open(const std::string& dir) {
        times_name_ = ins_times_log(dir);
        return open_one(hex_, dir, "ins_log.txt") && open_one(times_, dir, times_name_.c_str());
    }

    // The packets logged before ins_log.txt was `size` bytes long. With a
    // navigator to feed: each valid one decoded and applied, as the cycle
    // did. Without (before the start): the last valid one decoded into
    // ins_data.
    void advance_to(long size, Navigator* feed) {
        bool found = false;
        unsigned char last[kInsPacketSize];
        while (peek() && end_ <= size) {
            held_ = false;
            if (!decodable(packet_)) continue;
            if (feed) {
                decode(packet_);
                feed->apply(InertialPacket{static_cast<double>(time_), ins_data});
            } else {
                std::memcpy(last, packet_, sizeof last);
                found = true;
            }
        }
        if (found) decode(last);
    }

    // False once a line stopped the replay, or a log could not be read.
    bool ok() const { return ok_; }

    // How much of each log has been taken: up to the end of the last
    // packet's line (a line read ahead is not taken).
    struct Taken {
        long bytes = 0;
        long lines = 0;
        std::uint32_t hash = kLogHashStart;
    };
    Taken hex_taken() const { return held_ || cut_ ? hex_start_ : taken(hex_); }
    Taken time_taken() const { return held_ || cut_ ? time_start_ : taken(times_); }
    const LogLines& hex() const { return hex_; }
    const LogLines& times() const { return times_; }

private:
    static bool open_one(LogLines& log, const std::string& dir, const char* name) {
        if (log.open(dir, name)) return true;
        std::fprintf(stderr, "gpsins-replay: %s: %s\n", log.path().c_str(), log.reason().c_str());
        return false;
    }

    // The live decode opens ins_calc.txt and closes it again with every
    // packet, writing nothing: the replay does so with its first packet only,
    // which leaves the same file.
    void decode(const unsigned char* packet) {
        if (calc_opened_) {
            decode_ins_words(packet);
        } else {
            decode_ins_sample(packet);
            calc_opened_ = true;
        }
    }

    static Taken taken(const LogLines& log) {
        return Taken{log.position(), log.number(), log.hash()};
    }

    bool peek() {
        std::string hex, time;
        while (ok_ && !held_ && !cut_) {
            hex_start_ = taken(hex_);
            time_start_ = taken(times_);
            const LogLines::Status h = hex_.next(hex);
            const LogLines::Status t = times_.next(time);
            if (h == LogLines::failed || t == LogLines::failed) {
                const LogLines& log = h == LogLines::failed ? hex_ : times_;
                std::fprintf(stderr, "\ngpsins-replay: %s: %s\n", log.path().c_str(),
                             log.reason().c_str());
                ok_ = false;
            } else if ((h == LogLines::end || h == LogLines::unended) &&
                       (t == LogLines::end || t == LogLines::unended)) {
                // A line cut as it was written ends the logs: the record
                // tells whether that is the run's end (RecordCheck).
                cut_ = h != LogLines::end || t != LogLines::end;
                return false;
            } else if (h == LogLines::unended || t == LogLines::unended) {
                cut_ = true;
                return false;
            } else if (h == LogLines::end || t == LogLines::end) {
                // One log goes on after the other has ended.
                const bool hex_longer = t == LogLines::end;
                const std::string what =
                    "has no line in " + (hex_longer ? times_name_ : std::string("ins_log.txt"));
                ok_ = malformed_.found(hex_longer ? hex_ : times_, what.c_str());
            } else if (h != LogLines::line || !parse_ins_log_line(hex.c_str(), packet_)) {
                ok_ = malformed_.found(hex_, h == LogLines::line
                                                 ? "not a packet (12 groups of 4 hex digits)"
                                                 : log_status_text(h));
            } else if (t != LogLines::line || !parse_ins_time_line(time.c_str(), time_)) {
                ok_ = malformed_.found(times_, t == LogLines::line
                                                   ? "not a time (hour minute second ms)"
                                                   : log_status_text(t));
            } else {
                end_ = hex_.position();
                held_ = true;
            }
        }
        return held_;
    }

    Malformed& malformed_;
    LogLines hex_;
    LogLines times_;
    std::string times_name_;
    unsigned char packet_[kInsPacketSize] = {};
    long long time_ = 0;
    long end_ = 0;                  // ins_log.txt's length up to the end of the held packet's line
    Taken hex_start_, time_start_;  // where the held packet's lines start
    bool held_ = false;
    bool cut_ = false;  // a line cut at the end of a log: no packet from there on
    bool ok_ = true;
    bool calc_opened_ = false;
};

// A run cut at its end (killed, or the power lost) has its logs end within
// its last steps: their last writes, in any order. A log that ends before
// more of the record than that was cut or emptied, or is another run's.
constexpr long kCutSteps = 2;

// The logs held against what each nav_cycles.txt line records of them.
class RecordCheck {
public:
    RecordCheck(const LogLines& events, const InsLogReader& ins, const GpsLogSlices& gps,
                Malformed& malformed)
        : events_(events), ins_(ins), gps_(gps), malformed_(malformed) {}

    // A log that is shorter than `e` records it: its path, its size and the
    // size recorded.
    struct Shortfall {
        std::string path;
        long size = 0;
        long recorded = 0;
    };
    bool short_log(const CycleEvent& e, Shortfall& s) const {
        if (!holding()) return false;
        const auto less = [&s](const std::string& path, long size, long recorded) {
            if (size >= recorded) return false;
            s = Shortfall{path, size, recorded};
            return true;
        };
        const long gps_recorded = e.kind == CycleEvent::gps_read ? e.gps_log_size : e.gps_log_end;
        return less(ins_.hex().path(), ins_.hex().size(), e.ins_log_size) ||
               (e.tallied && less(ins_.times().path(), ins_.times().size(), e.time_log_size)) ||
               less(gps_.path(), gps_.size(), gps_recorded);
    }

    // After the event's packets (and a read's slice) were taken: false when
    // a log parts from the record and the replay stops there. With
    // --skip-malformed the first such place is named and the replay goes on.
    bool agrees(const CycleEvent& e) {
        if (!e.tallied || !holding()) return true;
        const InsLogReader::Taken hex = ins_.hex_taken(), time = ins_.time_taken();
        const bool read = e.kind == CycleEvent::gps_read;
        return same(ins_.hex().path(), hex, {e.ins_log_size, e.ins_log_lines, e.ins_log_hash}) &&
               same(ins_.times().path(), time,
                    {e.time_log_size, e.time_log_lines, e.time_log_hash}) &&
               (!read || same(gps_.path(), {gps_.position(), gps_.lines(), gps_.hash()},
                              {e.gps_log_end, e.gps_log_lines, e.gps_log_hash}));
    }

private:
    // Lines left out by choice (--skip-malformed) part the logs from the
    // record: from then on they are replayed as they are.
    bool holding() const { return checking_ && malformed_.count() == 0; }

    using Taken = InsLogReader::Taken;
    bool same(const std::string& path, const Taken& log, const Taken& recorded) {
        if (log.lines == recorded.lines && log.bytes == recorded.bytes && log.hash == recorded.hash)
            return true;
        char what[320];
        std::snprintf(what, sizeof what,
                      "%s line %ld records %ld lines (%ld bytes) of it up to its event, the log "
                      "has %ld (%ld bytes)%s there: lines added, deleted or changed, or another "
                      "run's log",
                      kCycleLogFile, events_.number(), recorded.lines, recorded.bytes, log.lines,
                      log.bytes, log.hash == recorded.hash ? "" : " of other bytes");
        checking_ = false;  // once parted, every later line would say so again
        return malformed_.found(path, std::min(log.lines, recorded.lines), what);
    }

    const LogLines& events_;
    const InsLogReader& ins_;
    const GpsLogSlices& gps_;
    Malformed& malformed_;
    bool checking_ = true;
};

// The filter steps that the record holds from `e` (a line of `events`) to
// its end, read through to there.
long steps_to_end(const CycleEvent& e, LogLines& events) {
    long steps = e.kind == CycleEvent::cycle ? 1 : 0;
    std::string line;
    for (LogLines::Status s; (s = events.next(line)) != LogLines::end && s != LogLines::failed;) {
        steps += line.compare(0, 6, "cycle ") == 0;
    }
    return steps;
}

void start_filter(const CycleEvent& event, ReplayBackend& backend, double pc_minus_gps_ms) {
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
    write_trajectory_header(kTrajectoryFile, pc_minus_gps_ms);
}

// An output could not be written: said, and the replay stops.
bool output_failed() {
    if (!platform::logs_stopped()) return false;
    const platform::LogFault& fault = platform::first_log_fault();
    std::fprintf(stderr, "\ngpsins-replay: %s cannot be written (%s)\n", fault.path.c_str(),
                 fault.reason.c_str());
    return true;
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

long replay_run(const std::string& dir, const std::string& out_dir, std::FILE* progress,
                bool skip_malformed) {
    std::error_code error;
    const std::filesystem::path in = std::filesystem::absolute(dir, error).lexically_normal();
    // No replay of a folder that a run still records into.
    platform::FolderLock lock;
    if (lock.probe(in.string()) == platform::FolderLock::held) {
        std::fprintf(stderr,
                     "gpsins-replay: %s is being recorded by process %ld (%s): replay it once "
                     "that run has ended\n",
                     in.string().c_str(), lock.holder(), lock.path().c_str());
        return -1;
    }
    LogLines events;
    if (!events.open(in.string(), kCycleLogFile)) {
        std::fprintf(stderr, "gpsins-replay: %s: %s: not the logs of a gpsins-nav run\n",
                     events.path().c_str(), events.reason().c_str());
        return -1;
    }
    Malformed malformed(skip_malformed);
    InsLogReader ins(malformed);
    GpsLogSlices gps;
    if (!ins.open(in.string())) return -1;
    if (!gps.open(in.string(), "gps_log.txt")) {
        std::fprintf(stderr, "gpsins-replay: %s: %s\n", gps.path().c_str(), gps.reason().c_str());
        return -1;
    }

    std::filesystem::create_directories(out_dir, error);
    if (same_directory(in, out_dir)) {
        std::fprintf(stderr, "gpsins-replay: the output must not be the run's own directory\n");
        return -1;
    }
    if (error) {
        std::fprintf(stderr, "gpsins-replay: %s: %s\n", out_dir.c_str(), error.message().c_str());
        return -1;
    }
    // The output is written by one replay at a time.
    if (!lock_run_folder(lock, out_dir, "gpsins-replay")) return -1;
    // An output that cannot be written stops the replay.
    const platform::LogsStopAtFault stop_at_fault;
    platform::set_log_folder(out_dir);
    clear_log_files();
    platform::close_log_file(
        platform::open_log_file(kTrajectoryFile, "w", platform::LogOpen::quiet));

    ReplayBackend backend;
    platform::use_backend(&backend);

    Navigator nav;
    const NavCounters& counters = nav.counters;
    CycleOrder order;
    RecordCheck record(events, ins, gps, malformed);
    bool started = false;
    bool stopped = !ins.ok();
    std::uint32_t shown = platform::tick_count();
    std::string line;
    GpsSession receiver;
    const auto replay_part = [&receiver](const char* text, std::size_t count) {
        receiver.replay_log_part(text, count);
    };
    while (!stopped) {
        const LogLines::Status status = events.next(line);
        if (status == LogLines::end) break;
        if (status == LogLines::failed) {
            std::fprintf(stderr, "\ngpsins-replay: %s: %s\n", events.path().c_str(),
                         events.reason().c_str());
            stopped = true;
            break;
        }
        if (status == LogLines::unended) {
            // The run's last line, cut as it was written.
            std::fprintf(stderr,
                         "\ngpsins-replay: %s line %ld is cut off: the run was cut at its end; "
                         "replayed up to the line before\n",
                         events.path().c_str(), events.number());
            break;
        }
        CycleEvent event;
        if (status != LogLines::line || !parse_cycle_event(line.c_str(), event)) {
            stopped = !malformed.found(events, status == LogLines::line
                                                   ? "not an event (gps, init, cycle or row)"
                                                   : log_status_text(status));
            order.line_skipped();
            continue;
        }
        if (event.ins_log_size < 0) {
            std::fprintf(stderr, "gpsins-replay: %s: the logs of an older gpsins-nav\n",
                         events.path().c_str());
            stopped = true;
            break;
        }
        const std::string out_of_order = order.fault(event);
        if (!out_of_order.empty()) {
            stopped = !malformed.found(events, out_of_order);
            order.line_skipped();
            continue;
        }
        RecordCheck::Shortfall cut;
        if (record.short_log(event, cut)) {
            const long at = events.number();
            const long steps = steps_to_end(event, events);
            if (steps > kCutSteps && !malformed.skipping()) {
                std::fprintf(stderr,
                             "\ngpsins-replay: %s: %ld bytes, but %s line %ld records %ld, and "
                             "%ld filter steps follow: the log was cut or emptied, or is another "
                             "run's\n",
                             cut.path.c_str(), cut.size, kCycleLogFile, at, cut.recorded, steps);
                stopped = true;
            } else {
                std::fprintf(stderr,
                             "\ngpsins-replay: the run was cut at its end: %s holds %ld bytes, "
                             "%s line %ld records %ld; replayed up to its last whole cycle\n",
                             cut.path.c_str(), cut.size, kCycleLogFile, at, cut.recorded);
            }
            break;
        }
        ins.advance_to(event.ins_log_size, started ? &nav : nullptr);
        if (!ins.ok() || (event.kind != CycleEvent::gps_read && !record.agrees(event))) {
            stopped = true;
            break;
        }
        switch (event.kind) {
            case CycleEvent::gps_read: {
                // Each read's epochs are whole, as the live read applied them.
                nav.before_gps_read();
                const long read = gps.read_up_to(event.gps_log_size, replay_part);
                if (read < 0) {
                    std::fprintf(stderr, "\ngpsins-replay: %s: %s\n", gps.path().c_str(),
                                 gps.reason().c_str());
                    stopped = true;
                    break;
                }
                if (!record.agrees(event)) {
                    stopped = true;
                    break;
                }
                if (read > 0) receiver.replay_log_end();
                nav.apply(GpsRead{read > 0 ? receiver.take_epochs() : std::vector<GpsEpoch>(),
                                  event.pc_minus_gps_ms});
                break;
            }
            case CycleEvent::setup: nav.set_navigation(event.navigation); break;
            case CycleEvent::initialisation:
                backend.clock = event.clock;
                nav_track.fix_variance = event.fix_variance;
                start_filter(event, backend, nav.pc_minus_gps_ms());
                nav.begin_cycles(kReplayRowRate);
                started = true;
                break;
            case CycleEvent::cycle:
                backend.clock = event.clock;
                nav.apply(StepDue{});
                break;
            case CycleEvent::row: nav.apply(RowDue{event.valid_ms}); break;
            case CycleEvent::none: break;
        }
        stopped = stopped || output_failed();
        const std::uint32_t now = platform::tick_count();
        if (progress && now - shown >= 500) {
            std::fprintf(progress, "\rgpsins-replay: %3.0f%%, %ld rows",
                         100.0 * events.position() / (events.size() > 0 ? events.size() : 1),
                         counters.rows);
            std::fflush(progress);
            shown = now;
        }
    }
    stopped = stopped || output_failed();
    platform::use_backend(nullptr);
    platform::set_log_folder("");
    if (stopped) {
        std::fprintf(stderr, "gpsins-replay: stopped after %ld rows\n", counters.rows);
        return -1;
    }
    if (progress) std::fprintf(progress, "\rgpsins-replay: 100%%, %ld rows\n", counters.rows);
    if (malformed.count() > 0) {
        std::fprintf(stderr, "gpsins-replay: malformed lines skipped: %ld\n", malformed.count());
    }
    return counters.rows;
}
