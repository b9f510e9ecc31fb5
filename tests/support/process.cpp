/*
 * Launches a program with fork and execve, follows it with waitpid and measures it through /proc.
 * Arguments and environment are laid out in the parent, so the child has only descriptors to
 * arrange before it execs. The exit status can be collected from the kernel just once; running()
 * does that and remembers it, and wait() and the destructor go through running().
 */
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/pinned_clock.h"

namespace testing_support {

Process::Process(const Options& options) {
    std::vector<char*> argv;
    // These pointers borrow the strings in options; the forked child has its own copy of that
    // memory, so they hold until execve.
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment is built here: after fork the child may only exec.
    // The pinned clock first: a test's own settings may replace it.
    // libfaketime opens shared memory as the program starts, which would
    // take a closed standard input's descriptor: such a program keeps the
    // real clock.
    std::vector<std::pair<std::string, std::string>> settings;
    if (!options.stdin_closed) settings = pinned_clock_env();
    settings.insert(settings.end(), options.env.begin(), options.env.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
        bool replaced = false;
        // An inherited variable is left out when a setting has the same name, so the old value
        // does not compete with the new one.
        for (const auto& kv : settings) replaced |= kv.first == name;
        if (!replaced) env_text.push_back(*e);
    }
    for (const auto& [name, value] : settings) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // env_text must not grow after this point: a reallocation could move the strings these
    // pointers refer to.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(nullptr);
    pid_ = fork();
    // The parent leaves here, also when fork failed; pid_ is then -1 and started() is false.
    if (pid_ != 0) return;

    // The child: only async-signal-safe work and exec.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.stdin_closed) {
        close(STDIN_FILENO);
    } else {
        // This runs after chdir, so relative stream paths are taken from options.cwd.
        const int in = open(options.stdin_path.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(126);
        close(in);
    }
    // With standard input closed, this open gets descriptor 0, the lowest free one. The close
    // below frees it again, so the program still starts without it.
    const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(126);
    close(out);
    // execve returns only on failure. Status 127 then means the program could not be run, 126 that
    // its directory or streams could not be set up.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

Process::~Process() {
    if (started() && running()) {
        kill(pid_, SIGKILL);
        // Waiting after the kill also reaps the child, which would otherwise remain as a zombie.
        wait(5000);
    }
}

void Process::signal(int sig) const {
    // A pid_ of -1 would make kill address every process this one may signal.
    if (started()) kill(pid_, sig);
}

bool Process::running() {
    if (!started() || reaped_) return false;
    // WNOHANG makes this a poll: 0 means still running. Once the child is reaped, waitpid is not
    // called again and status_ keeps its value.
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

bool Process::wait(int timeout_ms) {
    // A program that never started counts as ended, so this returns true at once; check started()
    // first.
    return eventually(timeout_ms, [this] { return !running(); });
}

namespace {

std::string proc_path(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

}  // namespace

double Process::cpu_seconds() const {
    // Fields 14 and 15 of /proc/<pid>/stat, after the command in parentheses.
    const std::string stat = read_text(proc_path(pid_, "stat"));
    // The command may itself contain parentheses, so the last one marks its end. Skipping ") "
    // makes field 3 the first one read.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The kernel counts in clock ticks: 150 ticks at 100 per second are 1.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long Process::resident_kb() const {
    std::istringstream status(read_text(proc_path(pid_, "status")));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int Process::open_descriptors() const {
    DIR* dir = opendir(proc_path(pid_, "fd").c_str());
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries; the other names are descriptor numbers.
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
