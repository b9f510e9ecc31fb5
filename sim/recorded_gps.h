// The GPS receiver of a recorded walk: the recording's epochs at the play's
// rate (recording_play.h), each due at its own time, in the simulated
// receiver's sentences (GGA, RMC, VTG, and GSA and a GSV part on the whole
// seconds) with the common faults applied. Of the simulated receiver's
// options it takes the line rate ("baud") and the latency ("latency", by
// default drawn from the seed): an epoch's sentences leave that long after
// its time on the PC's clock. Commands from the program are read and passed
// over.
#pragma once

#include "instrument.h"
#include "recording_play.h"

namespace sim {

class RecordedGps : public Instrument {
public:
    RecordedGps(const InstrumentConfig& config, const Motion& motion, const RecordingPlay& play);
    ~RecordedGps() override;

protected:
    void run() override;
    std::string format_payload(const std::string& bytes) const override;

private:
    // Reads (and passes over) what the program sends until line UTC `utc`;
    // false when stopped or the line is gone.
    bool listen_until(double utc);

    const RecordingPlay& play_;
    double latency_;  // s
};

}  // namespace sim
