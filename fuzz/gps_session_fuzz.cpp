// The receiver session on any bytes. Beyond the sanitizers, it checks that
// the epochs do not depend on where the reads end, that the log of the
// epochs gives the same epochs again (as the replay reads it), and that a
// usable epoch holds only a sentence of the input whose checksum holds or
// that is whole, with every value finite and in range.
//
// Layout: the first byte chooses the read size (1 to 256 bytes); the rest is
// the receiver's stream.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gps/gps.h"

namespace {

std::vector<GpsEpoch> replayed(const std::string& log) {
    std::memset(static_cast<void*>(&gps_fix), 0, sizeof gps_fix);
    GpsSession session;
    session.replay_log(log.data(), log.size());
    return session.take_epochs();
}

std::vector<GpsEpoch> run(const std::string& stream, std::size_t read_size) {
    std::memset(static_cast<void*>(&gps_fix), 0, sizeof gps_fix);
    GpsSession session;
    std::vector<GpsEpoch> epochs;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        session.feed(stream.data() + at, std::min(read_size, stream.size() - at), 0);
        for (GpsEpoch& e : session.take_epochs()) epochs.push_back(e);
    }
    session.end_epoch();
    for (GpsEpoch& e : session.take_epochs()) epochs.push_back(e);
    return epochs;
}

bool same(const std::vector<GpsEpoch>& a, const std::vector<GpsEpoch>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].gga != b[k].gga || a[k].course != b[k].course || a[k].usable != b[k].usable ||
            std::memcmp(&a[k].fix, &b[k].fix, sizeof a[k].fix) != 0) {
            return false;
        }
    }
    return true;
}

bool terminated(const char (&text)[4]) {
    return std::memchr(text, '\0', sizeof text) != nullptr;
}

bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

void check(const GpsEpoch& e, const std::string& stream) {
    if (e.gga.find("GGA") == std::string::npos) std::abort();
    if (stream.find(e.gga) == std::string::npos) std::abort();  // as received
    if (!e.course.empty() && stream.find(e.course) == std::string::npos) std::abort();
    for (const char* text : {e.fix.latDirection, e.fix.lonDirection, e.fix.arcDegRef,
                             e.fix.groundSpeedUnit, e.fix.altitudeUnit}) {
        if (!std::memchr(text, '\0', 4)) std::abort();
    }
    if (!terminated(e.fix.latDirection)) std::abort();
    if (!e.usable) return;
    if (!gps_position_fix(e.fix)) std::abort();
    const double lat = gps_latitude(e.fix, e.position);
    const double lon = gps_longitude(e.fix, e.position);
    if (!within(lat, 0.0, 90.0) || lat == 90.0 || !within(lon, 0.0, 180.0)) std::abort();
    if (std::fabs(lat - e.fix.latitude) > 1e-4 || std::fabs(lon - e.fix.longitude) > 1e-4) {
        std::abort();
    }
    if (!within(e.fix.altitude, -1000.0, 50000.0) || !within(e.fix.arcDeg, 0.0, 360.0) ||
        !within(e.fix.groundSpeed, 0.0, 2000.0)) {
        std::abort();
    }
    const char ns = e.fix.latDirection[0], ew = e.fix.lonDirection[0];
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) std::abort();
    // A sentence without a checksum is used only whole: fourteen fields.
    const std::size_t star = e.gga.find('*');
    if (star == std::string::npos) {
        long commas = 0;
        for (char c : e.gga) commas += c == ',';
        if (commas < 14) std::abort();
    } else {
        unsigned sum = 0;
        for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(e.gga[k]);
        if (std::strtoul(e.gga.c_str() + star + 1, nullptr, 16) != sum) std::abort();
    }
    for (char c : e.gga) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    if (size == 0) return 0;
    const std::size_t read_size = 1 + data[0];
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::vector<GpsEpoch> whole = run(stream, stream.size() + 1);
    if (!same(run(stream, read_size), whole)) std::abort();
    std::string log;
    for (const GpsEpoch& e : whole) {
        check(e, stream);
        log += e.gga + "\r\n";
        if (!e.course.empty()) log += e.course + "\r\n";
    }
    if (!same(replayed(log), whole)) std::abort();
    return 0;
}
