#include "recorded_gps.h"

#include <algorithm>
#include <cmath>

#include "gps_receiver.h"
#include "numbers.h"

namespace sim {

RecordedGps::RecordedGps(const InstrumentConfig& config, const Motion& motion,
                         const RecordingPlay& play)
    : Instrument("gps", baud_for(config, play.gps_rate()), config, motion), play_(play) {}

RecordedGps::~RecordedGps() {
    stop();
}

std::uint32_t RecordedGps::baud_for(const InstrumentConfig& config, double gps_rate) {
    const auto it = config.extra.find("baud");
    int baud = 0;
    if (it != config.extra.end() && read_whole(it->second, baud) && baud > 0) {
        return static_cast<std::uint32_t>(baud);
    }
    return static_cast<std::uint32_t>(4800 * std::max(1.0, std::ceil(gps_rate)));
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
        if (!listen_until(play_.line_utc(fix.time))) return;
        for (const std::string& s : play_.sentences(fix, epochs, &course)) {
            if (!send_item(s, 1)) return;  // a changed byte after the '$' fails its checksum
        }
        ++epochs;
    }
    listen_until(INFINITY);  // the line stays until the run ends
}

std::string RecordedGps::format_payload(const std::string& bytes) const {
    return GpsReceiver::escaped(bytes);
}

}  // namespace sim
