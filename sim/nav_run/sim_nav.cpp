/*
 * Runs the navigator in a forked child against simulated instruments and hands its result back as
 * an exit status. in_child gives the work a process of its own with a limit in real time; navigate
 * needs that, since it changes the working directory and redirects stdout for the whole process.
 * navigate sets up clock, motion, instruments and backend in that order, runs the navigator on the
 * calling thread, then stops the instruments and writes the elapsed time and the truth.
 */
#include "sim_nav.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "driver/driver.h"
#include "sim_clock.h"
#include "sim_line.h"
#include "sim_options.h"
#include "sim_time_backend.h"
#include "truth_file.h"

namespace sim {

int in_child(const std::function<int()>& run) {
    // Output still buffered at the fork would be copied into the child and written twice. The
    // child flushes again before _exit, which skips both stdio's own flush and the exit handlers
    // inherited from the parent.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int status = run();
        std::fflush(nullptr);
        _exit(status);
    }
    // A run that does not end would otherwise hold up the test program.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and reaps the child. The signal
            // is 9, which the last line of the function turns into 137.
            ended = waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// The argument vector of the program `name` with `options`, its strings
// kept in *store.
std::vector<char*> argv_of(const char* name, const std::vector<std::string>& options,
                           std::vector<std::string>* store) {
    *store = {name};
    store->insert(store->end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers are taken once *store has its final size; a later insertion could reallocate it
    // and leave them dangling.
    for (std::string& a : *store) argv.push_back(a.data());
    return argv;
}

}  // namespace

int navigate(const std::string& dir, const SimNav& run) {
    if (chdir(dir.c_str()) != 0 || !std::freopen("nav.out", "w", stdout)) return 100;
    std::vector<std::string> sim_args;
    std::vector<char*> sim_argv = argv_of("gpsins-sim", run.sim, &sim_args);
    SimOptions sim_options = parse_sim_options(static_cast<int>(sim_argv.size()), sim_argv.data());

    SimClock clock(kSimDay + run.start_of_day);
    std::string error;
    const std::unique_ptr<Motion> motion = make_motion(sim_options, &error);
    if (!motion) {
        std::fprintf(stderr, "gpsins-sim: %s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<OpenRecording> recording;
    if (!sim_options.recording_dir.empty()) {
        recording = open_recording(sim_options, clock.utc(), &error);
        if (!recording) {
            std::fprintf(stderr, "gpsins-sim: %s\n", error.c_str());
            return 2;
        }
    }
    for (InstrumentConfig& c : sim_options.configs) {
        // Set before make_instruments gets the configurations. The cast to SimLine& at
        // backend.connect relies on the wires coming from here.
        c.make_wire = [&clock](std::uint32_t baud) {
            return std::make_unique<SimLine>(clock, baud);
        };
    }
    std::vector<std::unique_ptr<Instrument>> instruments;
    for (MadeInstrument& made :
         make_instruments(sim_options, *motion, recording ? recording->play.get() : nullptr)) {
        instruments.push_back(std::move(made.instrument));
    }

    if (run.record) {
        mkdir("record", 0755);
        for (auto& i : instruments) i->record().write_to("record/" + i->name() + ".txt");
    }

    SimTimeBackend backend(clock);
    for (auto& i : instruments) backend.connect(i->com(), static_cast<SimLine&>(i->line()));
    clock.join();  // this thread: the navigator's
    for (auto& i : instruments) i->start();

    std::vector<std::string> args;
    std::vector<char*> argv = argv_of("gpsins-nav", run.args, &args);
    NavOptions options;
    int status = 101;
    if (parse_nav_options(static_cast<int>(argv.size()), argv.data(), options) == NavCommand::run) {
        status = run_nav(options);
    }
    // Read before the instruments are stopped, so the time they take to stop is not counted in
    // elapsed.txt.
    const double elapsed = std::chrono::duration<double>(clock.now()).count();  // the run's end

    clock.leave();
    for (auto& i : instruments) i->stop();
    std::FILE* took = std::fopen("elapsed.txt", "w");
    if (!took) return 102;
    std::fprintf(took, "%.6f\n", elapsed);
    std::fclose(took);
    std::FILE* truth = std::fopen("truth.csv", "w");
    if (!truth) return 102;
    if (recording) {
        recording->play->write_truth(truth);
        std::fclose(truth);
        return status;
    }
    write_truth_header(truth);
    long row = 0;
    const double pc_minus_gps = gps_time_offset(sim_options);
    // The truth starts at the receiver's time of day: a start of 36000 with the PC 0.25 s ahead
    // gives 35999.75.
    write_truth_rows(truth, *motion, run.start_of_day - pc_minus_gps,
                     std::chrono::duration<double>(clock.now()).count(), &row, pc_minus_gps);
    std::fclose(truth);
    return status;
}

int replay_in(const std::string& dir) {
    nav_console(true);
    return replay_run(dir, dir + "/replay", nullptr) < 0 ? kExitFailed : 0;
}

}  // namespace sim
