// For a benchmark of code that prints and writes the GPS logs: console
// output to /dev/null and the working directory a scratch folder on the RAM
// disk, for the object's lifetime.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class QuietScratch {
public:
    QuietScratch() {
        char dir[] = "/dev/shm/gpsins-bench-XXXXXX";
        previous_ = getcwd(nullptr, 0);
        if (!previous_ || !mkdtemp(dir) || chdir(dir) != 0) {
            std::perror("benchmark scratch folder");
            std::exit(2);
        }
        dir_ = dir;
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietScratch() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        if (chdir(previous_) != 0) std::perror(previous_);
        std::free(previous_);
        for (const char* name : kLogs) std::remove((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    QuietScratch(const QuietScratch&) = delete;
    QuietScratch& operator=(const QuietScratch&) = delete;

    // Keeps the logs small between repetitions (not timed).
    static void clear_logs() {
        for (const char* name : kLogs) {
            if (std::FILE* f = std::fopen(name, "w")) std::fclose(f);
        }
    }

private:
    static constexpr const char* kLogs[] = {"gps_data.txt", "gps_log.txt"};
    std::string dir_;
    char* previous_ = nullptr;
    int saved_ = -1;
};
