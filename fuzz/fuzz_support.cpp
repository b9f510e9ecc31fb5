/*
 * Gives a fuzz target a quiet process and a replayable keyboard, and cuts its input into values.
 * The first prepare() sends stdout and the listed log files to /dev/null and creates the memory
 * file that set_stdin() fills, so it must run before set_stdin(). Each set_stdin() replaces the
 * previous keyboard text. A failed setup step aborts the run.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdio_ext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_support {

namespace {

// Every file a part of the system may write in its working directory.
const char* const kLogFiles[] = {
    "accl.txt",       "time.txt",     "ins_log.txt",         "ins_data.txt",
    "gps_data.txt",   "gps_log.txt",  "kalman_gps_data.txt", "kalman_ins_data.txt",
    "kalman_log.txt", "ins_calc.txt", "trajectory.csv",      "trajectory.json",
};

int stdin_file = -1;
// mkdtemp overwrites the X's in place, so this must stay a writable array.
char work_dir[] = "/tmp/gpsins-fuzz-XXXXXX";

// The working directory holds only the links; it goes when the run ends.
void remove_work_dir() {
    // Relative names: this relies on the process still being in work_dir at exit.
    for (const char* name : kLogFiles) unlink(name);
    rmdir(work_dir);
}

void fail(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

void prepare() {
    static bool done = false;
    if (done) return;
    done = true;

    std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) fail("fuzz: /dev/null");
    close(null_fd);

    if (!mkdtemp(work_dir) || chdir(work_dir) != 0) fail("fuzz: working directory");
    for (const char* name : kLogFiles) {
        if (symlink("/dev/null", name) != 0) fail("fuzz: log link");
    }
    std::atexit(remove_work_dir);

    stdin_file = memfd_create("fuzz-stdin", 0);
    if (stdin_file < 0) fail("fuzz: memfd_create");
    set_stdin_empty();
}

void set_stdin(const std::uint8_t* data, std::size_t size) {
    // Without the truncation, a shorter input would keep the tail of a longer one.
    if (ftruncate(stdin_file, 0) != 0) fail("fuzz: ftruncate");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(stdin_file, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) fail("fuzz: pwrite");
        done += static_cast<std::size_t>(n);
    }
    if (dup2(stdin_file, STDIN_FILENO) < 0) fail("fuzz: dup2 stdin");
    // dup2 shares the offset with stdin_file.
    if (lseek(STDIN_FILENO, 0, SEEK_SET) != 0) fail("fuzz: lseek");
    // Drops bytes stdio buffered from the previous input; clearerr then lifts its end-of-file
    // state.
    __fpurge(stdin);
    std::clearerr(stdin);
}

double Input::number() {
    std::uint8_t raw[sizeof(double)] = {};
    for (std::uint8_t& b : raw) b = byte();
    double value;
    // Copies the bits unchanged, so NaN and infinities can occur.
    std::memcpy(&value, raw, sizeof value);
    return value;
}

std::string Input::bytes(std::size_t n) {
    // Clamps to what is left: asking for 29 with 10 remaining returns 10.
    if (n > size_ - at_) n = size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
}

}  // namespace fuzz_support
