/*
 * Plays a recording's fixes as a GPS receiver on an instrument line. run takes the fixes in order,
 * passes over those the play does not feed, waits in listen_until for each one's time and sends
 * its sentences; a stop, a due drop or a lost line ends it.
 */
#include "recorded_gps.h"

#include <algorithm>
#include <cmath>

#include "gps_receiver.h"

namespace sim {

RecordedGps::RecordedGps(const InstrumentConfig& config, const Motion& motion,
                         const RecordingPlay& play)
    : Instrument("gps", GpsReceiver::settings_of(config).baud, config, motion),
      play_(play),
      latency_(GpsReceiver::settings_of(config).latency) {}

RecordedGps::~RecordedGps() {
    // Stopped here, while the members that run() reads still exist.
    stop();
}

bool RecordedGps::listen_until(double utc) {
    char buffer[256];
    for (double wait = utc - utc_now(); !stopping() && !drop_due(); wait = utc - utc_now()) {
        if (wait <= 0.0) return true;
        const int ms = std::clamp(static_cast<int>(std::ceil(wait * 1000.0)), 1, 50);
        if (line().receive(buffer, sizeof buffer, ms) < 0) return false;
    }
    return false;
}

void RecordedGps::run() {
    double course = 0.0;
    int epochs = 0;
    for (const RecordedFix& fix : play_.recording().fixes) {
        if (!play_.fed(fix)) continue;
        // With receiver time 100.0, the PC 0.5 s ahead and a latency of 0.1 s, the sentences leave
        // at 100.6.
        if (!listen_until(play_.receiver_utc(fix.time) + play_.pc_ahead() + latency_)) return;
        for (const std::string& s : play_.sentences(fix, epochs, &course)) {
            if (!send_item(s, 1)) return;  // a changed byte after the '$' fails its checksum
        }
        // Counts only epochs sent, so a skipped fix does not use up a GSV part.
        ++epochs;
    }
    listen_until(INFINITY);  // the line stays until the run ends
}

std::string RecordedGps::format_payload(const std::string& bytes) const {
    return GpsReceiver::escaped(bytes);
}

}  // namespace sim
