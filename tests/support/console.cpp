/*
 * Redirects standard output or input to a temporary file while an object lives and puts the
 * original descriptor back when it dies. The switch is made with dup2 below stdio, so stdio's
 * buffers must be emptied at each change: pending output is flushed first, and input read ahead is
 * dropped. Captured text is read back through the file's path, while unread input is worked out
 * from the descriptor's offset and stdio's buffer together.
 */
#include "support/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef __GLIBC__
#include <stdio_ext.h>
#endif

// The capture and input files carry the bytes as they are: on Windows, where
// files open in text mode by default, they are opened in binary mode.
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace testing_support {

namespace {

// A file name of its own in the system's temporary directory.
std::string temp_path(const char* stem) {
    static unsigned serial = 0;
    const auto dir = std::filesystem::temp_directory_path();
    const std::string name =
        "gpsins-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" + stem;
    return (dir / name).string();
}

// Bytes read ahead from the previous descriptor would otherwise still be served after a switch.
// clearerr also lifts an end-of-file mark left by the earlier source.
void drop_stdin_buffer() {
#ifdef __GLIBC__
    __fpurge(stdin);
#else
    std::fflush(stdin);
#endif
    std::clearerr(stdin);
}

}  // namespace

ConsoleCapture::ConsoleCapture() : saved_fd_(dup(STDOUT_FILENO)), path_(temp_path("stdout")) {
    // Text printed before the capture must reach the original output, so it is flushed before
    // descriptor 1 changes.
    std::fflush(stdout);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

ConsoleCapture::~ConsoleCapture() {
    std::fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    std::remove(path_.c_str());
}

std::string ConsoleCapture::take() {
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // consumed_ is an offset into the whole file: after "ab" the first take() sets it to 2, and
    // once "c" is printed the next one reads "abc" and returns "c".
    std::string fresh = all.substr(static_cast<std::size_t>(consumed_));
    consumed_ = static_cast<long>(all.size());
    return fresh;
}

ConsoleInput::ConsoleInput(const std::string& bytes)
    : saved_fd_(dup(STDIN_FILENO)), path_(temp_path("stdin")), size_(bytes.size()) {
    {
        // The inner scope closes the stream, so the bytes are in the file before it is opened for
        // reading.
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_BINARY);
    dup2(fd, STDIN_FILENO);
    close(fd);
    drop_stdin_buffer();
}

ConsoleInput::~ConsoleInput() {
    dup2(saved_fd_, STDIN_FILENO);
    close(saved_fd_);
    drop_stdin_buffer();
    std::remove(path_.c_str());
}

std::size_t ConsoleInput::remaining() const {
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
#ifdef __GLIBC__
    const std::size_t buffered =
        static_cast<std::size_t>(stdin->_IO_read_end - stdin->_IO_read_ptr);
#elif defined(_WIN32)
    const std::size_t buffered = stdin->_cnt > 0 ? static_cast<std::size_t>(stdin->_cnt) : 0;
#else
    const std::size_t buffered = 0;
#endif
    // The offset counts bytes stdio has fetched, not those the program took. With 10 bytes fetched
    // at once and 3 taken, this gives 10 - 10 + 7 = 7.
    return size_ - static_cast<std::size_t>(at) + buffered;
}

}  // namespace testing_support
