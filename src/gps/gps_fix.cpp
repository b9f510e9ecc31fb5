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
