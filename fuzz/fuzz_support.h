// Common ground of the fuzz targets: a quiet console, a working directory
// whose logs go nowhere, standard input fed from the fuzz bytes, and a small
// reader that splits one fuzz input into control values and device bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Call at the start of every input. The first call sends standard output to
// /dev/null and moves into a fresh directory in which every log file of the
// system is a link to /dev/null, so long runs neither print nor fill a disk
// (give the targets absolute corpus paths). Standard error stays as it is,
// for the sanitizers' reports.
void prepare();

// Makes standard input deliver exactly these bytes and then its end (a
// memory file, rewound; stdio's buffer is dropped).
void set_stdin(const std::uint8_t* data, std::size_t size);
inline void set_stdin_empty() {
    set_stdin(nullptr, 0);
}

// Takes values from the front of a fuzz input; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double number();  // eight raw bytes as a double: any value, NaN and infinities too
    // The next n bytes (fewer at the end), as a string.
    std::string bytes(std::size_t n);
    std::string rest() { return bytes(size_ - at_); }
    std::size_t left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz_support
