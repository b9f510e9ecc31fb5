// The GGA/VTG extraction on any bytes: the whole input as one text, then the
// input as a sequence of serial reads, then the read loop on a receiver that
// sends the input. Zero bytes end a text as they would a read.
//
// Layout: the first byte chooses the read size (1 to 500 bytes); the whole
// input, that byte included, is the receiver's stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "gps/gps.h"
#include "serial/serial.h"
#include "support/scripted_backend.h"

namespace {

constexpr std::size_t kReadSize = 500;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A stored sentence is terminated within its buffer, and a "*hh" tail in it
// is the sum of its text: a corrupted sentence is never used.
void check_sentence(const char (&sentence)[kSentenceSize]) {
    const std::size_t len = strnlen(sentence, sizeof sentence);
    if (len == sizeof sentence) std::abort();
    const char* star = static_cast<const char*>(std::memchr(sentence, '*', len));
    if (star == nullptr || star + 2 >= sentence + len) return;
    const int high = hex_value(star[1]);
    const int low = hex_value(star[2]);
    if (high < 0 || low < 0) return;
    unsigned sum = 0;
    for (const char* c = sentence + 1; c < star; ++c) sum ^= static_cast<unsigned char>(*c);
    if (static_cast<unsigned>(high * 16 + low) != sum) std::abort();
}

void check_text(const char* text, std::size_t size) {
    if (strnlen(text, size) == size) std::abort();
}

// One parse of `bytes` handed in as a terminated text in a buffer of exactly
// its size, so that reading past the terminator is caught.
void parse(const std::string& bytes) {
    auto text = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(text.get(), bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    const int result = parse_gps_sentences(text.get());

    if (result != 1 && result != 0 && result != -1) std::abort();
    check_text(gps_buffer, sizeof gps_buffer);
    if (result == 0) return;
    check_sentence(gpgga_string);
    check_sentence(gpvtg_string);
    if (result == 1 && (gps_fix.positionFix == 0 || gps_fix.satelliteNo < 3)) std::abort();
    if (result == -1 && gps_buffer[0] != '\0') std::abort();
    for (const char* field : {gps_fix.latDirection, gps_fix.lonDirection, gps_fix.arcDegRef,
                              gps_fix.groundSpeedUnit, gps_fix.altitudeUnit}) {
        check_text(field, 4);
    }
}

void reset_link() {
    std::memset(&gps_fix, 0, sizeof gps_fix);
    std::memset(gps_buffer, 0, sizeof gps_buffer);
    std::memset(gpgga_string, 0, sizeof gpgga_string);
    std::memset(gpvtg_string, 0, sizeof gpvtg_string);
    gpvtg_end = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    if (size == 0) return 0;
    const std::string stream(reinterpret_cast<const char*>(data), size);
    const std::size_t read_size = 1 + (data[0] * 2u) % kReadSize;

    reset_link();
    parse(stream);

    reset_link();
    for (std::size_t at = 0; at < size; at += read_size) parse(stream.substr(at, read_size));

    reset_link();
    testing_support::ScriptedBackend receiver;
    receiver.input = stream;
    for (std::size_t at = 0; at < size; at += read_size) receiver.read_limits.push_back(read_size);
    gps_port = testing_support::ScriptedBackend::kHandle;
    read_gps();
    check_text(gps_buffer, sizeof gps_buffer);

    return 0;
}
