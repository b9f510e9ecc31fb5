// A recorded walk opened for a run, and the instruments that play it: the
// inertial unit (the simulated unit's commands and packets, its samples from
// recorded_unit.h) and the GPS receiver (recorded_gps.h). The recording has
// no accelerometer module.
#pragma once

#include <memory>
#include <string>

#include "instrument.h"
#include "recording_play.h"
#include "walk_recording.h"

namespace sim {

struct OpenRecording {
    WalkRecording walk;
    std::unique_ptr<RecordingPlay> play;
};

// The recording in `dir` set to play from the PC's UTC `utc_at_zero` (the
// instruments' time 0) as the receiver of `gps` would: its rate, outages
// and clock offset (RecordingPlay); nullptr with *error when it cannot be
// read or the rate does not fit the recording's epochs.
std::unique_ptr<OpenRecording> open_recording(const std::string& dir,
                                              const GpsReceiver::Settings& gps, double utc_at_zero,
                                              std::string* error);

// The instrument of kind `kind` ("ins", "gps") playing it; nullptr for a
// kind the recording has no part for.
std::unique_ptr<Instrument> make_recorded(const std::string& kind, const InstrumentConfig& config,
                                          const Motion& motion, const RecordingPlay& play);

}  // namespace sim
