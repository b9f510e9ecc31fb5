// The vehicle's true motion, shared by every simulated instrument: a reference
// drive on flat ground, from rest, with accelerating, cruising, turns, a stop
// and driving on; after its end the vehicle stays stopped.
//
// Axes: x = north, y = east, z = up, in metres from the start point. Heading
// (yaw) is measured from north towards east, in degrees.
#pragma once

#include <vector>

namespace sim {

// Where the drive starts: latitude and longitude in signed degrees (north and
// east positive), altitude in metres.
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
           double initial_heading);

    Truth at(double t) const;
    double duration() const { return duration_; }  // end of the last change
    double distance() const { return distance_; }  // m driven in all
    const StartPoint& start() const { return start_; }

    static constexpr double kEarthRadius = 6378140.0;  // m

private:
    double speed(double t) const;
    double speed_rate(double t) const;
    double heading(double t) const;       // deg
    double heading_rate(double t) const;  // deg/s
    void integrate();

    StartPoint start_;
    std::vector<Ramp> speed_;
    std::vector<Ramp> heading_;
    double initial_heading_;
    double duration_ = 0.0;
    double distance_ = 0.0;
    // North and east positions at every kStep seconds of the drive.
    std::vector<double> north_, east_;
    static constexpr double kStep = 0.01;
};

}  // namespace sim
