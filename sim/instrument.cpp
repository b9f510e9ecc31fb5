/*
 * Runs a simulated instrument in its own thread, puts faults into what it sends and records the
 * bytes as they were after those faults. start() sets the epoch and launches run(), which is
 * expected to send through send_item() and send_raw() until stop() raises stop_, a flag also
 * handed to the line's sends and sleeps. The faults draw from one generator seeded by the
 * configuration, so an extra draw anywhere shifts the ones after it. Record has its own mutex
 * because the instrument's thread adds to it while others may read.
 */
#include "instrument.h"

#include <sys/prctl.h>

#include "numbers.h"

namespace sim {

const char* mark_name(Mark mark) {
    switch (mark) {
        case Mark::intact: return "intact";
        case Mark::corrupted: return "corrupted";
        case Mark::garbage: return "garbage";
    }
    return "?";
}

void Record::write_to(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call closes the earlier file first. A path that cannot be opened leaves file_ null,
    // and add() goes on without a file.
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) std::perror(path.c_str());
}

Record::~Record() {
    if (file_) std::fclose(file_);
}

void Record::add(double t, Mark mark, std::string bytes, const std::string& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The enum's value is the index, so another Mark needs a larger counts_ as well as a name.
    ++counts_[static_cast<int>(mark)];
    if (file_) {
        std::fprintf(file_, "%.3f %s %s\n", t, mark_name(mark), payload.c_str());
        std::fflush(file_);
    }
    if (keep_items) items_.push_back(SentItem{t, mark, std::move(bytes)});
}

std::vector<SentItem> Record::items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

std::size_t Record::count(Mark mark) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(mark)];
}

Instrument::Instrument(std::string name, std::uint32_t baud, const InstrumentConfig& config,
                       const Motion& motion)
    : name_(std::move(name)),
      config_(config),
      motion_(motion),
      line_(config.make_wire ? config.make_wire(baud) : std::make_unique<Line>(baud)),
      random_(config.seed),
      epoch_(line_->now()) {
    const auto latency = config.extra.find("adapter-latency");
    double ms = 0.0;
    if (latency != config.extra.end() && read_number(latency->second, ms)) {
        line_->set_adapter_latency(std::chrono::duration_cast<Wire::Clock::duration>(
            std::chrono::duration<double, std::milli>(ms)));
    }
}

Instrument::~Instrument() {
    stop();
}

void Instrument::start(Wire::Clock::time_point epoch) {
    // A thread whose run() has returned is still joinable, so a restart needs stop() first.
    if (thread_.joinable()) return;
    epoch_ = epoch;
    stop_ = false;
    running_ = true;
    line_->thread_starts();
    thread_ = std::thread([this] {
        // Pacing sleeps of a fraction of a millisecond: without this the
        // kernel may let each one run 50 us late.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        run();
        line_->thread_ended();
        running_ = false;
    });
}

void Instrument::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

double Instrument::elapsed() const {
    return std::chrono::duration<double>(line_->now() - epoch_).count();
}

int Instrument::random_int(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random_);
}

bool Instrument::drop_due() {
    const double after = config_.faults.drop_after;
    if (after <= 0.0 || elapsed() < after) return false;
    line_->drop();
    return true;
}

void Instrument::apply_noise(std::string& bytes, bool* changed) {
    const double rate = config_.faults.noise_rate;
    if (rate <= 0.0) return;
    std::bernoulli_distribution hit(rate);
    for (char& c : bytes) {
        if (hit(random_)) {
            // XOR with 1 to 255 cannot leave the byte as it was, so a hit is a real change.
            c = static_cast<char>(c ^ random_int(1, 255));
            *changed = true;
        }
    }
}

bool Instrument::send_raw(const std::string& bytes) {
    if (config_.faults.silent) return true;
    std::string out = bytes;
    bool changed = false;
    apply_noise(out, &changed);
    return line_->send(out.data(), out.size(), stop_);
}

bool Instrument::send_item(const std::string& bytes, std::size_t protect_from) {
    const FaultOptions& f = config_.faults;
    // Silence reports success, since false would mean that the line is gone; the item is neither
    // counted nor recorded.
    if (f.silent) return true;
    ++items_;
    auto due = [this](int every) {
        // With every = 3 this holds for items 3, 6, 9 and so on.
        return every > 0 && items_ % static_cast<unsigned>(every) == 0;
    };

    if (due(f.garbage_every)) {
        std::string burst(static_cast<std::size_t>(random_int(1, 32)), '\0');
        for (char& c : burst) c = static_cast<char>(random_int(0, 255));
        const bool sent = line_->send(burst.data(), burst.size(), stop_);
        record_.add(elapsed(), Mark::garbage, burst, format_payload(burst));
        if (!sent) return false;
    }

    std::string out = bytes;
    bool changed = false;
    // Shortening wins when both faults fall on one item. A 5-byte item keeps 1 to 4 bytes, never
    // none and never all.
    if (due(f.short_every) && out.size() > 1) {
        out.resize(static_cast<std::size_t>(random_int(1, static_cast<int>(out.size()) - 1)));
        changed = true;
    } else if (due(f.corrupt_every) && protect_from < out.size()) {
        const int at = random_int(static_cast<int>(protect_from), static_cast<int>(out.size()) - 1);
        out[static_cast<std::size_t>(at)] ^= static_cast<char>(random_int(1, 255));
        changed = true;
    }
    apply_noise(out, &changed);
    const bool sent = line_->send(out.data(), out.size(), stop_);
    // The time is taken after send() returns, and an item that was not fully sent counts as
    // corrupted even if its bytes are unchanged.
    record_.add(elapsed(), changed || !sent ? Mark::corrupted : Mark::intact, out,
                format_payload(out));
    return sent;
}

}  // namespace sim
