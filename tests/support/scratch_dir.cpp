/*
 * Constructing a ScratchDir makes a new directory under the system's temporary one and moves the
 * whole process into it; destroying it moves back and deletes the tree. Because the working
 * directory is shared by the process, objects that overlap must end in reverse order.
 */
#include "support/scratch_dir.h"

#include <unistd.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

namespace testing_support {

ScratchDir::ScratchDir() {
    previous_ = std::filesystem::current_path().string();
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false for a directory that already exists, so the loop tries the
    // next number until it has made one itself: process 1234 begins at gpsins-test-1234000. Other
    // errors throw and so end the loop.
    for (unsigned n = static_cast<unsigned>(getpid()) * 1000u;; ++n) {
        const auto candidate = base / ("gpsins-test-" + std::to_string(n));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            break;
        }
    }
    std::filesystem::current_path(path_);
    platform::forget_log_reports();
}

ScratchDir::~ScratchDir() {
    // The process must leave first: Windows refuses to remove a directory that is some process's
    // working directory.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    // A test may have taken away rights on its directory, and without them its entries could not
    // be deleted. Errors are dropped, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// On Windows the code's text-mode files end each line in CR LF; the content
// is given back as written, every CR LF turned back into the LF it was.
std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#ifdef _WIN32
    std::string written;
    for (std::size_t k = 0; k < content.size(); ++k) {
        // Only a CR directly before an LF goes; a lone CR, or one that ends the file, stays.
        if (!(content[k] == '\r' && k + 1 < content.size() && content[k + 1] == '\n')) {
            written += content[k];
        }
    }
    content = written;
#endif
    return content;
}

bool ScratchDir::exists(const std::string& name) const {
    return std::filesystem::exists(path_ + "/" + name);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out << content;
}

bool ScratchDir::make_full_device(const std::string& name) const {
#ifdef _WIN32
    (void)name;
    return false;
#else
    struct stat full;
    if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) return false;
    return mknod((path_ + "/" + name).c_str(), S_IFCHR | 0666, full.st_rdev) == 0;
#endif
}

}  // namespace testing_support
