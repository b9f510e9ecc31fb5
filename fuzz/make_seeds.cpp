// Writes the fuzz targets' seed corpora: fuzz-seeds DIR makes DIR/<target>/
// with inputs in each target's own layout, built from the real receiver
// captures (GPSINS_DATA_DIR/nmea) and from packets and messages formed as the
// instruments send them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Corpus {
public:
    Corpus(const fs::path& root, const char* target) : dir_(root / target) {
        fs::create_directories(dir_);
    }
    void add(const std::string& bytes) {
        std::ofstream out(dir_ / ("seed-" + std::to_string(count_++)), std::ios::binary);
        out << bytes;
    }

private:
    fs::path dir_;
    int count_ = 0;
};

// A literal with its zero bytes: B("\x01\x00") is two bytes.
template <std::size_t N>
std::string B(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The receiver captures, each split into its lines (CR LF kept).
std::vector<std::string> capture_lines(std::vector<std::string>* captures) {
    std::vector<std::string> lines;
    const fs::path dir = fs::path(GPSINS_DATA_DIR) / "nmea";
    if (!fs::is_directory(dir)) return lines;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".nmea") continue;
        const std::string text = read_file(entry.path());
        captures->push_back(text);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    return lines;
}

// A 24-byte packet with the given nine words and a valid checksum.
std::string ins_packet(const std::int16_t (&words)[9]) {
    unsigned char p[24] = {0xA5, 0x5A};
    for (int n = 0; n < 9; ++n) {
        p[2 + 2 * n] = static_cast<unsigned char>(static_cast<std::uint16_t>(words[n]) >> 8);
        p[3 + 2 * n] = static_cast<unsigned char>(words[n] & 0xFF);
    }
    p[20] = 0x12;
    p[21] = 0x34;
    unsigned sum = 0;
    for (int i = 2; i < 22; ++i) sum += p[i];
    p[22] = static_cast<unsigned char>(sum >> 8);
    p[23] = static_cast<unsigned char>(sum & 0xFF);
    return std::string(reinterpret_cast<const char*>(p), sizeof p);
}

// One reply of the simulated unit in the ins_poll layout: its length, then it.
std::string reply(const std::string& bytes) {
    return static_cast<char>(bytes.size()) + bytes;
}

void ins_seeds(const fs::path& root) {
    Corpus c(root, "ins_poll");
    // Layout: mode, flags (bit 0: configure first; bit 1 and up: failing
    // reads), then one reply per command written.
    const std::string config = reply("H") + reply("VERSION 1.0 SIMULATED..") + reply("SN0001") +
                               reply("A") + reply("Z") + reply("");
    const std::string packets[] = {ins_packet({0, 0, 0, 0, 0, 16384, -1, 7, 9}),
                                   ins_packet({-32768, 32767, -32768, 100, -100, 16384, 0, 0, 0}),
                                   ins_packet({1200, -300, 45, 30, -20, 16300, 1, 2, 3})};
    std::string polled;  // 'P' has no reply of its own, 'G' the packet
    std::string continuous;
    for (const std::string& p : packets) {
        polled += reply("") + reply(p);
        continuous += reply(p);
    }
    std::string corrupted = packets[1];
    corrupted[7] ^= 0x40;
    const std::string faulty = reply("") + reply(corrupted) + reply("") +
                               reply(packets[0].substr(0, 17)) + reply("") +
                               reply(packets[2] + "\x01\x02") + polled;
    for (const char mode : {'P', 'e'}) {
        c.add(std::string(1, mode) + "\x01" + config + polled);
        c.add(std::string(1, mode) + "\x00" + faulty);
    }
    c.add("C" + B("\x00") + continuous);
    std::string late;  // answers only the twelfth ping
    for (int ping = 0; ping < 11; ++ping) late += reply("h");
    c.add("P" + B("\x01") + late + config + polled);
    c.add("x" + B("\x01") + config + continuous);
    c.add("P" + B("\x06") + polled);
}

void gps_seeds(const fs::path& root, const std::vector<std::string>& captures,
               const std::vector<std::string>& lines) {
    Corpus parse(root, "gps_parse");
    Corpus session(root, "gps_session");
    Corpus checksum(root, "nmea_checksum");
    // Layout of gps_parse: the first byte chooses the read size, the rest is
    // the receiver's stream.
    parse.add(
        "\xF9$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*59\r\n"
        "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25\r\n$GPGSA,A,3");
    for (const std::string& text : captures) {
        for (std::size_t at = 0; at + 1 < text.size(); at += 1500) {
            parse.add("\xF9" + text.substr(at, 1500));
            session.add("\x3C" + text.substr(at, 1500));
        }
    }
    checksum.add("w$PMTK000*");
    checksum.add("r$PMTK000*32\r\n");
    for (std::size_t n = 0; n < lines.size(); n += 37) {
        checksum.add((n % 2 ? "r" : "w") + lines[n]);
    }
}

void accl_seeds(const fs::path& root) {
    Corpus c(root, "accl_scan");
    // Layout: the 29-byte message, then the reading's kind, the clock and the
    // module's stream.
    const std::string message = "x= 0.012 y=-0.981 z= 0.100\r\n";
    const std::string stream = message + "X=-1.250 Y= 0.000 Z= 1.000\r\n" + message;
    for (const char type : {'\x01', '\x02', '\x03'}) c.add(message + type + B("\x10\x00") + stream);
    c.add(B("junk x=+0.500 y=- z= 9.99999\r\n\x03\x00\x00") + stream.substr(3));
    c.add(std::string(22, ' ') + "x= 1.234" + B("\x03\x00\x00"));
}

void dialogue_seeds(const fs::path& root) {
    Corpus c(root, "filter_dialogue");
    // Layout: fix quality, UTC hour, minute, second, then the keyboard.
    for (const char* keys : {"n", "ynn", "YNY10\n20\n30\n", "yy48.1\n11.5\n545\n", "xq?yYnNy",
                             "yny1e308\nnan\n-inf\n", "ynyabc\n\n2\n3\n"}) {
        c.add(B("\x00\x10\x1e\x0f") + keys);
    }
    c.add(B("\x01\x11\x00\x00"));
}

void matrix_seeds(const fs::path& root) {
    Corpus c(root, "matrix");
    // Layout: four matrices (rows, cols, entry count, entries), then
    // operations (operation, operands, operand numbers).
    auto matrix = [](int rows, int cols, std::initializer_list<double> values) {
        std::string m{static_cast<char>(rows), static_cast<char>(cols),
                      static_cast<char>(values.size())};
        for (double v : values) m.append(reinterpret_cast<const char*>(&v), sizeof v);
        return m;
    };
    const std::string bank = matrix(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0, 7, 8, 10}) +
                             matrix(6, 6, {2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2}) +
                             matrix(2, 3, {0, 1, 0, 0, 0, 0, 1, 0}) + matrix(6, 1, {1, 2, 3});
    std::string ops;
    for (int op = 0; op < 11; ++op)
        ops += std::string{static_cast<char>(op), static_cast<char>(op * 7)};
    c.add(bank + ops);
    c.add(bank + B("\x09\x00\x09\x11\x08\x05\x00\x2a"));
    c.add(matrix(7, -1, {}) + matrix(0, 0, {}) + matrix(1, 1, {4}) + matrix(2, 2, {0, 0, 0, 0}));
}

// The logs a navigator run leaves, for the replay's readers.
const char* const kCycleLines =
    "init 2024 5 1 4 7 30 250 1 1.29001200046539307 N 103.850036621093750 E 15.2 0 0 0\n"
    "gps 10472\n"
    "cycle 1 2024 5 1 4 7 31 250\n"
    "init 2024 5 1 4 7 30 250 0 nan \\x00 -inf \\x20 1e-310 -0 1.7976931348623157e+308 0\n"
    "cycle -9223372036854775808 65535 65535 65535 65535 65535 65535 65535\r\n"
    "gps 0\n";

void replay_seeds(const fs::path& root, const std::vector<std::string>& captures) {
    Corpus cycles(root, "cycle_log");
    const std::string start = B("\x00\x00\x00\x01") + std::string(48, '\x3f') + "N" + B("\x00") +
                              B("\x07\xe8\x00\x05\x00\x01\x00\x04\x00\x07\x00\x1e\x00\xfa") +
                              std::string(8, '\xff');
    cycles.add(start + kCycleLines);
    cycles.add(std::string(start.size(), '\0') + kCycleLines);

    Corpus ins(root, "replay_ins_log");
    ins.add(
        "55aa 0000 0033 0102 0304 0506 0708 090a 0b0c 0d0e 0f10 01a5 \n"
        "4 7 30 250\n23 59 60 999\r\n55AA 0000 0033 0102\n0 0 0 0");
    ins.add("0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 \n" +
            std::string(1100, '7') + "\n4 7 3" + B("\x00") + "0 250\n");

    // gps_log.txt holds the sentences parsed, a pair after another.
    Corpus gps(root, "replay_gps_log");
    for (const std::string& text : captures) {
        gps.add(B("\x04\x10\x41\x00\x80") + text.substr(0, 4000));
    }

    // A whole run's logs, each damage in turn: none, a byte changed, a log
    // cut (the damage's four bytes, the two lengths, then gps_log.txt).
    std::string hex, times;
    for (int n = 0; n < 12; ++n) {
        hex += "55aa 0000 0033 0102 0304 0506 0708 090a 0b0c 0d0e 0f10 01a5 \n";
        times += "4 7 " + std::to_string(30 + n / 2) + " " + std::to_string(n % 2 * 500) + "\n";
    }
    const auto length = [](const std::string& text) {
        return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
    };
    Corpus record(root, "replay_record");
    const std::string sentences = captures.empty() ? "" : captures.front().substr(0, 1500);
    for (const std::string& damage :
         {B("\x00\x00\x00\x00"), B("\x01\x00\x01\x10"), B("\x02\x02\x00\x50")}) {
        record.add(damage + length(hex) + hex + length(times) + times + sentences);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
        return 2;
    }
    const fs::path root(argv[1]);
    std::vector<std::string> captures;
    const std::vector<std::string> lines = capture_lines(&captures);
    if (captures.empty()) std::fprintf(stderr, "fuzz-seeds: no receiver captures found\n");
    ins_seeds(root);
    gps_seeds(root, captures, lines);
    accl_seeds(root);
    dialogue_seeds(root);
    matrix_seeds(root);
    replay_seeds(root, captures);
    return 0;
}
