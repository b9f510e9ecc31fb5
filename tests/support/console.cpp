#include "support/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#ifdef __GLIBC__
#include <stdio_ext.h>
#endif

namespace testing_support {

namespace {

std::string temp_path(const char* stem) {
    char path[] = "/tmp/gpsins-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return std::string(path) + "-" + stem;
}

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
    std::fflush(stdout);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    std::string fresh = all.substr(static_cast<std::size_t>(consumed_));
    consumed_ = static_cast<long>(all.size());
    return fresh;
}

ConsoleInput::ConsoleInput(const std::string& bytes)
    : saved_fd_(dup(STDIN_FILENO)), path_(temp_path("stdin")), size_(bytes.size()) {
    {
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }
    const int fd = open(path_.c_str(), O_RDONLY);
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
#else
    const std::size_t buffered = 0;
#endif
    return size_ - static_cast<std::size_t>(at) + buffered;
}

}  // namespace testing_support
