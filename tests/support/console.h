// Console capture and input for tests of code that prints with printf and
// reads with getchar, _getche and scanf.
#pragma once

#include <string>

namespace testing_support {

// Sends standard output to a temporary file for the object's lifetime.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything printed since the capture began (or since the last take()).
    std::string take();

private:
    int saved_fd_;
    std::string path_;
    long consumed_ = 0;
};

// Replaces standard input by the given bytes for the object's lifetime; after
// them standard input is at its end. remaining() tells what was not read.
class ConsoleInput {
public:
    explicit ConsoleInput(const std::string& bytes);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Bytes not consumed yet (those still in stdio's buffer count as unread).
    std::size_t remaining() const;

private:
    int saved_fd_;
    std::string path_;
    std::size_t size_;
};

}  // namespace testing_support
