// Common pieces of a simulated instrument: its configuration and fault
// options, the record of what it sent, and a base that runs the instrument
// in its own thread on its own line until it is stopped. The instrument
// keeps its time by its line's clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "line.h"
#include "motion.h"

namespace sim {

// Faults every instrument can show. Counts are of the instrument's packets,
// sentences or messages (items), from 1; 0 turns a fault off.
struct FaultOptions {
    bool silent = false;      // never sends anything
    int corrupt_every = 0;    // one item in k has one byte changed
    int short_every = 0;      // one item in k is cut short
    int garbage_every = 0;    // a burst of random bytes before one item in k
    double drop_after = 0.0;  // the line is dropped after this many seconds
    double noise_rate = 0.0;  // each byte sent is changed with this probability
};

struct InstrumentConfig {
    int com = 0;  // the COM number a program opens it as
    FaultOptions faults;
    std::uint64_t seed = 1;
    // Options of one kind of instrument only (name without its prefix,
    // value). "adapter-latency" MS, for any kind: a USB serial adapter with
    // that latency timer between its line and the program (Wire).
    std::map<std::string, std::string> extra;
    // The line for the instrument's line rate; a pseudo-terminal (Line) when
    // not set.
    std::function<std::unique_ptr<Wire>(std::uint32_t baud)> make_wire;
};

// What an instrument sent, one entry per item.
enum class Mark { intact, corrupted, garbage };
const char* mark_name(Mark mark);

struct SentItem {
    double t;  // seconds since the instrument's clock began
    Mark mark;
    std::string bytes;
};

// Kept in memory for in-process tests, and written to a file (one line per
// item: time, mark, payload as the instrument formats it) when one is given.
class Record {
public:
    void write_to(const std::string& path);
    void add(double t, Mark mark, std::string bytes, const std::string& payload);

    std::vector<SentItem> items() const;
    std::size_t count(Mark mark) const;
    bool keep_items = true;

    ~Record();

private:
    mutable std::mutex mutex_;
    std::vector<SentItem> items_;
    std::size_t counts_[3] = {0, 0, 0};
    std::FILE* file_ = nullptr;
};

class Instrument {
public:
    Instrument(std::string name, std::uint32_t baud, const InstrumentConfig& config,
               const Motion& motion);
    virtual ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    const std::string& name() const { return name_; }
    int com() const { return config_.com; }
    const std::string& slave_path() const { return line_->slave_path(); }
    bool ok() const { return line_->ok(); }
    Record& record() { return record_; }
    Wire& line() { return *line_; }

    // Starts the instrument's thread; its clock's zero is `epoch` of its
    // line's clock, or now.
    void start(Wire::Clock::time_point epoch);
    void start() { start(line_->now()); }
    // Asks the thread to end and waits for it.
    void stop();
    bool running() const { return running_.load(); }

protected:
    // The instrument's own work, until stopping() is true or the line is
    // gone. Runs in the instrument's thread.
    virtual void run() = 0;
    // How an item's bytes appear in the record file.
    virtual std::string format_payload(const std::string& bytes) const = 0;

    bool stopping() const { return stop_.load(); }
    double elapsed() const;                              // seconds since the epoch
    double utc_now() const { return line_->utc_now(); }  // seconds since 1970
    // Sleeps until `when` by the line's clock; false when stopped first.
    bool pause_until(Wire::Clock::time_point when) { return line_->sleep_until(when, stop_); }
    const Motion& motion() const { return motion_; }
    const InstrumentConfig& config() const { return config_; }
    std::mt19937_64& random() { return random_; }
    // A uniform integer in [lo, hi].
    int random_int(int lo, int hi);

    // Sends one item with the common faults applied (silence, garbage burst,
    // short, corruption, line noise) and records it. `protect_from` is the
    // first byte whose change a receiver is sure to notice (a corrupted
    // item changes one byte at or after it). False when the line is gone.
    bool send_item(const std::string& bytes, std::size_t protect_from = 0);
    // Sends bytes that are not an item (a command reply), with line noise
    // only; they are not recorded.
    bool send_raw(const std::string& bytes);
    // Drops the line when the drop fault's time has come; true if it has.
    bool drop_due();

private:
    void apply_noise(std::string& bytes, bool* changed);

    std::string name_;
    InstrumentConfig config_;
    const Motion& motion_;
    std::unique_ptr<Wire> line_;
    Record record_;
    std::mt19937_64 random_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    Wire::Clock::time_point epoch_;
    std::uint64_t items_ = 0;
};

}  // namespace sim
