// A simulated inertial unit running in this process on its own pseudo-
// terminal, mapped as COM8 for the code under test.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "ins_unit.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace testing_support {

class SimulatedInsUnit {
public:
    explicit SimulatedInsUnit(const sim::InstrumentConfig& config = sim::InstrumentConfig{})
        : unit_(config, motion_) {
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
