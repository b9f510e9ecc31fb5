// The accuracy bench's runner (bench/nav-accuracy runs it): every scenario
// of bench/accuracy-scenarios at each seed, gpsins-nav's own cycle against
// the simulated instruments on a simulated clock, each run in a child
// process of its own, several at once; then the table of their figures
// against the simulator's truth (accuracy_figures.h).
//
//   nav_accuracy --source DIR --build DIR [--quick] [--seeds N] [--jobs N]
//                [--realtime] [--cross-check] [--runs DIR]
//
// --realtime runs each scenario the old way instead, gpsins-sim and
// gpsins-nav on pseudo-terminals in real time (bench/nav-realtime-run);
// --cross-check runs the scenario marked "cross" at seed 1 both ways and
// prints both lines. The runs are kept in --runs (a new temporary folder by
// default), each with its truth and trajectory for tools/gpsins-plot. The
// exit status is 3 when a run gave no figures (the table is printed all the
// same), 1 when the cross-check's figures are not within 10 %.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_figures.h"
#include "recording_score.h"
#include "sim_nav.h"

namespace {

struct Scenario {
    std::string name;
    int seconds = 0;
    std::vector<std::string> sim_options, nav_options;
    std::vector<sim::Outage> outages;
    bool quick = false, cross = false;
};

struct Settings {
    std::string source, build, runs;
    bool quick = false, realtime = false, cross_check = false;
    int seeds = 10;
    int jobs = 0;
};

struct Run {
    std::size_t scenario = 0;
    int seed = 1;
    bool realtime = false;
    std::string dir;
    int status = -1;
};

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, by)) parts.push_back(trimmed(part));
    return parts;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> w;
    std::istringstream s(text);
    for (std::string word; s >> word;) w.push_back(word);
    return w;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

// bench/accuracy-scenarios; exits on a line it cannot read.
std::vector<Scenario> read_scenarios(const Settings& settings) {
    const std::string path = settings.source + "/bench/accuracy-scenarios";
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "nav_accuracy: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<Scenario> scenarios;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        line = replaced(line, "{data}", GPSINS_DATA_DIR);
        line = replaced(line, "{bench}", settings.source + "/bench");
        const std::vector<std::string> f = split(line, '|');
        Scenario s;
        s.seconds = f.size() >= 5 ? std::atoi(f[1].c_str()) : 0;
        if (s.seconds <= 0) {
            std::fprintf(stderr, "nav_accuracy: %s:%d: not a scenario\n", path.c_str(), number);
            std::exit(2);
        }
        s.name = f[0];
        s.sim_options = words(f[2]);
        for (const std::string& o : split(f[3], ';')) {
            if (o.empty()) continue;
            const std::vector<std::string> td = split(o, ',');
            s.outages.push_back(
                {std::atof(td[0].c_str()), td.size() > 1 ? std::atof(td[1].c_str()) : 0});
            s.sim_options.insert(s.sim_options.end(), {"--gps-outage", o});
        }
        s.nav_options = words(f[4]);
        for (const std::string& mark : words(f.size() > 5 ? f[5] : "")) {
            s.quick = s.quick || mark == "quick";
            s.cross = s.cross || mark == "cross";
        }
        scenarios.push_back(s);
    }
    return scenarios;
}

// In the child: the run, its console in its folder and its errors in
// nav.err; never returns. One that hangs is ended after ten minutes of real
// time (an in-process run of six simulated minutes takes seconds), or a
// minute past its length in real time.
[[noreturn]] void run_in_child(const Settings& settings, const Scenario& s, const Run& run) {
    alarm(run.realtime ? s.seconds + 60 : 600);
    mkdir(run.dir.c_str(), 0755);
    if (!std::freopen((run.dir + "/nav.err").c_str(), "w", stderr)) _exit(100);
    std::vector<std::string> sim_options = {"--seed", std::to_string(run.seed)};
    sim_options.insert(sim_options.end(), s.sim_options.begin(), s.sim_options.end());
    if (run.realtime) {
        std::vector<std::string> args = {"bash",
                                         settings.source + "/bench/nav-realtime-run",
                                         settings.build + "/gpsins-sim",
                                         settings.build + "/gpsins-nav",
                                         run.dir,
                                         std::to_string(s.seconds)};
        args.insert(args.end(), s.nav_options.begin(), s.nav_options.end());
        args.push_back("--");
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("bash", argv.data());
        _exit(127);
    }
    sim::SimNav nav;
    nav.args = {"--quiet", "--duration", std::to_string(s.seconds)};
    nav.args.insert(nav.args.end(), s.nav_options.begin(), s.nav_options.end());
    nav.sim = sim_options;
    nav.record = false;  // half the run's files, and none that the figures read
    const int status = sim::navigate(run.dir, nav);
    std::fflush(nullptr);
    _exit(status);
}

struct Used {
    double wall = 0, cpu = 0;  // s
};

// The processors this process may run on.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
        }
    }
    return cpus;
}

// Runs them all, `jobs` at once, the longest first. An in-process run is
// held to one processor: its threads hand the simulated clock to each other
// hundreds of times a simulated second, and a hand-over within a processor
// costs a quarter of one between two (a run of 360 s: 2 s of processor time
// instead of 6, measured).
Used run_all(const Settings& settings, const std::vector<Scenario>& scenarios,
             std::vector<Run>& runs) {
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return scenarios[runs[a].scenario].seconds > scenarios[runs[b].scenario].seconds;
    });
    const auto started = std::chrono::steady_clock::now();
    const std::vector<int> cpus = allowed_cpus();
    std::map<pid_t, std::size_t> running;
    std::map<pid_t, int> slot_of;  // each running child's place in `cpus`
    std::vector<bool> slot_taken(settings.jobs, false);
    Used used;
    auto wait_one = [&] {
        int status = 0;
        rusage usage{};
        const pid_t pid = wait4(-1, &status, 0, &usage);
        if (pid <= 0) return;
        used.cpu += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        runs[running[pid]].status =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        running.erase(pid);
        slot_taken[slot_of[pid]] = false;
        slot_of.erase(pid);
    };
    for (std::size_t i : order) {
        while (static_cast<int>(running.size()) >= settings.jobs) wait_one();
        const int slot = static_cast<int>(std::find(slot_taken.begin(), slot_taken.end(), false) -
                                          slot_taken.begin());
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!runs[i].realtime && !cpus.empty()) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpus[slot % cpus.size()], &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            run_in_child(settings, scenarios[runs[i].scenario], runs[i]);
        }
        if (pid < 0) {
            std::perror("nav_accuracy: fork");
            continue;
        }
        running[pid] = i;
        slot_of[pid] = slot;
        slot_taken[slot] = true;
    }
    while (!running.empty()) wait_one();
    used.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return used;
}

// The figures of the runs that ended well; a line on stderr for the others,
// with the first one's reason, and *all_ran false.
std::vector<sim::RunFigures> figures_of(const std::vector<Scenario>& scenarios,
                                        const std::vector<Run>& runs, std::size_t scenario,
                                        bool realtime, bool* all_ran) {
    std::vector<sim::RunFigures> figures;
    int failed = 0, of = 0;
    std::string reason;
    for (const Run& r : runs) {
        if (r.scenario != scenario || r.realtime != realtime) continue;
        ++of;
        sim::RunFigures f;
        std::string error;
        if (r.status == 0 && sim::run_figures_in(r.dir, scenarios[scenario].outages, &f, &error)) {
            figures.push_back(f);
            continue;
        }
        if (failed++ > 0) continue;
        std::ifstream err(r.dir + "/nav.err");
        std::string first;
        std::getline(err, first);
        reason = "seed " + std::to_string(r.seed) + " exit " + std::to_string(r.status);
        if (!error.empty() || !first.empty()) reason += ": " + (first.empty() ? error : first);
    }
    if (failed > 0) {
        *all_ran = false;
        std::fprintf(stderr, "nav_accuracy: %s: %d of %d runs gave no figures (%s)\n",
                     scenarios[scenario].name.c_str(), failed, of, reason.c_str());
    }
    return figures;
}

// A recorded run's score where it had no fix: the recording's epochs that
// were held back from the navigator (truth.csv's fed 0), pooled over its runs
// as the largest of their RMS, p95 and largest. Nothing for a simulated run.
void print_held_back(const std::vector<Run>& runs, std::size_t scenario) {
    int scored = 0, epochs = 0;
    double rms = 0.0, p95 = 0.0, most = 0.0;
    for (const Run& r : runs) {
        sim::HeldBackScore s;
        std::string error;
        if (r.scenario != scenario || !sim::score_held_back(r.dir, &s, &error)) continue;
        ++scored;
        epochs += s.epochs;
        rms = std::max(rms, s.rms);
        p95 = std::max(p95, s.p95);
        most = std::max(most, s.largest);
    }
    if (scored == 0) return;
    std::printf("  at the %d held-back epochs of %d run%s: rms %.3f, p95 %.3f, largest %.3f m\n",
                epochs, scored, scored == 1 ? "" : "s", rms, p95, most);
}

// The cross-check's verdict: the estimate's RMS and each outage's largest
// error and end, in-process against real time; true when within 10 %.
bool compare(const std::vector<sim::RunFigures>& in_process,
             const std::vector<sim::RunFigures>& real_time) {
    if (in_process.size() != 1 || real_time.size() != 1) {
        std::printf("cross-check: a run gave no figures\n");
        return false;
    }
    const sim::RunFigures &a = in_process[0], &b = real_time[0];
    std::vector<std::pair<std::string, std::pair<double, double>>> pairs = {
        {"estimate rms", {sim::rms(a.estimate), sim::rms(b.estimate)}},
        {"GPS rms", {sim::rms(a.gps), sim::rms(b.gps)}}};
    for (std::size_t i = 0; i < a.outages.size() && i < b.outages.size(); ++i) {
        pairs.push_back({"outage largest", {a.outages[i].largest, b.outages[i].largest}});
        pairs.push_back({"outage end", {a.outages[i].end, b.outages[i].end}});
    }
    bool all = true;
    for (const auto& [what, v] : pairs) {
        const double apart = 100.0 * std::fabs(v.first - v.second) / std::max(v.second, 1e-9);
        all = all && apart <= 10.0;
        std::printf("cross-check: %-15s in-process %7.2f  real time %7.2f  %5.1f %% apart\n",
                    what.c_str(), v.first, v.second, apart);
    }
    std::printf("cross-check: %s\n", all ? "within 10 %" : "NOT within 10 %");
    return all;
}

[[noreturn]] void usage(int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: nav_accuracy --source DIR --build DIR [--quick] [--seeds N] [--jobs N]\n"
                 "                    [--realtime] [--cross-check] [--runs DIR]\n");
    std::exit(status);
}

Settings parse(int argc, char** argv) {
    Settings s;
    s.jobs = std::max<int>(1, static_cast<int>(allowed_cpus().size()));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(2);
            return argv[++i];
        };
        if (a == "--source") {
            s.source = value();
        } else if (a == "--build") {
            s.build = value();
        } else if (a == "--runs") {
            s.runs = value();
        } else if (a == "--seeds") {
            s.seeds = std::atoi(value().c_str());
        } else if (a == "--jobs") {
            s.jobs = std::atoi(value().c_str());
        } else if (a == "--quick") {
            s.quick = true;
        } else if (a == "--realtime") {
            s.realtime = true;
        } else if (a == "--cross-check") {
            s.cross_check = true;
        } else if (a == "-h" || a == "--help") {
            usage(0);
        } else {
            usage(2);
        }
    }
    if (s.source.empty() || s.build.empty() || s.seeds < 1 || s.jobs < 1) usage(2);
    if (s.runs.empty()) {
        char folder[] = "/tmp/gpsins-accuracy.XXXXXX";
        if (!mkdtemp(folder)) {
            std::perror("nav_accuracy: mkdtemp");
            std::exit(1);
        }
        s.runs = folder;
    }
    mkdir(s.runs.c_str(), 0755);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    const std::vector<Scenario> scenarios = read_scenarios(settings);
    std::vector<Run> runs;
    for (std::size_t s = 0; s < scenarios.size(); ++s) {
        const Scenario& scenario = scenarios[s];
        if (settings.cross_check ? !scenario.cross : settings.quick && !scenario.quick) continue;
        const int seeds = settings.cross_check ? 1 : settings.seeds;
        for (int seed = 1; seed <= seeds; ++seed) {
            const std::string dir =
                settings.runs + "/" + std::to_string(s) + "-seed" + std::to_string(seed);
            if (settings.cross_check || !settings.realtime) runs.push_back({s, seed, false, dir});
            if (settings.cross_check || settings.realtime) {
                runs.push_back({s, seed, true, dir + "-realtime"});
            }
        }
    }
    const Used used = run_all(settings, scenarios, runs);

    const int seeds = settings.cross_check ? 1 : settings.seeds;
    std::printf("gpsins-nav against gpsins-sim, %s, %d seed%s a scenario; runs in %s\n",
                settings.realtime ? "in real time on pseudo-terminals" : "on the simulated clock",
                seeds, seeds == 1 ? "" : "s", settings.runs.c_str());
    std::printf(
        "errors in m (outages also in %% of the distance driven in them), times in s, "
        "headings in deg; \"-\": nothing to go on\n");
    std::printf("%s\n", sim::table_header().c_str());
    std::vector<std::size_t> shown;
    bool all_ran = true, agree = true;
    for (const Run& r : runs) {
        if (std::find(shown.begin(), shown.end(), r.scenario) != shown.end()) continue;
        shown.push_back(r.scenario);
        const std::string& name = scenarios[r.scenario].name;
        if (settings.cross_check) {
            const auto a = figures_of(scenarios, runs, r.scenario, false, &all_ran);
            const auto b = figures_of(scenarios, runs, r.scenario, true, &all_ran);
            std::printf("%s\n", sim::table_line(name + ", in-process", a).c_str());
            std::printf("%s\n", sim::table_line(name + ", real time", b).c_str());
            agree = compare(a, b) && agree;
        } else {
            std::printf("%s\n", sim::table_line(name, figures_of(scenarios, runs, r.scenario,
                                                                 settings.realtime, &all_ran))
                                    .c_str());
        }
        print_held_back(runs, r.scenario);
    }
    std::printf("(%zu runs, %d at once: %.0f s, %.0f s of processor time)\n", runs.size(),
                settings.jobs, used.wall, used.cpu);
    return !all_ran ? 3 : agree ? 0 : 1;
}
