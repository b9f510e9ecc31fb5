// The vehicle's true motion, shared by every simulated instrument: by default
// a reference drive on flat ground, from rest, with accelerating, cruising,
// turns, a stop and driving on; after its end the vehicle stays stopped. A
// drive may climb and descend (grades), and a fitted car (Car) gives the
// body its pitch and roll on the road, a little vibration, and places the
// inertial unit and the GPS antenna apart from the rear axle, whose middle
// is the point that follows the drive's path.
//
// Axes: x = north, y = east, z = up, in metres from the start point. Heading
// (yaw) is measured from north towards east, in degrees; pitch is positive
// with the nose up, roll positive with the right side down. The vehicle's
// own axes, and the unit's, are x forward, y left, z up.
#pragma once

#include <vector>

namespace sim {

// Where the drive starts: latitude and longitude in signed degrees (north and
// east positive), altitude in metres above the geoid.
struct StartPoint {
    double latitude = 1.2900;
    double longitude = 103.8500;
    double altitude = 15.0;
};

// The vehicle's state at one time.
struct Truth {
    double t = 0.0;  // seconds since the drive began
    double north = 0.0, east = 0.0, up = 0.0;
    double velNorth = 0.0, velEast = 0.0, velUp = 0.0;      // m/s
    double accNorth = 0.0, accEast = 0.0, accUp = 0.0;      // m/s^2
    double roll = 0.0, pitch = 0.0, yaw = 0.0;              // deg
    double rollRate = 0.0, pitchRate = 0.0, yawRate = 0.0;  // deg/s
    double speed = 0.0;                                     // m/s along the heading
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    // The fields above are the inertial unit's (its position, velocity and
    // acceleration; the vehicle's attitude). The unit's own attitude, with
    // its mounting, and what its gyros and accelerometers truly sense in its
    // axes: the angular rate against the stars (deg/s, the Earth's rotation
    // included) and the specific force (m/s^2, about +g on z at rest).
    double unitRoll = 0.0, unitPitch = 0.0, unitYaw = 0.0;
    double gyro[3] = {0.0, 0.0, 0.0};
    double force[3] = {0.0, 0.0, 0.0};
    // The GPS antenna's position.
    double antennaNorth = 0.0, antennaEast = 0.0, antennaUp = 0.0;
    double antennaLatitude = 0.0, antennaLongitude = 0.0, antennaAltitude = 0.0;

    // This truth with the antenna's position in place of the unit's.
    Truth at_antenna() const;
};

// How a car carries its instruments and moves its body on the road. The
// default is the levelled world the simulator first had: the unit at the
// axle, square, and the antenna with it.
struct Car {
    // Mounting (deg): right-handed turns about the vehicle's axes that take
    // them into the unit's, yaw (about z) first, then pitch (about the new
    // y), then roll (about the new x).
    double mount[3] = {0.0, 0.0, 0.0};  // roll, pitch, yaw
    // Lever arms in the vehicle's axes (m): from the unit to the middle of
    // the rear axle, and from the unit to the GPS antenna.
    double ins_to_axle[3] = {0.0, 0.0, 0.0};
    double gps_antenna[3] = {0.0, 0.0, 0.0};
    // The body's pitch (nose up) per m/s^2 of acceleration along the road,
    // and its roll (right side down) per m/s^2 to the right in a turn. The
    // levelled world leans into turns; a car leans out (negative).
    double pitch_per_longitudinal = 0.5;
    double roll_per_lateral = 0.5;
    // Engine vibration: two small oscillations of the body, in roll and in
    // pitch (deg amplitude, Hz, phase in rad).
    struct Tone {
        double amplitude = 0.0, hz = 0.0, phase = 0.0;
    };
    Tone roll_vibration, pitch_vibration;
    // The drive's metres as the start's local level frame on WGS-84, placed
    // by geodesy (a bolted-in car), or on the levelled world's sphere of
    // kEarthRadius that the old navigator reckons on (north / R in latitude).
    bool wgs84 = false;
};

// A smooth change of a quantity by `change` between t0 and t1.
struct Ramp {
    double t0;
    double t1;
    double change;
};

class Motion {
public:
    // The reference drive (about six minutes).
    explicit Motion(const StartPoint& start = StartPoint{});
    // A drive of the given speed changes (m/s) and heading changes (deg).
    Motion(const StartPoint& start, std::vector<Ramp> speed, std::vector<Ramp> heading,
           double initial_heading, std::vector<Ramp> grade = {});

    // Puts the car's body law and instruments in place (before instruments
    // read the motion).
    void fit(const Car& car) { car_ = car; }
    const Car& car() const { return car_; }

    Truth at(double t) const;
    double duration() const { return duration_; }  // end of the last change
    double distance() const { return distance_; }  // m driven in all
    const StartPoint& start() const { return start_; }

    static constexpr double kEarthRadius = 6378140.0;  // m
    // The altitudes (StartPoint's, Truth's, GGA's field 9) are above the
    // geoid, which lies this far above the ellipsoid everywhere (GGA's field
    // 11): the ellipsoidal height is the altitude plus it.
    static constexpr double kGeoidSeparation = 10.0;   // m
    static constexpr double kEarthRate = 7.292115e-5;  // rad/s
    // WGS-84 normal gravity (m/s^2) at a latitude (deg) and height (m).
    static double normal_gravity(double latitude, double height);

private:
    double speed(double t) const;
    double speed_rate(double t) const;
    double heading(double t) const;                              // deg
    double heading_rate(double t) const;                         // deg/s
    double grade(double t) const;                                // rise over run
    double grade_rate(double t) const;                           // 1/s
    void attitude(double t, double* roll, double* pitch) const;  // deg
    void integrate();
    void sense(Truth& x) const;
    // The latitude and longitude (deg) and altitude (m) of a point at
    // metres from the start, in the world the car sets.
    void place(double north, double east, double up, double* latitude, double* longitude,
               double* altitude) const;

    StartPoint start_;
    std::vector<Ramp> speed_;
    std::vector<Ramp> heading_;
    double initial_heading_;
    std::vector<Ramp> grade_;  // percent
    Car car_;
    double duration_ = 0.0;
    double distance_ = 0.0;
    // The axle's positions at every kStep seconds of the drive.
    std::vector<double> north_, east_, up_;
    static constexpr double kStep = 0.01;
};

}  // namespace sim
