// Helpers of the inertial-unit tests: a simulated unit running in this
// process on its own pseudo-terminal (mapped as COM8), and the console dump
// lines a run should show.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ins/ins.h"
#include "ins_unit.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "support/console.h"

namespace testing_support {

// What f printed. Checks belong after the capture has ended: a failure
// printed while it runs would be captured too.
template <typename F>
std::string console_of(F&& f) {
    ConsoleCapture console;
    f();
    return console.take();
}

// Opens COM8 and runs the configuration sequence; what the sequence printed
// (the opener's lines left out) and its result.
inline std::string configure_on_com8(char* mode) {
    ConsoleCapture console;
    open_ins_port(8);
    console.take();
    *mode = configure_ins();
    return console.take();
}

// The dump lines of `bytes` under `name`, a non-printable byte shown as '.'.
inline std::string dump_lines(const char* name, const std::string& bytes) {
    std::string out;
    char line[64];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::snprintf(line, sizeof line, "%s[%02zu] = %02x %c %03d\n", name, i, b,
                      b >= 0x20 && b < 0x7f ? b : '.', b);
        out += line;
    }
    return out;
}

class SimulatedInsUnit {
public:
    // The ideal unit (no accelerometer bias or noise beyond a count's): the
    // tests compare its samples with the motion.
    explicit SimulatedInsUnit(sim::InstrumentConfig config = sim::InstrumentConfig{})
        : unit_((config.extra.emplace("ideal", "1"), config.extra.emplace("axes", "earth"), config),
                motion_) {
        setenv("COM8", unit_.slave_path().c_str(), 1);
        unit_.start();
    }
    ~SimulatedInsUnit() {
        if (ins_port != 0 && ins_port != platform::kInvalidHandle) {
            platform::close_device(ins_port);
        }
        unit_.stop();
    }

    sim::InsUnit& unit() { return unit_; }
    // What the unit sent, complete: the unit is stopped first, since it
    // records an item only after its last byte went out, and a program that
    // has just read that byte may be ahead of it.
    const sim::Record& record_when_stopped() {
        unit_.stop();
        return unit_.record();
    }
    const sim::Motion& motion() const { return motion_; }

    // What the program sent, once at least `count` bytes have come (or after
    // two seconds).
    std::string received(std::size_t count) const {
        for (int i = 0; i < 200 && unit_.received().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return unit_.received();
    }

private:
    sim::Motion motion_;
    sim::InsUnit unit_;
};

}  // namespace testing_support
