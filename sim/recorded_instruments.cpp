/*
 * Opens a recorded walk for a run and makes the instruments that play it. open_recording comes
 * first, since make_recorded needs the play it builds; a failure in either gives nullptr.
 */
#include "recorded_instruments.h"

#include "ins_unit.h"
#include "recorded_gps.h"
#include "recorded_unit.h"

namespace sim {

std::unique_ptr<OpenRecording> open_recording(const std::string& dir,
                                              const GpsReceiver::Settings& gps, double utc_at_zero,
                                              std::string* error) {
    if (!RecordingPlay::rate_fits(gps.rate)) {
        if (error) *error = "a recording's fixes come at 1, 2 or 4 Hz (its epochs are 4 Hz)";
        return nullptr;
    }
    auto r = std::make_unique<OpenRecording>();
    if (!read_walk_recording(dir, &r->walk, error)) return nullptr;
    // The walk has to be read by now: the play's constructor takes its time shift from the first
    // sample or fix.
    r->play = std::make_unique<RecordingPlay>(r->walk, utc_at_zero, gps.rate, gps.time_offset);
    r->play->set_outages(gps.outages);
    return r;
}

std::unique_ptr<Instrument> make_recorded(const std::string& kind, const InstrumentConfig& config,
                                          const Motion& motion, const RecordingPlay& play) {
    if (kind == "ins") {
        auto unit = std::make_unique<InsUnit>(config, motion);
        // The inertial unit stays an ordinary InsUnit; only the source of its samples is
        // exchanged.
        unit->play(std::make_unique<RecordedUnit>(play));
        return unit;
    }
    if (kind == "gps") return std::make_unique<RecordedGps>(config, motion, play);
    return nullptr;
}

}  // namespace sim
