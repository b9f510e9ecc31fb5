// The simulated accelerometer module: it takes no commands and sends, at a
// steady rate, one 29-byte ASCII message per sample of the motion:
//   "x= 0.012 y=-0.981 z= 1.002 \r\n"
// x, y and z are the specific force in g along north, east and up: the
// vehicle's acceleration divided by the gravity factor, with the 1 g that
// holds the vehicle up added to z, so a module at rest reads
// "x= 0.000 y= 0.000 z= 1.000". Each value is "%6.3f" with noise of about
// 2 mg, held within +-9.999 g so that it always takes six characters and
// starts with a space or '-'; a space before the line end makes up the 29.
//
// Options besides the common faults: "rate" R sends R messages a second
// (default 10; at 9600 baud a message takes about 30 ms of the line);
// "no-line-end" sends each without its CR LF, 27 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "instrument.h"

namespace sim {

class AcclModule : public Instrument {
public:
    static constexpr std::uint32_t kBaud = 9600;
    static constexpr int kDefaultCom = 1;
    static constexpr double kDefaultRate = 10.0;  // messages a second

    AcclModule(const InstrumentConfig& config, const Motion& motion);
    ~AcclModule() override;

    // The message for values in g.
    static std::string encode_message(double x, double y, double z);

protected:
    void run() override;
    std::string format_payload(const std::string& bytes) const override;

private:
    double rate_ = kDefaultRate;
    bool no_line_end_ = false;  // messages sent without their CR LF
};

}  // namespace sim
