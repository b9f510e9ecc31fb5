// Places and times of day for the filter and the navigator: pure functions
// on doubles, below every layer that reckons with them.
#pragma once

// The Earth's radius the positions are reckoned on, m.
constexpr double kEarthRadiusM = 6378.14 * 1000.0;

// A latitude or longitude of a magnitude and a hemisphere letter in signed
// degrees: negative when the letter is `negative` ('S' or 'W').
inline double signed_degrees(double magnitude, char direction, char negative) {
    return direction == negative ? -magnitude : magnitude;
}

// A latitude and longitude (signed degrees) and an altitude (m).
struct Geodetic {
    double latitude;
    double longitude;
    double altitude;
};

// North, east and up metres from `from` to `to` on a sphere of the Earth's
// radius, at their mean latitude; the longitude change the short way round.
void geodetic_offset(const Geodetic& from, const Geodetic& to, double out[3]);

// ms of the day of a time of day.
double ms_of_day(double hour, double minute, double second, double milliseconds);
// A time of day (ms) put in the day that brings it nearest to `near`.
double day_unwrap_ms(double ms_of_day, double near);
