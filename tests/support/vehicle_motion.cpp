/*
 * Simulates a drive and the instruments that would record it. drive samples the route at a fixed
 * rate: speed and attitude come in closed form from the legs, while the rear axle's position is
 * integrated step by step, and the unit's and antenna's states are derived from it at each sample.
 * measure and Receiver::fix then add errors to those truths, each drawing from its own seeded
 * generator. A Receiver carries its wandering error from one fix to the next, so fixes have to be
 * asked for in time order.
 */
#include "support/vehicle_motion.h"

#include <Eigen/Geometry>
#include <cmath>

namespace motion {

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kG = 9.80665;
constexpr double kQuarterTurn = 1.5707963267948966;

Eigen::Matrix3d turn(int axis, double angle) {
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::Unit(axis)).matrix();
}

// Forward-left-up axes at (roll, pitch, heading) in east-north-up.
Eigen::Matrix3d axes(double roll, double pitch, double heading) {
    // Heading runs clockwise from north but the turn about up is counterclockwise from east, so
    // heading 90 degrees gives no turn and forward is east. Pitch is negated because a positive
    // turn about the left axis lowers the nose.
    return turn(2, kQuarterTurn - heading) * turn(1, -pitch) * turn(0, roll);
}

struct Kinematics {
    double speed = 0.0, heading = 0.0, pitch = 0.0;  // m/s, rad, rad
    double accel = 0.0, turn_rate = 0.0, pitch_rate = 0.0;
};

// Each leg adds its rates times the time spent in it, clamped to 0..duration: with legs of 10 s
// and 5 s, t = 12 counts 10 s of the first and 2 s of the second. A boundary belongs to the later
// leg, and from the route's end on the rates are zero. Heading is not wrapped, so it can pass 360
// degrees.
Kinematics at(const Route& route, double t) {
    Kinematics k{route.speed, route.heading * kDeg, 0.0, 0.0, 0.0, 0.0};
    double start = 0.0;
    for (const Leg& leg : route.legs) {
        const double in = std::fmin(std::fmax(t - start, 0.0), leg.duration);
        k.speed += leg.accel * in;
        k.heading += leg.turn_rate * kDeg * in;
        k.pitch += leg.pitch_rate * kDeg * in;
        if (t >= start && t < start + leg.duration) {
            k.accel = leg.accel;
            k.turn_rate = leg.turn_rate * kDeg;
            k.pitch_rate = leg.pitch_rate * kDeg;
        }
        start += leg.duration;
    }
    return k;
}

double duration(const Route& route) {
    double d = 0.0;
    for (const Leg& leg : route.legs) d += leg.duration;
    return d;
}

Eigen::Vector3d velocity_of(const Kinematics& k) {
    return k.speed * axes(0.0, k.pitch, k.heading).col(0);
}

// The radii and the cosine are taken at the starting point, which suits short moves away from the
// poles.
geodesy::Geodetic step(const geodesy::Geodetic& p, const Eigen::Vector3d& v, double dt) {
    const double rm = geodesy::meridian_radius(p.latitude) + p.height;
    const double rn = geodesy::prime_vertical_radius(p.latitude) + p.height;
    return {p.latitude + v.y() / rm * dt, p.longitude + v.x() / (rn * std::cos(p.latitude)) * dt,
            p.height + v.z() * dt};
}

geodesy::Geodetic offset(const geodesy::Geodetic& p, const Eigen::Vector3d& enu) {
    // A velocity held for one second is a displacement in metres.
    return step(p, enu, 1.0);
}

}  // namespace

std::vector<Truth> drive(const Route& route, double rate) {
    const double dt = 1.0 / rate;
    // Both ends are sampled, hence the + 1. The small term saves a product that rounds just below
    // a whole number: 0.29 s at 100 Hz computes as 28.999999999999996 and must still give 29
    // steps.
    const int n = static_cast<int>(std::floor(duration(route) * rate + 1e-9)) + 1;
    // The mounting: right-handed turns, yaw first.
    const Eigen::Matrix3d vehicle_from_unit = turn(2, route.mount_yaw * kDeg) *
                                              turn(1, route.mount_pitch * kDeg) *
                                              turn(0, route.mount_roll * kDeg);
    std::vector<Truth> out;
    out.reserve(n);
    geodesy::Geodetic p = route.start;
    for (int i = 0; i < n; ++i) {
        const double t = i * dt;
        const Kinematics k = at(route, t);
        const Eigen::Matrix3d c_nv = axes(0.0, k.pitch, k.heading);
        const Eigen::Matrix3d c_nb = c_nv * vehicle_from_unit;
        const Eigen::Vector3d v = velocity_of(k);
        // The vehicle's turn rate in its axes (heading clockwise, pitch up).
        const Eigen::Vector3d w_nv(-k.turn_rate * std::sin(k.pitch), -k.pitch_rate,
                                   -k.turn_rate * std::cos(k.pitch));
        const Eigen::Vector3d forward = c_nv.col(0);
        // The second term is the centripetal part: 10 m/s turning clockwise at 0.1 rad/s on the
        // level gives 1 m/s^2 to the right.
        const Eigen::Vector3d v_dot =
            k.accel * forward + k.speed * (c_nv * w_nv.cross(Eigen::Vector3d::UnitX()));
        // The route is the rear axle's; the unit sits at -axle_arm from it
        // and moves with the turn about it (rates constant within a leg).
        const Eigen::Vector3d r = -route.axle_arm;
        const geodesy::Geodetic unit = offset(p, c_nv * r);
        const Eigen::Vector3d v_unit = v + c_nv * w_nv.cross(r);
        const Eigen::Vector3d a_unit = v_dot + c_nv * w_nv.cross(w_nv.cross(r));
        const double rm = geodesy::meridian_radius(unit.latitude) + unit.height;
        const double rn = geodesy::prime_vertical_radius(unit.latitude) + unit.height;
        const Eigen::Vector3d w_ie(0.0, geodesy::kEarthRate * std::cos(unit.latitude),
                                   geodesy::kEarthRate * std::sin(unit.latitude));
        const Eigen::Vector3d w_en(-v_unit.y() / rm, v_unit.x() / rn,
                                   v_unit.x() * std::tan(unit.latitude) / rn);
        const Eigen::Vector3d g(0.0, 0.0, -geodesy::normal_gravity(unit.latitude, unit.height));

        Truth s;
        s.t = t;
        s.unit = unit;
        s.antenna = offset(unit, c_nv * route.antenna_arm);
        s.velocity = v_unit;
        s.heading = k.heading / kDeg;
        s.pitch = k.pitch / kDeg;
        // The transposes take vehicle and level axes into the unit's. At rest only the Earth's
        // rate is left.
        s.gyro = vehicle_from_unit.transpose() * w_nv + c_nb.transpose() * (w_ie + w_en);
        // Gravity points down and is subtracted, so a level unit at rest reads about +9.8 upwards.
        s.specific_force = c_nb.transpose() * (a_unit + (2.0 * w_ie + w_en).cross(v_unit) - g);
        out.push_back(s);

        // Simpson's rule over the step: the path is known at any time.
        const Eigen::Vector3d v_mid = velocity_of(at(route, t + 0.5 * dt));
        const Eigen::Vector3d v_end = velocity_of(at(route, t + dt));
        // Only the axle's position is carried on; the lever arms are applied afresh at each
        // sample.
        p = step(p, (v + 4.0 * v_mid + v_end) / 6.0, dt);
    }
    return out;
}

std::vector<strapdown::ImuSample> measure(const std::vector<Truth>& truth, const UnitErrors& e,
                                          std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<strapdown::ImuSample> out;
    out.reserve(truth.size());
    const double rate = truth.size() > 1 ? 1.0 / (truth[1].t - truth[0].t) : 100.0;
    // A density times the root of the sample rate is the deviation per sample: 0.004
    // deg/s/sqrt(Hz) at 100 Hz gives 0.04 deg/s. The rate comes from the first two truths, so
    // these must be evenly spaced.
    const double gyro_sigma = e.gyro_noise * kDeg * std::sqrt(rate);
    const double accel_sigma = e.accel_noise * kG * std::sqrt(rate);
    for (const Truth& s : truth) {
        strapdown::ImuSample m;
        m.t = s.t;
        for (int i = 0; i < 3; ++i) {
            // Gyro and accelerometer draw in turn from one stream; another draw or order changes
            // the noise a seed gives.
            m.gyro(i) = (1.0 + e.gyro_scale(i)) * s.gyro(i) + e.gyro_bias(i) * kDeg +
                        gyro_sigma * normal(random);
            m.specific_force(i) =
                s.specific_force(i) + e.accel_bias(i) * 1e-3 * kG + accel_sigma * normal(random);
        }
        out.push_back(m);
    }
    return out;
}

Receiver::Receiver(const ReceiverErrors& errors, std::uint64_t seed)
    : errors_(errors), random_(seed) {}

strapdown::Fix Receiver::fix(const Truth& truth, double dt) {
    const Eigen::Vector3d scale(1.0, 1.0, 1.5);
    // The first error is drawn at full spread, so there is no settling time, and `dt` is not used.
    if (!started_) {
        for (int i = 0; i < 3; ++i) wander_(i) = errors_.wandering * scale(i) * normal_(random_);
        started_ = true;
    } else {
        // The two weights keep the variance constant: dt equal to wander_time gives 0.368 and
        // 0.930, whose squares add up to 1.
        const double a = std::exp(-dt / errors_.wander_time);
        for (int i = 0; i < 3; ++i)
            wander_(i) = a * wander_(i) +
                         std::sqrt(1.0 - a * a) * errors_.wandering * scale(i) * normal_(random_);
    }
    Eigen::Vector3d error = wander_;
    for (int i = 0; i < 3; ++i) error(i) += errors_.white * scale(i) * normal_(random_);
    const geodesy::Geodetic p = offset(truth.antenna, error);
    strapdown::Fix f;
    f.t = truth.t;
    f.latitude = p.latitude / kDeg;
    f.longitude = p.longitude / kDeg;
    f.height = p.height;
    f.quality = errors_.quality;
    f.hdop = errors_.hdop;
    f.satellites = 9;
    // Truth holds east first, so y is the north part.
    f.velocity_north_east =
        Eigen::Vector2d(truth.velocity.y() + errors_.velocity * normal_(random_),
                        truth.velocity.x() + errors_.velocity * normal_(random_));
    return f;
}

Eigen::Vector3d north_east_up(const geodesy::Geodetic& from, const geodesy::Geodetic& to) {
    const geodesy::LocalOffset d = geodesy::local_offset_from(from, to);
    return {d.north, d.east, d.up};
}

}  // namespace motion
