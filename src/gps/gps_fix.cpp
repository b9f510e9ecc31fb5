// The GpsFix records and the receive buffers the parse keeps between calls.
#include "gps/gps.h"

GpsFix::GpsFix()
    : utcTime(0),
      localSeconds(0),
      utcHour(0),
      localHour(0),
      utcMinute(0),
      localMinute(0),
      utcSecond(0),
      localSecond(0),
      latitude(0),
      latDegrees(0),
      latMinutes(0),
      longitude(0),
      lonDegrees(0),
      lonMinutes(0),
      positionFix(0),
      satelliteNo(0),
      arcDeg(0),
      groundSpeed(0),
      altitude(0) {}

// Built in this order, the previous record first.
GpsFix gps_fix_prev;
GpsFix gps_fix;

char gps_buffer[kGpsBufferSize];
char gpgga_string[kSentenceSize];
char gpvtg_string[kSentenceSize];
std::int32_t gpvtg_end;

GpsPosition gps_position;
GpsPosition gps_position_prev;

bool gps_quality_is_position(std::int32_t quality) {
    switch (quality) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 9: return true;
        default: return false;
    }
}

void mark_gps_fix_used() {
    gps_fix.positionFix = 0;
}

// One or two satellites in use cannot give a position: the receiver is
// holding an old one. Some receivers leave the count empty or at 00 beside
// a real fix: that count is not given.
bool gps_position_fix(const GpsFix& fix) {
    const bool too_few = fix.satelliteNo > 0 && fix.satelliteNo < 3;
    return gps_quality_is_position(fix.positionFix) && !too_few;
}

double gps_latitude(const GpsFix& fix, const GpsPosition& p) {
    return p.fix_latitude == fix.latitude ? p.latitude : fix.latitude;
}

double gps_longitude(const GpsFix& fix, const GpsPosition& p) {
    return p.fix_longitude == fix.longitude ? p.longitude : fix.longitude;
}
