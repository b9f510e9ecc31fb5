/*
 * Writes the true motion as CSV text, the header once and first. The caller keeps the index of the
 * next row between calls, so each call carries on where the last one stopped.
 */
#include "truth_file.h"

#include <cmath>

namespace sim {

void write_truth_header(std::FILE* f) {
    std::fprintf(f,
                 "t,utc,north,east,up,vel_north,vel_east,vel_up,acc_north,acc_east,acc_up,"
                 "roll,pitch,yaw,latitude,longitude,geoid_altitude,"
                 "unit_roll,unit_pitch,unit_yaw,gyro_x,gyro_y,gyro_z,force_x,force_y,force_z,"
                 "antenna_latitude,antenna_longitude,antenna_geoid_altitude,pc_utc\n");
}

namespace {

double time_of_day(double seconds) {
    const double r = std::fmod(seconds, 86400.0);
    // fmod keeps its argument's sign, so a time before midnight is moved up a day: -1 becomes
    // 86399.
    return r < 0.0 ? r + 86400.0 : r;
}

void write_truth_row(std::FILE* f, const Truth& x, double utc_seconds, double pc_seconds) {
    std::fprintf(
        f,
        "%.2f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,"
        "%.9f,%.9f,%.3f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.9f,%.9f,%.3f,%.3f\n",
        x.t, utc_seconds, x.north, x.east, x.up, x.velNorth, x.velEast, x.velUp, x.accNorth,
        x.accEast, x.accUp, x.roll, x.pitch, x.yaw, x.latitude, x.longitude, x.altitude, x.unitRoll,
        x.unitPitch, x.unitYaw, x.gyro[0], x.gyro[1], x.gyro[2], x.force[0], x.force[1], x.force[2],
        x.antennaLatitude, x.antennaLongitude, x.antennaAltitude, pc_seconds);
}

}  // namespace

void write_truth_rows(std::FILE* f, const Motion& motion, double utc_at_zero, double t, long* next,
                      double pc_minus_gps) {
    // From *next 0, a t of 0.25 writes rows 0, 0.1 and 0.2 and leaves *next at 3; times come from
    // the index, so rounding does not add up.
    for (; *next * 0.1 <= t; ++*next) {
        const double at = static_cast<double>(*next) * 0.1;
        write_truth_row(f, motion.at(at), time_of_day(utc_at_zero + at),
                        time_of_day(utc_at_zero + at + pc_minus_gps));
    }
}

}  // namespace sim
