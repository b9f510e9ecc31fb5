// The inertial unit of a recorded walk on its line: the simulated unit's
// commands and packets, each packet from the recorded unit (recorded_unit.h)
// at the poll's time on the line's UTC clock.
#pragma once

#include "ins_unit.h"
#include "recorded_unit.h"

namespace sim {

class RecordedIns : public InsUnit {
public:
    RecordedIns(const InstrumentConfig& config, const Motion& motion, const RecordingPlay& play)
        : InsUnit(config, motion), unit_(play) {}

    std::string poll_packet(double) override { return unit_.packet(utc_now(), angle_mode()); }

private:
    RecordedUnit unit_;
};

}  // namespace sim
