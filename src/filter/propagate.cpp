// Dead reckoning for the filter step. With a fix the position is the fix's,
// relative to the start, and the velocity comes from the fix's course and
// speed; without one the velocity is integrated from the inertial
// acceleration and the position from the velocity. The navigator's own dead
// reckoning (nav_track), when started, gives the state instead.
#include <cmath>

#include "accl/accl.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kKmhPerMs = 3.6;

// Where the filter started, when it started on the Earth: from a fix, or
// from a latitude and longitude the operator typed.
bool start_on_the_earth(Geodetic& start) {
    const InitialPosition& o = initial_position;
    start = {o.latDirection == 'S' ? -o.latitude : o.latitude,
             o.lonDirection == 'W' ? -o.longitude : o.longitude, o.altitude};
    return o.gpsFixUsed == 1 || o.latitude != 0.0 || o.longitude != 0.0;
}

// With a fix, the state at the fix's time of validity; without, the state at
// the step's clock reading.
void take_from_track(NavState& now) {
    NavTrack& t = nav_track;
    t.at_step =
        t.fix_for_step ? t.at_fix : track_at(day_unwrap_ms(clock_ms(step_end_time), t.ms), nullptr);
    t.fix_for_step = false;
    now.velX = t.at_step.vel[0];
    now.velY = t.at_step.vel[1];
    now.velZ = t.at_step.vel[2];
    now.posX = t.at_step.pos[0];
    now.posY = t.at_step.pos[1];
    now.posZ = t.at_step.pos[2];
}

}  // namespace

void propagate_nav_state() {
    NavState& now = nav_state;
    const NavState& prev = nav_state_prev;

    now.timeStep = time_step;
    now.accelX = ins_data.accelX;
    now.accelY = ins_data.accelY;
    now.accelZ = ins_data.accelZ;
    if (nav_track.started) {
        take_from_track(now);
        return;
    }

    // The accelerations are in g.
    now.velX = now.accelX * kGravity * time_step + prev.velX;
    now.velY = now.accelY * kGravity * time_step + prev.velY;
    now.velZ = now.accelZ * kGravity * time_step + prev.velZ;

    Geodetic start;
    double d[3];
    if (gps_fix_valid() && start_on_the_earth(start)) {
        // The fix itself, so the error of any dead-reckoned stretch before
        // it ends here; for consecutive fixes this is the sum of their
        // displacements.
        geodetic_offset(start, fix_geodetic(gps_fix, gps_position), d);
        now.posX = initial_position.posX + d[0];
        now.posY = initial_position.posY + d[1];
        now.posZ = initial_position.posZ + d[2];
        // The course and speed when the fix's epoch gave them.
        if (gps_fix.groundSpeedUnit[0] == 'K' && gps_fix.arcDegRef[0] == 'T') {
            const double speed = gps_fix.groundSpeed / kKmhPerMs;
            const double course = gps_fix.arcDeg * kRadiansPerDegree;
            now.velX = speed * std::cos(course);
            now.velY = speed * std::sin(course);
        }
        if (gps_fixes_consecutive() && time_step > 0.0) {
            now.velZ = (static_cast<double>(gps_fix.altitude) - gps_fix_prev.altitude) / time_step;
        }
        return;
    }
    if (gps_fixes_consecutive()) {
        // A start in coordinates only: the fixes are measured from each other.
        geodetic_offset(fix_geodetic(gps_fix_prev, gps_position_prev),
                        fix_geodetic(gps_fix, gps_position), d);
    } else {
        d[0] = now.velX * time_step, d[1] = now.velY * time_step, d[2] = now.velZ * time_step;
    }
    now.posX = prev.posX + d[0];
    now.posY = prev.posY + d[1];
    now.posZ = prev.posZ + d[2];
}
