#include "installation.h"

#include <random>
#include <string>

#include "numbers.h"

namespace sim {

namespace {

const char* option(const InstrumentConfig& config, const char* name) {
    const auto it = config.extra.find(name);
    return it == config.extra.end() ? nullptr : it->second.c_str();
}

// Three numbers given by an option, or each drawn within +-largest[k].
void given_or_drawn(const char* given, const double largest[3], std::mt19937_64& random,
                    double out[3]) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double drawn[3];
    for (int k = 0; k < 3; ++k) drawn[k] = largest[k] * unit(random);
    if (given && read_numbers(given, out, 3)) return;
    for (int k = 0; k < 3; ++k) out[k] = drawn[k];
}

}  // namespace

bool levelled_unit(const InstrumentConfig& ins) {
    const char* axes = option(ins, "axes");
    return axes && std::string(axes) == "earth";
}

Car car_for(const InstrumentConfig& ins, const InstrumentConfig& gps) {
    Car car;
    double given[3];
    if (levelled_unit(ins)) {
        if (const char* v = option(ins, "to-axle"); v && read_numbers(v, given, 3)) {
            for (int k = 0; k < 3; ++k) car.ins_to_axle[k] = given[k];
        }
        if (const char* v = option(gps, "antenna"); v && read_numbers(v, given, 3)) {
            for (int k = 0; k < 3; ++k) car.gps_antenna[k] = given[k];
        }
        return car;
    }
    car.wgs84 = true;
    std::mt19937_64 random(ins.seed ^ 0x510e527fade682d1ULL);
    const double mount[3] = {2.0, 7.0, 7.0};
    const double arm[3] = {0.55, 0.55, 0.55};
    given_or_drawn(option(ins, "mount"), mount, random, car.mount);
    given_or_drawn(option(ins, "to-axle"), arm, random, car.ins_to_axle);
    given_or_drawn(option(gps, "antenna"), arm, random, car.gps_antenna);
    // A car's body squats as it speeds up and leans out of its turns, a
    // few tenths of a degree per m/s^2; its engine shakes it by a few
    // ten-thousandths of a degree (a few hundredths of a deg/s, some mg at
    // the unit), between 15 and 35 Hz (under the unit's Nyquist frequency).
    car.pitch_per_longitudinal = 0.3;
    car.roll_per_lateral = -0.4;
    std::uniform_real_distribution<double> amplitude(0.0002, 0.0005), hz(15.0, 35.0),
        phase(0.0, 6.283185307179586);
    for (Car::Tone* tone : {&car.roll_vibration, &car.pitch_vibration}) {
        tone->amplitude = amplitude(random);
        tone->hz = hz(random);
        tone->phase = phase(random);
    }
    return car;
}

}  // namespace sim
