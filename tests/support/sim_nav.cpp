/*
 * Runs the navigator against simulated instruments that share one simulated clock, leaving its
 * output, the instruments' records and the true motion in a directory. navigate() changes the
 * working directory and standard output of its whole process, and in_child() can keep such changes
 * out of the test program by running a function in a fork and returning its status. replay_in()
 * replays a directory's run into its replay subdirectory.
 */
#include "support/sim_nav.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "accl_module.h"
#include "driver/driver.h"
#include "drives.h"
#include "gps_receiver.h"
#include "ins_unit.h"
#include "installation.h"
#include "sim_clock.h"
#include "sim_line.h"
#include "support/sim_time_backend.h"
#include "truth_file.h"

namespace testing_support {

int in_child(const std::function<int()>& run) {
    // Output still buffered at the fork would exist in both processes and be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int status = run();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the test program. It
        // does not flush stdio either, hence the flush before it.
        _exit(status);
    }
    // A run that does not end would otherwise hold up the test program.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, 0 means the child is still running. After the kill the wait blocks instead, so
    // the child is reaped and leaves no zombie.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            ended = waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended != pid) return -1;
    // Death by a signal is reported as a shell does it: SIGKILL at the deadline gives 128 + 9 =
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int navigate(const std::string& dir, const SimNav& run) {
    // navigate() uses 100 for a directory or nav.out it cannot use, 101 when the arguments do not
    // ask for a run, and 102 for a result file it cannot open; otherwise the status is run_nav's.
    if (chdir(dir.c_str()) != 0 || !std::freopen("nav.out", "w", stdout)) return 100;
    sim::SimClock clock(kSimDay + run.start_of_day);
    std::string error;
    const std::unique_ptr<sim::Motion> motion =
        sim::make_drive("reference", sim::StartPoint{}, &error);
    // As gpsins-sim makes them, in its order (the seeds follow it).
    auto config = [&](int com, std::uint64_t k, const sim::FaultOptions& faults) {
        sim::InstrumentConfig c;
        c.com = com;
        // Run seed 7 gives 7000, 7001 and 7002 for k of 0, 1 and 2, so the instruments of
        // neighbouring run seeds do not share one.
        c.seed = run.seed * 1000 + k;
        c.faults = faults;
        if (run.ideal) c.extra["ideal"] = "1";
        c.make_wire = [&clock](std::uint32_t baud) {
            return std::make_unique<sim::SimLine>(clock, baud);
        };
        return c;
    };
    sim::InstrumentConfig ins_config = config(sim::InsUnit::kDefaultCom, 0, run.ins);
    // Applied after config(), so an entry here can override the "ideal" setting made there.
    for (const auto& [name, value] : run.ins_extra) ins_config.extra[name] = value;
    sim::InstrumentConfig gps_config = config(sim::GpsReceiver::kDefaultCom, 2, run.gps);
    for (const auto& [name, value] : run.gps_extra) gps_config.extra[name] = value;
    // The motion is fitted to both configurations before any instrument is built on it.
    motion->fit(sim::car_for(ins_config, gps_config));
    std::vector<std::unique_ptr<sim::Instrument>> instruments;
    instruments.push_back(std::make_unique<sim::InsUnit>(ins_config, *motion));
    instruments.push_back(std::make_unique<sim::AcclModule>(
        config(sim::AcclModule::kDefaultCom, 1, run.accl), *motion));
    instruments.push_back(std::make_unique<sim::GpsReceiver>(gps_config, *motion));

    mkdir("record", 0755);
    for (auto& i : instruments) i->record().write_to("record/" + i->name() + ".txt");

    SimTimeBackend backend(clock);
    // The cast is unchecked and relies on make_wire above making a SimLine.
    for (auto& i : instruments) backend.connect(i->com(), static_cast<sim::SimLine&>(i->line()));
    clock.join();  // this thread: the navigator's
    for (auto& i : instruments) i->start();

    std::vector<std::string> args = {"gpsins-nav"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    // argv points into the strings of args, so args must not change from here until parsing is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    NavOptions options;
    int status = 101;
    if (parse_nav_options(static_cast<int>(argv.size()), argv.data(), options) == NavCommand::run) {
        status = run_nav(options);
    }
    // Taken before the instruments are stopped; the truth rows below use a fresh reading made
    // after that.
    const double elapsed = std::chrono::duration<double>(clock.now()).count();  // the run's end

    clock.leave();
    for (auto& i : instruments) i->stop();
    std::FILE* took = std::fopen("elapsed.txt", "w");
    if (!took) return 102;
    std::fprintf(took, "%.6f\n", elapsed);
    std::fclose(took);
    std::FILE* truth = std::fopen("truth.csv", "w");
    if (!truth) return 102;
    sim::write_truth_header(truth);
    long row = 0;
    sim::write_truth_rows(truth, *motion, run.start_of_day,
                          std::chrono::duration<double>(clock.now()).count(), &row);
    std::fclose(truth);
    return status;
}

int replay_in(const std::string& dir) {
    nav_console(true);
    // Only a negative result counts as failure; zero or more becomes status 0.
    return replay_run(dir, dir + "/replay", nullptr) < 0 ? kExitFailed : 0;
}

}  // namespace testing_support
