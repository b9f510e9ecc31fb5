// The drives gpsins-sim knows by name, and drives read from a file.
//
// A drive file is a small CSV of speed, heading and grade changes, one a
// line, each a smooth ramp from its start to its end time (s); '#' starts a
// comment:
//   initial_heading,90       heading at the start, deg from north (default 0)
//   speed,5,20,12            from 5 s to 20 s the speed rises by 12 m/s
//   heading,40,48,90         from 40 s to 48 s the heading turns 90 deg right
//   grade,50,55,6            from 50 s to 55 s the road tilts up to 6 % (it
//                            climbs 6 m per 100 m); a later grade,80,85,-6
//                            levels it again
//   speed,60,75,-12          braking to a stop
// The speed must not go below zero, nor the grade beyond +-8 %. The speed is
// along the road, the grade that of the road at the car.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "motion.h"

namespace sim {

struct DriveInfo {
    const char* name;
    const char* about;
};

// The named drives, the reference drive first.
const std::vector<DriveInfo>& drives();

// The drive called `name`, or read from the file `name` when no drive has
// that name. Null, with the reason in *error, when neither works.
std::unique_ptr<Motion> make_drive(const std::string& name, const StartPoint& start,
                                   std::string* error);

}  // namespace sim
