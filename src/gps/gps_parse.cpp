// One chunk of received text -> one GGA/VTG pair -> the GpsFix record, the
// console report and the two GPS logs.
#include <cstdio>
#include <cstring>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"

namespace {

enum class Kind { gga, vtg };

struct Extraction {
    enum Status { ok, incomplete, bad_checksum } status;
    int last;  // index of the sentence's last character, its line end included
};

// Where copying stops. A GGA stops at its '*', or one character before a CR,
// or two before an LF; a VTG at its '*', CR or LF. Past the text never stops.
bool is_stop(const char* text, int len, int p, Kind kind) {
    if (kind == Kind::gga) {
        return text[p] == '*' || (p + 1 < len && text[p + 1] == '\r') ||
               (p + 2 < len && text[p + 2] == '\n');
    }
    return text[p] == '*' || text[p] == '\r' || text[p] == '\n';
}

// Copies the sentence that starts with the '$' at `start` into `out`: its
// characters up to the stop, the three characters from the stop on (the '*'
// and checksum digits of a well-formed sentence), then CR LF. A sentence
// with a "*hh" tail is copied only when hh is the sum of its text. A
// sentence that does not stop within `out`, or whose checksum is cut off by
// the end of the text, is incomplete.
Extraction extract_sentence(const char* text, int len, int start, Kind kind,
                            char (&out)[kSentenceSize]) {
    const int most = kSentenceSize - 6;  // tail, CR, LF and terminator take the rest
    int p = start;
    while (p < len && !is_stop(text, len, p, kind)) {
        if (p - start == most) return {Extraction::incomplete, 0};
        ++p;
    }
    if (p >= len) return {Extraction::incomplete, 0};

    int last = p;
    if (text[p] == '*') {
        if (p + 2 >= len) return {Extraction::incomplete, 0};
        const int high = gps::hex_value(text[p + 1]);
        const int low = gps::hex_value(text[p + 2]);
        const unsigned sum = gps::nmea_sum(text + start + 1, text + p);
        if (high < 0 || low < 0 || static_cast<unsigned>(high * 16 + low) != sum) {
            return {Extraction::bad_checksum, 0};
        }
        last = p + 2;
    }
    if (last + 1 < len && text[last + 1] == '\r') ++last;
    if (last + 1 < len && text[last + 1] == '\n') ++last;

    int n = p - start;
    std::memcpy(out, text + start, n);
    for (int k = p; k < p + 3; ++k) {
        if (k >= len) {  // the text ends within the tail, and so does the sentence
            out[n] = '\0';
            return {Extraction::ok, last};
        }
        out[n++] = text[k];
    }
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = '\0';
    return {Extraction::ok, last};
}

// Both logs are opened on entry and closed on every way out, gps_data.txt
// first. One that cannot be opened is skipped without a message; one that
// cannot be written is reported when it is closed.
struct GpsLogs {
    std::FILE* data = platform::open_log_file("gps_data.txt", "a", platform::LogOpen::quiet);
    std::FILE* log = platform::open_log_file("gps_log.txt", "a", platform::LogOpen::quiet);
    ~GpsLogs() {
        platform::close_log_file(data);
        platform::close_log_file(log);
    }
};

bool starts_with(const char* text, const char* name) {
    return std::strncmp(text, name, std::strlen(name)) == 0;
}

// Takes the received text into gps_buffer, cut at its capacity.
int take_text(const char* text) {
    int len = 0;
    while (len < kGpsBufferSize - 1 && text[len] != '\0') {
        gps_buffer[len] = text[len];
        ++len;
    }
    gps_buffer[len] = '\0';
    return len;
}

// The scan for a GGA and a VTG after it. A later GGA replaces an earlier
// one; a VTG before any GGA, and a sentence whose checksum is wrong, is
// passed over. False when there is no pair or a sentence is incomplete.
bool find_pair(int len) {
    bool gga_found = false;
    for (int i = 0; i < len; ++i) {
        // Only a '$' begins a sentence: the scan goes from one to the next.
        const void* dollar = std::memchr(gps_buffer + i, '$', static_cast<std::size_t>(len - i));
        if (!dollar) return false;
        i = static_cast<int>(static_cast<const char*>(dollar) - gps_buffer);
        const bool gga = starts_with(gps_buffer + i, "$GPGGA");
        const bool vtg = !gga && gga_found && starts_with(gps_buffer + i, "$GPVTG");
        if (!gga && !vtg) continue;

        const Extraction e = gga ? extract_sentence(gps_buffer, len, i, Kind::gga, gpgga_string)
                                 : extract_sentence(gps_buffer, len, i, Kind::vtg, gpvtg_string);
        if (e.status == Extraction::incomplete) {
            std::printf(gga ? "GPGGA string incomplete\n" : "GPVTG string incomplete\n");
            return false;
        }
        if (e.status == Extraction::bad_checksum) {
            std::printf(gga ? "GPGGA checksum error\n" : "GPVTG checksum error\n");
        } else if (gga) {
            gga_found = true;
        } else {
            gpvtg_end = e.last;
            return true;
        }
        i += 5;
    }
    return false;
}

// Everything after the VTG sentence moves to the start of gps_buffer.
void keep_remainder(int len) {
    const int from = gpvtg_end + 1;
    const int size = from < len ? len - from : 0;
    std::memmove(gps_buffer, gps_buffer + from, size);
    gps_buffer[size] = '\0';
}

// The pair in gps_buffer, logged and parsed into gps_fix; the result of
// parse_gps_sentences.
int parse_pair(int len, const GpsLogs& logs) {
    if (!find_pair(len)) return 0;

    std::printf("\nExtracted\n");
    gps::print_received("%s", gpgga_string, sizeof gpgga_string);
    gps::print_received("%s", gpvtg_string, sizeof gpvtg_string);
    if (logs.log) std::fprintf(logs.log, "%s%s", gpgga_string, gpvtg_string);

    gps::parse_gga_fields(gpgga_string, gps_fix);
    gps::parse_vtg_fields(gpvtg_string, gps_fix);
    keep_remainder(len);

    if (gps_fix.positionFix == 0 || gps_fix.satelliteNo < 3) {
        gps_buffer[0] = '\0';
        return -1;
    }
    if (logs.data) gps::write_data_line(logs.data, gps_fix);
    return 1;
}

}  // namespace

int parse_gps_sentences(const char* text) {
    std::printf("\nProcessing GPS string");
    const int len = take_text(text);
    int result;
    {
        const GpsLogs logs;
        result = parse_pair(len, logs);
    }
    if (result == 1) std::printf("\nGPS String processed");
    return result;
}
