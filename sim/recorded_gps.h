// The GPS receiver of a recorded walk: the recording's epochs at the play's
// rate (recording_play.h), each at its own time on the line's UTC clock, in
// the simulated receiver's sentences (GGA, GSA, a GSV part, RMC, VTG) with
// the common faults applied. The line runs at 4800 baud per epoch a second
// (an epoch is about 300 characters), or at the "baud" option's rate.
// Commands from the program are read and passed over.
#pragma once

#include "instrument.h"
#include "recording_play.h"

namespace sim {

class RecordedGps : public Instrument {
public:
    RecordedGps(const InstrumentConfig& config, const Motion& motion, const RecordingPlay& play);
    ~RecordedGps() override;

    static std::uint32_t baud_for(const InstrumentConfig& config, double gps_rate);

protected:
    void run() override;
    std::string format_payload(const std::string& bytes) const override;

private:
    // Reads (and passes over) what the program sends until line UTC `utc`;
    // false when stopped or the line is gone.
    bool listen_until(double utc);

    const RecordingPlay& play_;
};

}  // namespace sim
