/*
 * Sets a recording's times onto a run and turns its fixes into receiver sentences and truth rows.
 * Three time scales meet here: the recording's GPS time, the receiver's UTC and the PC's UTC,
 * which is pc_ahead_ further on. The constructor fixes the shift between recording and run once;
 * fed, sample_at, sentences and write_truth all build on it, so that samples, sentences and truth
 * stay in step.
 */
#include "recording_play.h"

#include <algorithm>
#include <cmath>

#include "gps_error.h"

namespace sim {

namespace {

constexpr double kLeastDop = 0.1;
constexpr int kMostSatellites = 99;  // the GGA's two digits
// An epoch within this of the rate's grid is on it: the solver stamps the
// whole second's epoch 1 ms before it.
constexpr double kGridTolerance = 0.005;  // s

// The floor keeps a zero deviation from giving a DOP of 0.
double dop(double deviation) {
    return std::max(kLeastDop, deviation / GpsError::kRangeError);
}

}  // namespace

RecordingPlay::RecordingPlay(const WalkRecording& recording, double utc_at_zero, double gps_rate,
                             double pc_ahead)
    : recording_(recording),
      shift_(0.0),
      gps_rate_(gps_rate),
      pc_ahead_(pc_ahead),
      utc_at_zero_(utc_at_zero) {
    const double receiver_now = utc_at_zero - pc_ahead;
    double first = recording.fixes.empty() ? receiver_now : recording.fixes.front().utc();
    if (!recording.samples.empty()) first = recording.samples.front().time - kGpsMinusUtc;
    // A whole number of seconds, so epochs keep their place within the second. Rounding up puts
    // the first sample at the start or less than 1 s after it: with the receiver at 1000.0 and a
    // first sample at 400.3 the shift is 600 and the sample falls at 1000.3.
    shift_ = std::ceil(receiver_now - first);
}

bool RecordingPlay::rate_fits(double gps_rate) {
    // Written as a negation so that NaN is refused too.
    if (!(gps_rate > 0.0)) return false;
    const double per_epoch = kRecordedRate / gps_rate;
    // Only every n-th epoch can be picked, never one in between: of 4 Hz epochs a rate of 2 takes
    // every second one, while 3 (1.33 epochs) and 8 (half an epoch) do not fit.
    return per_epoch >= 1.0 && per_epoch == std::floor(per_epoch);
}

double RecordingPlay::end_utc() const {
    double end = 0.0;
    if (!recording_.samples.empty()) end = recording_.samples.back().time;
    if (!recording_.fixes.empty()) end = std::max(end, recording_.fixes.back().time);
    return receiver_utc(end) + pc_ahead_;
}

// The epochs before the unit's first sample come before the run's start.
bool RecordingPlay::fed(const RecordedFix& fix) const {
    if (!recording_.samples.empty() && fix.time < recording_.samples.front().time) return false;
    const double t = receiver_utc(fix.time) + pc_ahead_ - utc_at_zero_;
    for (const GpsReceiver::Settings::Outage& o : outages_) {
        // Outages count in seconds of the PC's clock from the run's start, with the end left out:
        // one from 10 of length 5 drops t = 10 but not t = 15.
        if (o.length > 0.0 && t >= o.from && t < o.from + o.length) return false;
    }
    const double on_grid = fix.time * gps_rate_;
    // on_grid counts in periods of the rate, so the tolerance is scaled by the rate as well. At 2
    // Hz a fix at 100.499 gives 200.998, which is 0.002 off and within 0.01; one at 100.25 gives
    // 200.5 and is left out.
    return std::fabs(on_grid - std::round(on_grid)) <= kGridTolerance * gps_rate_;
}

const RecordedSample& RecordingPlay::sample_at(double pc_utc, std::size_t* index) const {
    const auto& s = recording_.samples;
    const double gps_time = pc_utc - pc_ahead_ - shift_ + kGpsMinusUtc;
    // Finds the first sample later than the time asked for; the step back gives the last one at or
    // before it. A time before the recording gets its first sample. The samples must be in order
    // of time, and there must be at least one.
    auto it = std::upper_bound(s.begin(), s.end(), gps_time,
                               [](double t, const RecordedSample& x) { return t < x.time; });
    if (it != s.begin()) --it;
    if (index) *index = static_cast<std::size_t>(it - s.begin());
    return *it;
}

int RecordingPlay::gga_quality(int solution_quality) {
    switch (solution_quality) {
        case 1: return 4;   // RTK fixed
        case 2: return 5;   // RTK float
        case 3: return 9;   // SBAS
        case 4: return 2;   // DGPS
        default: return 1;  // single, PPP
    }
}

std::vector<std::string> RecordingPlay::sentences(const RecordedFix& fix, int gsv_part,
                                                  double* course) const {
    Truth x;
    x.latitude = fix.latitude;
    x.longitude = fix.longitude;
    x.altitude = fix.height - Motion::kGeoidSeparation;  // above the geoid, as GGA's
    x.velNorth = fix.vn;
    x.velEast = fix.ve;
    x.velUp = fix.vu;
    // At 0.1 m/s or less the direction of the velocity means little, so the course of the last
    // faster fix is kept in the caller's variable. Due east gives 90, due west 270 less a turn,
    // -90.
    if (std::hypot(fix.vn, fix.ve) > 0.1) *course = std::atan2(fix.ve, fix.vn) * 180.0 / M_PI;
    x.yaw = *course;
    GpsReceiver::Settings s;
    s.quality = gga_quality(fix.quality);
    s.satellites = std::clamp(fix.satellites, 0, kMostSatellites);
    s.hdop = dop(std::hypot(fix.sdn, fix.sde));
    s.vdop = dop(fix.sdu);
    s.pdop = std::hypot(s.hdop, s.vdop);
    // As the receiver does at higher rates, the satellites once a second.
    const bool whole_second = std::fabs(fix.time - std::round(fix.time)) <= kGridTolerance;
    return GpsReceiver::epoch(x, receiver_utc(fix.time), true, s, gsv_part, whole_second);
}

void RecordingPlay::write_truth(std::FILE* f) const {
    std::fprintf(f,
                 "t,utc,north,east,up,vel_north,vel_east,vel_up,latitude,longitude,altitude,"
                 "quality,satellites,fed,gps_time,pc_utc\n");
    if (recording_.fixes.empty()) return;
    const RecordedFix& o = recording_.fixes.front();
    const double d2r = M_PI / 180.0;
    // Every fix gets a row, also those not sent, which the fed column marks with 0. North and east
    // are flat distances from the first fix, and heights stay as recorded, without the geoid
    // separation that sentences() takes off.
    for (const RecordedFix& x : recording_.fixes) {
        const double utc = receiver_utc(x.time);
        const double north = (x.latitude - o.latitude) * d2r * Motion::kEarthRadius;
        const double east =
            (x.longitude - o.longitude) * d2r * Motion::kEarthRadius * std::cos(o.latitude * d2r);
        std::fprintf(
            f, "%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.9f,%.9f,%.4f,%d,%d,%d,%.3f,%.3f\n",
            utc + pc_ahead_ - utc_at_zero_, std::fmod(utc, 86400.0), north, east,
            x.height - o.height, x.vn, x.ve, x.vu, x.latitude, x.longitude, x.height, x.quality,
            x.satellites, fed(x) ? 1 : 0, x.time, std::fmod(utc + pc_ahead_, 86400.0));
    }
}

}  // namespace sim
