// The receiver's session: its stream cut into sentences, the sentences
// gathered into epochs, each epoch applied to gps_fix, and what the link
// sees when nothing it can use comes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

using gps::CourseValues;
using gps::FieldCheck;
using gps::GgaValues;
using gps::kLongestSentence;
using gps::Sentence;
using gps::SentenceStatus;

// Sentences of the end of an epoch: after one of them, a VTG before the next
// GGA or RMC opens the next epoch (receivers that send VTG GGA ... GSV).
bool ends_epoch(const std::string& type) {
    static const char* const kTypes[] = {"GSV", "GLL", "ZDA", "GST", "GBS", "TXT"};
    for (const char* t : kTypes) {
        if (type == t) return true;
    }
    return false;
}

struct Candidate {
    Sentence sentence;
    GgaValues gga;
    CourseValues course;
};

struct Gathering {
    bool open = false;
    std::size_t first_byte = 0;  // where its first sentence began in the bytes taken
    bool has_time = false;
    double time = 0.0;
    std::vector<Candidate> ggas, vtgs, rmcs;

    bool holds(const std::string& name) const {
        for (const auto* list : {&ggas, &vtgs, &rmcs}) {
            for (const Candidate& c : *list) {
                if (c.sentence.name == name) return true;
            }
        }
        return false;
    }
};

// What came since the last usable epoch, for the diagnosis.
struct Seen {
    std::vector<std::string> types;  // in the order first seen
    std::vector<int> qualities;
    bool gga = false;
    bool few_satellites = false;
    long gga_damaged = 0;
    long sentences = 0;
    long epochs = 0;
    long bytes = 0;  // received

    void type(const std::string& t) {
        if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
    }
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// hhmmss.sss as seconds of the day.
double seconds_of_day(double hhmmss) {
    const int whole = static_cast<int>(hhmmss);
    return whole / 10000 * 3600.0 + whole / 100 % 100 * 60.0 + (hhmmss - whole / 100 * 100);
}

bool few_satellites(const GgaValues& g) {
    return g.satellites > 0 && g.satellites < 3;
}

// The name a damaged sentence gives itself, when it is one the link reads.
std::string read_name(const std::string& line) {
    std::size_t end = 1;
    while (end < line.size() && end < 8 && line[end] != ',' && line[end] != '*') ++end;
    const std::string name = line.substr(1, end - 1);
    if (name.size() != 5 || name[0] == 'P') return "";
    for (char c : name) {
        if (c < 'A' || c > 'Z') return "";
    }
    const std::string type = name.substr(name.size() - 3);
    return type == "GGA" || type == "VTG" || type == "RMC" ? name : "";
}

int gga_score(const Candidate& c) {
    const bool fix = gps_quality_is_position(c.gga.quality) && !few_satellites(c.gga);
    return (fix ? 2 : 0) + (c.sentence.talker == "GN" ? 1 : 0);
}

// The first course sentence of `list` (a usable one, when `valid`), one of
// `talker` first.
const Candidate* pick_course(const std::vector<Candidate>& list, const std::string& talker,
                             bool valid) {
    const Candidate* any = nullptr;
    for (const Candidate& c : list) {
        if (valid && !c.course.valid) continue;
        if (c.sentence.talker == talker) return &c;
        if (!any) any = &c;
    }
    return any;
}

}  // namespace

struct GpsSession::State {
    std::string line;
    bool in_sentence = false;
    // Each line split in turn: its storage is reused, unless a candidate
    // takes the sentence with it.
    Sentence sentence;

    Gathering open;
    std::vector<Candidate> held;  // VTGs sent ahead of their epoch's GGA/RMC
    bool tail_seen = true;        // an end-of-epoch sentence (or the stream's start)
                                  // since the last GGA/RMC
    bool vtg_seen = false;        // the receiver sends VTG: wait for it
    bool closed_has_time = false;
    double closed_time = 0.0;
    std::vector<std::string> closed_names;
    std::vector<GpsEpoch> ready;
    long closed = 0;  // epochs complete, with a GGA or without

    bool heard = false;
    std::uint32_t last_byte = 0;
    std::size_t bytes_read = 0;
    std::size_t bytes_taken = 0;  // by byte(), one at a time
    long rejected = 0;            // damaged sentences of the types read
    long framed = 0;              // sentences whose checksum held

    Seen seen;
    std::vector<std::string> said;
    std::string notice;

    // The replay of gps_log.txt: the head of a line not yet fed, and
    // whether the rest of a line is being fed.
    std::string replay_head;
    bool replay_in_line = false;

    void byte(char c);
    void sentence_cut();
    void line_done();
    void damaged(const std::string& name, const char* why);
    void timed(Candidate c, bool gga);
    void vtg(Candidate c);
    void complete_if_whole();
    void close();
    void diagnose();
    void say(const char* kind, const std::string& text);
};

void GpsSession::State::byte(char c) {
    ++seen.bytes;
    ++bytes_taken;
    if (c == '$') {
        sentence_cut();
        line = "$";
        in_sentence = true;
    } else if (c == '\r' || c == '\n') {
        if (in_sentence) line_done();
        in_sentence = false;
        line.clear();
    } else if (in_sentence) {
        if (line.size() < kLongestSentence) {
            line += c;
        } else {
            sentence_cut();
            in_sentence = false;
            line.clear();
        }
    }
}

void GpsSession::State::damaged(const std::string& name, const char* why) {
    if (name.empty()) return;
    ++rejected;
    std::printf("%s %s\n", name.c_str(), why);
    if (name.compare(name.size() - 3, 3, "GGA") == 0) ++seen.gga_damaged;
}

// A sentence that another '$' or its length cut before its line end.
void GpsSession::State::sentence_cut() {
    if (in_sentence && line.size() > 1) damaged(read_name(line), "string incomplete");
    diagnose();
}

void GpsSession::State::line_done() {
    Sentence& s = sentence;
    switch (gps::split_sentence(line, s)) {
        case SentenceStatus::bad_checksum: damaged(read_name(line), "checksum error"); return;
        case SentenceStatus::malformed: damaged(read_name(line), "string incomplete"); return;
        case SentenceStatus::ok: break;
    }
    ++framed;
    ++seen.sentences;
    seen.type(s.type.empty() ? s.name : s.type);

    Candidate c;
    FieldCheck check = FieldCheck::ok;
    if (s.type == "GGA") {
        check = gps::check_gga(s, c.gga);
    } else if (s.type == "VTG") {
        check = gps::check_vtg(s, c.course);
    } else if (s.type == "RMC") {
        check = gps::check_rmc(s, c.course);
    } else {
        if (ends_epoch(s.type)) tail_seen = true;
        diagnose();
        return;
    }
    if (check != FieldCheck::ok) {
        damaged(s.name, check == FieldCheck::cut ? "string incomplete" : "field out of range");
        diagnose();
        return;
    }
    if (s.type == "GGA") {
        seen.gga = true;
        if (std::find(seen.qualities.begin(), seen.qualities.end(), c.gga.quality) ==
            seen.qualities.end()) {
            seen.qualities.push_back(c.gga.quality);
        }
        if (gps_quality_is_position(c.gga.quality) && few_satellites(c.gga)) {
            seen.few_satellites = true;
        }
    }
    c.sentence = std::move(s);
    const std::string type = c.sentence.type;
    if (type == "VTG") {
        vtg(std::move(c));
    } else {
        timed(std::move(c), type == "GGA");
    }
    diagnose();
}

// A GGA or RMC: a change of its time, or a second one of the same name,
// ends the epoch being gathered.
void GpsSession::State::timed(Candidate c, bool gga) {
    const bool has_time = gga ? c.gga.has_time : c.course.has_time;
    const double time = gga ? c.gga.time : c.course.time;
    const std::string& name = c.sentence.name;
    if (open.open) {
        const bool changed = has_time && open.has_time && time != open.time;
        if (changed || open.holds(name)) close();
    }
    if (!open.open) {
        // The rest of an epoch already complete.
        const bool same_time = !closed_names.empty() && has_time == closed_has_time &&
                               (!has_time || time == closed_time);
        if (same_time &&
            std::find(closed_names.begin(), closed_names.end(), name) == closed_names.end()) {
            return;
        }
        open = Gathering{};
        open.open = true;
        open.first_byte = bytes_taken - line.size() - 1;  // the line and its end
    }
    if (!open.has_time && has_time) {
        open.has_time = true;
        open.time = time;
    }
    for (Candidate& h : held) {
        if (!open.holds(h.sentence.name)) open.vtgs.push_back(std::move(h));
    }
    held.clear();
    (gga ? open.ggas : open.rmcs).push_back(std::move(c));
    tail_seen = false;
    complete_if_whole();
}

// A VTG belongs to the epoch being gathered, unless the end of that epoch
// has been seen: then it is the next epoch's.
void GpsSession::State::vtg(Candidate c) {
    vtg_seen = true;
    if (!tail_seen) {
        if (open.open && !open.holds(c.sentence.name)) {
            open.vtgs.push_back(std::move(c));
            complete_if_whole();
        }
        return;  // with no epoch open, the rest of one already complete
    }
    if (held.size() < 4) held.push_back(std::move(c));
}

// An epoch with its GGA and its VTG (or its RMC, from a receiver that sends
// no VTG) has all the link reads: it need not wait for the next.
void GpsSession::State::complete_if_whole() {
    if (open.ggas.empty()) return;
    if (!open.vtgs.empty() || (!open.rmcs.empty() && !vtg_seen)) close();
}

void GpsSession::State::close() {
    if (!open.open) return;
    closed_has_time = open.has_time;
    closed_time = open.time;
    closed_names.clear();
    for (const auto* list : {&open.ggas, &open.vtgs, &open.rmcs}) {
        for (const Candidate& c : *list) closed_names.push_back(c.sentence.name);
    }
    ++seen.epochs;
    ++closed;
    if (!open.ggas.empty()) {
        const Candidate* gga = &open.ggas.front();
        for (const Candidate& c : open.ggas) {
            if (gga_score(c) > gga_score(*gga)) gga = &c;
        }
        // A usable VTG, else a usable RMC; else the epoch's VTG or RMC all the
        // same, so that the log keeps what the receiver sent.
        const std::string& talker = gga->sentence.talker;
        const Candidate* course = pick_course(open.vtgs, talker, true);
        if (!course) course = pick_course(open.rmcs, talker, true);
        if (!course) course = pick_course(open.vtgs, talker, false);
        if (!course) course = pick_course(open.rmcs, talker, false);
        GpsEpoch epoch;
        epoch.line_bytes = bytes_taken + 1 - open.first_byte;  // with the line feed to come
        epoch.gga = gga->sentence.text;
        epoch.hdop = gga->gga.hdop;
        epoch.geoid_separation = gga->gga.geoid_separation;
        if (gga->gga.has_time) epoch.utc_seconds = seconds_of_day(gga->gga.time);
        if (course) epoch.course = course->sentence.text;
        epoch.usable =
            gps::apply_epoch(gga->sentence, gga->gga, course ? &course->sentence : nullptr,
                             course ? &course->course : nullptr);
        epoch.fix = gps_fix;
        epoch.position = gps_position;
        ready.push_back(epoch);
        if (epoch.usable) {
            seen = Seen{};
            said.clear();
        }
    }
    open = Gathering{};
}

// Each kind of diagnosis once, until a usable epoch comes.
void GpsSession::State::say(const char* kind, const std::string& text) {
    if (std::find(said.begin(), said.end(), kind) != said.end()) return;
    said.push_back(kind);
    std::printf("\n%s\n", text.c_str());
    notice = text;
}

// Once a few epochs (or, without any, a few dozen sentences) have come
// without a usable fix: what the receiver sends instead.
void GpsSession::State::diagnose() {
    if (seen.sentences == 0) {
        if (seen.bytes >= 2000) {
            say("bytes",
                "GPS: no NMEA sentences in what the receiver sends (another baud rate? see "
                "--gps-baud)");
        }
        return;
    }
    if (seen.epochs < 3 && seen.sentences < 150) return;
    if (!seen.gga) {
        if (seen.gga_damaged > 0) {
            say("damaged",
                "GPS: every GGA damaged (checksum errors, cut sentences or values out of range)");
        } else {
            std::vector<std::string> types = seen.types;
            if (types.size() > 8) types.resize(8);
            say("types", "GPS: receiving " + joined(types) + ", no GGA");
        }
        return;
    }
    std::vector<std::string> qualities;
    bool position = false;
    for (int q : seen.qualities) {
        position = position || gps_quality_is_position(q);
        qualities.push_back(q < 0 ? "none" : std::to_string(q));
    }
    if (!position) {
        say("quality", "GPS: GGA with fix quality " + joined(qualities) + " only (no fix yet)");
    } else if (seen.few_satellites) {
        say("satellites", "GPS: GGA with fewer than 3 satellites only (no fix yet)");
    }
}

GpsSession::GpsSession() : state_(std::make_unique<State>()) {}
GpsSession::~GpsSession() = default;

void GpsSession::feed(const char* bytes, std::size_t count, std::uint32_t now_ms) {
    if (count > 0) {
        state_->heard = true;
        state_->last_byte = now_ms;
        state_->bytes_read += count;
    }
    for (std::size_t k = 0; k < count; ++k) state_->byte(bytes[k]);
}

void GpsSession::end_epoch() {
    state_->close();
}

void GpsSession::replay_log(const char* text, std::size_t count) {
    replay_log_part(text, count);
    replay_log_end();
}

void GpsSession::replay_log_part(const char* text, std::size_t count) {
    State& s = *state_;
    std::size_t at = 0;
    while (at < count) {
        if (!s.replay_in_line) {
            // The head of a line tells whether it begins an epoch; it may
            // come in two parts.
            while (at < count && s.replay_head.size() < kReplayHead && text[at] != '\n') {
                s.replay_head.push_back(text[at++]);
            }
            if (at == count && s.replay_head.size() < kReplayHead) return;
            replay_line_start();
        }
        const char* end = static_cast<const char*>(std::memchr(text + at, '\n', count - at));
        const std::size_t next = end ? static_cast<std::size_t>(end - text) + 1 : count;
        feed(text + at, next - at, 0);
        if (end) s.replay_in_line = false;
        at = next;
    }
}

void GpsSession::replay_log_end() {
    if (!state_->replay_in_line && !state_->replay_head.empty()) replay_line_start();
    state_->replay_in_line = false;
    state_->close();
}

// Each logged epoch begins with its GGA, whatever its time (a line with a
// GGA's name, then a field or the checksum).
void GpsSession::replay_line_start() {
    State& s = *state_;
    const std::string& head = s.replay_head;
    // "$GNGGA*48", a GGA of no fields, is one too.
    if (head.size() == kReplayHead && head[0] == '$' && head.compare(3, 3, "GGA") == 0 &&
        (head[6] == ',' || head[6] == '*')) {
        s.close();
        s.closed_names.clear();
    }
    feed(head.data(), head.size(), 0);
    s.replay_head.clear();
    s.replay_in_line = true;
}

std::vector<GpsEpoch> GpsSession::take_epochs() {
    std::vector<GpsEpoch> out;
    out.swap(state_->ready);
    return out;
}

bool GpsSession::receiver_alive(std::uint32_t now_ms) const {
    return state_->heard && now_ms - state_->last_byte <= kGpsSilentMs;
}

std::size_t GpsSession::bytes_read() const {
    return state_->bytes_read;
}

long GpsSession::sentences_rejected() const {
    return state_->rejected;
}

long GpsSession::sentences_framed() const {
    return state_->framed;
}

std::string GpsSession::take_notice() {
    std::string out;
    out.swap(state_->notice);
    return out;
}

std::vector<GpsEpoch> GpsSession::poll(std::uint32_t wait_ms) {
    const std::uint32_t start = platform::tick_count();
    const long closed_before = state_->closed;
    line_failed_ = false;
    for (;;) {
        std::uint32_t waiting = 0;
        if (!platform::input_waiting(gps_port, &waiting)) {
            line_failed_ = true;
            break;
        }
        const std::uint32_t now = platform::tick_count();
        if (waiting > 0) {
            char chunk[1024];
            const std::uint32_t want = std::min<std::uint32_t>(waiting, sizeof chunk - 1);
            std::uint32_t got = 0;
            if (!platform::read_device(gps_port, chunk, want, &got)) {
                line_failed_ = true;
                break;
            }
            got = std::min(got, want);
            char shown[sizeof chunk];
            std::memcpy(shown, chunk, got);
            gps::zero_bytes_as_dots(shown, got);
            shown[got] = '\0';
            gps::print_received("\n%s\n", shown, got);
            feed(chunk, got, now);
            // All that waits is taken before returning, so that the last
            // epoch applied is the newest.
            if (!platform::stop_requested() && platform::tick_count() - start < wait_ms) continue;
        } else if (!state_->open.ggas.empty() && now - state_->last_byte >= kGpsEpochGapMs) {
            end_epoch();
        }
        // An epoch without a GGA ends the wait too: the next is an epoch away.
        if (state_->closed != closed_before || platform::stop_requested()) break;
        const std::uint32_t spent = platform::tick_count() - start;
        if (spent >= wait_ms || !receiver_alive(now)) break;
        if (waiting == 0) platform::sleep_ms(std::min<std::uint32_t>(10, wait_ms - spent));
    }
    if (line_failed_) std::printf("Gps Serial Read Error\n");
    return take_epochs();
}
