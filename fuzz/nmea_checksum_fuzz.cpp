// The NMEA checksum on any text, in both modes and in any other: a text
// whose tail was written verifies, and a verified text ends in exactly its
// own tail. Each text lies in a buffer of the size the caller must give, so
// any access past it is caught.
//
// Layout: the mode byte, then the sentence (a zero byte ends it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "gps/gps.h"

namespace {

// The sentence in a buffer of its length and terminator, or of room for the
// five tail bytes after its first '*' (past the first character), whichever
// is longer.
std::unique_ptr<char[]> place(const std::string& text, std::size_t* size) {
    const std::size_t len = std::strlen(text.c_str());
    const std::size_t star = len > 1 ? text.find('*', 1) : std::string::npos;
    *size = len + 1;
    if (star != std::string::npos && star < len && star + 6 > *size) *size = star + 6;
    auto buffer = std::make_unique<char[]>(*size);
    std::memcpy(buffer.get(), text.c_str(), len + 1);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    const char mode = static_cast<char>(in.byte());
    const std::string text = in.rest();

    std::size_t room = 0;
    auto sentence = place(text, &room);
    const int other = nmea_checksum(sentence.get(), mode);
    if (other != 0 && other != 1) std::abort();
    if (other == 1 && mode != 'r' && mode != 'w') std::abort();

    sentence = place(text, &room);
    if (nmea_checksum(sentence.get(), 'r') == 1) {
        const std::size_t len = std::strlen(sentence.get());
        if (len < 6 || std::strcmp(sentence.get() + len - 5 + 3, "\r\n") != 0) std::abort();
        if (sentence[len - 5] != '*') std::abort();
    }

    sentence = place(text, &room);
    const bool has_star = std::strchr(sentence.get() + (sentence[0] ? 1 : 0), '*') != nullptr;
    const int written = nmea_checksum(sentence.get(), 'w');
    if (written != (has_star ? 1 : 0)) std::abort();
    if (written == 1 && nmea_checksum(sentence.get(), 'r') != 1) std::abort();
    return 0;
}
