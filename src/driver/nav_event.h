// The navigator's events: the values its cycle acts on, made from the
// instruments by the live run and from a run's logs by the replay, so that
// both go through the same rules (Navigator::apply).
#pragma once

#include <limits>
#include <variant>
#include <vector>

#include "gps/gps.h"
#include "ins/ins.h"

// A valid inertial packet, decoded, at its UTC time of day (ms; the
// navigator puts it in the day of its clock).
struct InertialPacket {
    double ms_of_day = 0.0;
    InsData sample;
};

// A GPS read: the epochs it completed, in order, each already applied to
// the receiver's records by the GPS session. Each carries its fix (its time
// of validity is the fix's UTC second) and the session's double-precision
// position; the last one is the read's fix. None: a read that completed no
// epoch. `pc_minus_gps_ms`: the PC's clock minus GPS time as estimated up to
// this read (NaN: not known), by which its fixes are put on the PC's clock.
struct GpsRead {
    std::vector<GpsEpoch> epochs;
    double pc_minus_gps_ms = std::numeric_limits<double>::quiet_NaN();
};

// A filter step is due; the filter reads its clock through the platform (in
// the replay, the recorded clock).
struct StepDue {};

// A trajectory row is due, of time of validity `valid_ms` (the navigator's
// continuous clock).
struct RowDue {
    double valid_ms = 0.0;
};

using NavEvent = std::variant<InertialPacket, GpsRead, StepDue, RowDue>;
