// gpsins-sim's command line read into what its drive and its instruments
// are made from: for the program, and for runs of the same instruments
// in-process on a simulated clock (each instrument's make_wire set before
// they are made).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument.h"
#include "motion.h"
#include "recorded_instruments.h"

namespace sim {

struct SimOptions {
    std::vector<bool> enabled;  // by kind of instrument, in the order below
    std::vector<InstrumentConfig> configs;
    std::string env_file, truth_file, record_dir;
    std::string recording_dir;  // a recorded walk played in place of the drive
    std::string drive = "reference";
    double duration = 0.0;  // 0: until stopped
    std::uint64_t seed = 1;
    StartPoint start;
};

// gpsins-sim's options (argv[0] is the program's name). --help prints the
// usage and exits 0; a mistake is said on stderr with the usage, and the
// process exits with status 2.
SimOptions parse_sim_options(int argc, char** argv);

// The drive of the options, the car fitted with the unit's and the
// antenna's places in it; null with the reason when there is no such drive.
std::unique_ptr<Motion> make_motion(const SimOptions& options, std::string* error);

struct MadeInstrument {
    const char* title;  // "inertial unit"
    std::unique_ptr<Instrument> instrument;
};
// The enabled instruments on `motion`, in their order: the inertial unit,
// the accelerometer module, the GPS receiver; with `recording` the unit and
// the receiver play it.
std::vector<MadeInstrument> make_instruments(const SimOptions& options, const Motion& motion,
                                             const RecordingPlay* recording = nullptr);

// The recorded walk of --recording, set to start at the PC's UTC
// `utc_at_zero` (the instruments' time 0) as the options' receiver would
// send it (its rate, outages and clock offset); null with the reason when
// it cannot be played.
std::unique_ptr<OpenRecording> open_recording(const SimOptions& options, double utc_at_zero,
                                              std::string* error);

// How far the PC's clock is ahead of GPS time, in seconds
// (--gps-time-offset): the truth's utc is GPS time.
double gps_time_offset(const SimOptions& options);

}  // namespace sim
