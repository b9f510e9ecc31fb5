// gpsins-sim: the simulated instruments, each on its own pseudo-terminal,
// speaking from one shared motion of the vehicle until stopped (Ctrl-C,
// SIGTERM) or for --duration seconds.
//
//   gpsins-sim [--instruments ins,gps,accl] [--env FILE] [--duration S]
//              [--truth FILE] [--record DIR] [--seed N] [--start LAT,LON,ALT]
//              [--drive NAME|FILE] [--ideal] [--recording DIR]
//              [--<name>-com N] [--<name>-silent] [--<name>-corrupt K]
//              [--<name>-short K] [--<name>-garbage K] [--<name>-drop T]
//              [--<name>-noise R] [kind-specific options]
//
// It prints one "export COMn=/dev/pts/N" line per instrument (and writes them
// to FILE with --env) for a shell to source. The options are in
// sim_options.cpp.
//
// With --recording the inertial unit and the GPS receiver play a recorded
// walk (walk_recording.h, recording_play.h) in place of the drive, until its
// end unless --duration says otherwise; the accelerometer module, which the
// recording has not, is left out unless --instruments names it.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drives.h"
#include "platform/platform.h"
#include "sim_options.h"
#include "truth_file.h"

namespace {

using sim::Instrument;
using sim::Motion;

// The environment lines, written to a temporary file and renamed, so a
// script waiting for the file never reads half of it.
void write_env(const std::string& path, const std::string& lines) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f || std::fputs(lines.c_str(), f) < 0 || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

double utc_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

}  // namespace

int main(int argc, char** argv) {
    const sim::SimOptions options = sim::parse_sim_options(argc, argv);
    platform::install_stop_handler();
    std::string drive_error;
    const std::unique_ptr<Motion> drive = sim::make_motion(options, &drive_error);
    if (!drive) {
        std::fprintf(stderr, "gpsins-sim: %s\n", drive_error.c_str());
        return 2;
    }
    const Motion& motion = *drive;
    // The instruments' time 0, taken before they are made so that a
    // recording can be set to it.
    const auto epoch = sim::Line::Clock::now();
    const double utc_at_start = utc_seconds();
    std::unique_ptr<sim::OpenRecording> recording;
    if (!options.recording_dir.empty()) {
        std::string error;
        recording = sim::open_recording(options, utc_at_start, &error);
        if (!recording) {
            std::fprintf(stderr, "gpsins-sim: %s\n", error.c_str());
            return 2;
        }
    }

    std::vector<std::unique_ptr<Instrument>> instruments;
    std::string env;
    for (sim::MadeInstrument& made :
         sim::make_instruments(options, motion, recording ? recording->play.get() : nullptr)) {
        std::unique_ptr<Instrument>& instrument = made.instrument;
        if (!instrument->ok()) {
            std::fprintf(stderr, "gpsins-sim: no pseudo-terminal for the %s\n", made.title);
            return 1;
        }
        if (!options.record_dir.empty()) {
            mkdir(options.record_dir.c_str(), 0777);
            instrument->record().keep_items = false;
            instrument->record().write_to(options.record_dir + "/" + instrument->name() + ".txt");
        }
        env += "export COM" + std::to_string(instrument->com()) + "=" + instrument->slave_path() +
               "\n";
        std::fprintf(stderr, "gpsins-sim: %s on COM%d (%s), %u baud\n", made.title,
                     instrument->com(), instrument->slave_path().c_str(),
                     instrument->line().baud());
        instruments.push_back(std::move(instrument));
    }
    std::fputs(env.c_str(), stdout);
    std::fflush(stdout);
    if (!options.env_file.empty()) write_env(options.env_file, env);

    std::FILE* truth = nullptr;
    if (!options.truth_file.empty()) {
        truth = std::fopen(options.truth_file.c_str(), "w");
        if (!truth) {
            std::perror(options.truth_file.c_str());
            return 1;
        }
    }

    const double utc_at_epoch = std::fmod(utc_at_start, 86400.0);
    // The truth's time is GPS time, the PC's clock this far ahead of it.
    const double pc_minus_gps = sim::gps_time_offset(options);
    for (auto& instrument : instruments) instrument->start(epoch);
    double duration = options.duration;
    if (recording) {
        if (duration <= 0.0) duration = recording->play->end_utc() + 1.0 - utc_at_start;
        // The recording's truth is known whole at its start.
        if (truth) recording->play->write_truth(truth);
    } else if (truth) {
        sim::write_truth_header(truth);
    }

    // Truth rows every 0.1 s of the drive, as its time passes.
    long row = 0;
    while (!platform::stop_requested()) {
        const double t = std::chrono::duration<double>(sim::Line::Clock::now() - epoch).count();
        if (duration > 0.0 && t >= duration) break;
        if (truth && !recording) {
            sim::write_truth_rows(truth, motion, utc_at_epoch - pc_minus_gps, t, &row,
                                  pc_minus_gps);
            std::fflush(truth);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    for (auto& instrument : instruments) {
        instrument->stop();
        const sim::Record& r = instrument->record();
        std::fprintf(stderr, "gpsins-sim: %s sent %zu intact, %zu corrupted, %zu garbage\n",
                     instrument->name().c_str(), r.count(sim::Mark::intact),
                     r.count(sim::Mark::corrupted), r.count(sim::Mark::garbage));
    }
    if (truth) std::fclose(truth);
    return 0;
}
