// Our side of bench/nmea-compare: the GGA, VTG and RMC sentences of whole
// capture files, held in memory, through the link's pure sentence parse
// (split, checksum, every field checked and converted to a number), and the
// same texts through the receiver's session. bench/nmea_compare.go is the
// other library's side; both find the sentences with the same scan.
//
//   nmea_compare verdicts FILE...             one line per sentence
//   nmea_compare parse PASSES REPS FILE...    timing of the sentence parse
//   nmea_compare session PASSES REPS FILE...  timing of the session feed

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "quiet_scratch.h"

namespace {

struct Capture {
    std::string name;
    std::string text;
};

std::vector<Capture> read_captures(int count, char** paths) {
    std::vector<Capture> out;
    for (int k = 0; k < count; ++k) {
        std::ifstream in(paths[k], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "nmea_compare: cannot read %s\n", paths[k]);
            std::exit(2);
        }
        const char* slash = std::strrchr(paths[k], '/');
        out.push_back(
            {slash ? slash + 1 : paths[k], std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return out;
}

bool wanted_type(const char* s, std::size_t n) {
    if (n < 6 || (n > 6 && s[6] != ',' && s[6] != '*')) return false;
    return std::memcmp(s + 3, "GGA", 3) == 0 || std::memcmp(s + 3, "VTG", 3) == 0 ||
           std::memcmp(s + 3, "RMC", 3) == 0;
}

// Calls take(begin, end) for every "$xxGGA", "$xxVTG" or "$xxRMC" sentence
// of `text`: from its '$' to its CR or LF. One that another '$', the text's
// end or its length cuts first is passed over, as the session passes it.
template <typename Take>
void scan(const std::string& text, Take&& take) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (const void* found = std::memchr(at, '$', static_cast<std::size_t>(end - at))) {
        const char* begin = static_cast<const char*>(found);
        const char* p = begin + 1;
        while (p < end && *p != '\r' && *p != '\n' && *p != '$') ++p;
        const std::size_t n = static_cast<std::size_t>(p - begin);
        if (p < end && *p != '$' && n <= gps::kLongestSentence && wanted_type(begin, n)) {
            take(begin, p);
        }
        at = p;
    }
}

// Our parse of one sentence, and why it is refused.
const char* parse(std::string& line, gps::Sentence& s) {
    switch (gps::split_sentence(line, s)) {
        case gps::SentenceStatus::bad_checksum: return "checksum error";
        case gps::SentenceStatus::malformed: return "malformed (byte or tail)";
        case gps::SentenceStatus::ok: break;
    }
    gps::FieldCheck check = gps::FieldCheck::ok;
    if (s.type == "GGA") {
        gps::GgaValues values;
        check = gps::check_gga(s, values);
    } else if (s.type == "VTG" || s.type == "RMC") {
        gps::CourseValues values;
        check = s.type == "VTG" ? gps::check_vtg(s, values) : gps::check_rmc(s, values);
    } else {
        return "not a talker's sentence name";
    }
    switch (check) {
        case gps::FieldCheck::ok: return nullptr;
        case gps::FieldCheck::cut: return "cut (field missing or malformed)";
        case gps::FieldCheck::out_of_range: return "field out of range";
    }
    return nullptr;
}

int verdicts(const std::vector<Capture>& captures) {
    std::string line;
    gps::Sentence s;
    for (const Capture& c : captures) {
        scan(c.text, [&](const char* begin, const char* end) {
            line.assign(begin, end);
            const char* why = parse(line, s);
            const auto offset = begin - c.text.data();
            const auto number = 1 + std::count(c.text.data(), begin, '\n');
            std::string shown = line;
            for (char& ch : shown) {
                if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e)
                    ch = '.';
            }
            std::printf("%s\t%ld\t%ld\t%s\t%s\n", c.name.c_str(), static_cast<long>(offset),
                        static_cast<long>(number), why ? why : "ok", shown.c_str());
        });
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// REPS repetitions of PASSES passes over every capture; `pass` returns the
// count of items it went through. Prints the median, least and most ns per
// item of a repetition.
template <typename Pass>
void timed(const char* what, int passes, int reps, Pass&& pass) {
    std::vector<double> per_item;
    long items = 0;
    for (int r = 0; r < reps; ++r) {
        items = 0;
        const auto start = Clock::now();
        for (int k = 0; k < passes; ++k) items += pass();
        const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
        per_item.push_back(spent.count() / static_cast<double>(items));
    }
    std::printf("%s items %ld ns_median %.1f ns_min %.1f ns_max %.1f\n", what, items / passes,
                median(per_item), *std::min_element(per_item.begin(), per_item.end()),
                *std::max_element(per_item.begin(), per_item.end()));
}

int parse_speed(const std::vector<Capture>& captures, int passes, int reps) {
    timed("scan", passes, reps, [&] {
        long n = 0;
        for (const Capture& c : captures) {
            scan(c.text, [&](const char* begin, const char*) { n += *begin == '$'; });
        }
        return n;
    });
    std::string line;
    gps::Sentence s;
    long valid = 0;
    timed("parse", passes, reps, [&] {
        long n = 0;
        valid = 0;
        for (const Capture& c : captures) {
            scan(c.text, [&](const char* begin, const char* end) {
                line.assign(begin, end);
                ++n;
                if (!parse(line, s)) ++valid;
            });
        }
        return n;
    });
    std::printf("valid %ld\n", valid);
    return 0;
}

int session_speed(const std::vector<Capture>& captures, int passes, int reps) {
    long sentences = 0;
    for (const Capture& c : captures) {
        scan(c.text, [&](const char*, const char*) { ++sentences; });
    }
    std::vector<double> per_epoch;
    long epochs = 0, usable = 0;
    {
        QuietScratch scratch;
        for (int r = 0; r < reps; ++r) {
            QuietScratch::clear_logs();
            epochs = usable = 0;
            const auto start = Clock::now();
            for (int k = 0; k < passes; ++k) {
                for (const Capture& c : captures) {
                    GpsSession session;
                    session.feed(c.text.data(), c.text.size(), 0);
                    session.end_epoch();
                    for (const GpsEpoch& e : session.take_epochs()) {
                        ++epochs;
                        usable += e.usable;
                    }
                }
            }
            const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
            per_epoch.push_back(spent.count() / static_cast<double>(epochs));
        }
    }
    const double m = median(per_epoch);
    std::printf(
        "session items %ld ns_median %.1f ns_min %.1f ns_max %.1f usable %ld sentences %ld "
        "ns_per_sentence %.1f\n",
        epochs / passes, m, *std::min_element(per_epoch.begin(), per_epoch.end()),
        *std::max_element(per_epoch.begin(), per_epoch.end()), usable / passes, sentences,
        m * static_cast<double>(epochs / passes) / static_cast<double>(sentences));
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: nmea_compare verdicts FILE...\n"
                 "       nmea_compare parse|session PASSES REPS FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    if (mode == "verdicts") return verdicts(read_captures(argc - 2, argv + 2));
    if (argc < 5 || (mode != "parse" && mode != "session")) return usage();
    char* end2 = nullptr;
    char* end3 = nullptr;
    const long passes = std::strtol(argv[2], &end2, 10);
    const long reps = std::strtol(argv[3], &end3, 10);
    if (*end2 || *end3 || passes < 1 || reps < 1 || passes > 100000 || reps > 1000) return usage();
    const std::vector<Capture> captures = read_captures(argc - 4, argv + 4);
    const int p = static_cast<int>(passes), r = static_cast<int>(reps);
    return mode == "parse" ? parse_speed(captures, p, r) : session_speed(captures, p, r);
}
