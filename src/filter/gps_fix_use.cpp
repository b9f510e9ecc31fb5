// What the filter and the dead reckoning read of the GPS records: whether
// they hold fixes to use, and a fix's place.
#include "filter/filter.h"
#include "gps/gps.h"

bool gps_fix_valid() {
    return gps_position_fix(gps_fix);
}

bool gps_fixes_consecutive() {
    return gps_fix_valid() && gps_position_fix(gps_fix_prev);
}

Geodetic fix_geodetic(const GpsFix& fix, const GpsPosition& position) {
    return {signed_degrees(gps_latitude(fix, position), fix.latDirection[0], 'S'),
            signed_degrees(gps_longitude(fix, position), fix.lonDirection[0], 'W'),
            static_cast<double>(fix.altitude)};
}
