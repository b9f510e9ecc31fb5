// How the simulated car carries its instruments, from the inertial unit's
// and the GPS receiver's options: the levelled world for a unit on earth
// axes ("axes" "earth"), otherwise a car whose body leans and vibrates, with
// the unit's mounting and both lever arms drawn from the unit's seed unless
// given:
//   ins "mount" R,P,Y    deg (default: roll within +-2, pitch and yaw +-7)
//   ins "to-axle" X,Y,Z  m from the unit to the rear axle's middle, vehicle
//                        axes (default: each within +-0.55, under 1 m long)
//   gps "antenna" X,Y,Z  m from the unit to the antenna (default as above)
// Given lever arms apply on earth axes too; a levelled unit has no mounting.
// The levelled world keeps the sphere the old navigator reckons on; the car
// places its positions on WGS-84 (Car::wgs84).
#pragma once

#include "instrument.h"
#include "motion.h"

namespace sim {

Car car_for(const InstrumentConfig& ins, const InstrumentConfig& gps);

// True when the unit's options ask for today's levelled unit on earth axes.
bool levelled_unit(const InstrumentConfig& ins);

}  // namespace sim
