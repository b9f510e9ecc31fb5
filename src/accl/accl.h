// Accelerometer link: one reading of the module on accl_port takes one
// 29-byte ASCII message, cuts the x, y and z values (in g) out of it, scales
// them into accelerations and integrates them over the time since the
// previous reading into a velocity and a position step. Every stage is shown
// on the console and each reading appends one line to accl.txt. A message
// whose axis value is not a number ("x= abc") is named on the console and
// gives no reading, as a dead line gives none: the running values are kept.
#pragma once

#include <cstdint>

// Metres per second squared in one g, as the system uses it everywhere.
constexpr double kGravity = 9.8312;

// One message from the module, e.g. "x= 0.012 y=-0.981 z= 0.100\r\n" padded
// to 29 bytes.
constexpr int kAcclMessageSize = 29;

// A dead line is retried this many times in a row before a reading gives up.
constexpr int kAcclReadAttempts = 10;

// Running values, all 0.0 at program start; each is x, y, z where it has
// three members.
extern double accl_start_time;        // ms: tick count just before the previous message read
extern double accl_end_time;          // ms: tick count at the start of the current reading
extern double accl_time_step;         // s: from accl_start_time to accl_end_time
extern double accl_acceleration[3];   // m/s^2 of the latest reading
extern double accl_velocity[3];       // m/s of the latest full reading
extern double accl_position[3];       // m: position step of the latest full reading
extern double accl_velocity_prev[3];  // m/s carried into the next reading

// Kinds of reading; any other value is a full integration step.
constexpr int kAcclFirstReading = 1;   // discards one message, integrates over 0 s
constexpr int kAcclVelocityStart = 2;  // sets accl_velocity_prev only
constexpr int kAcclFullReading = 0;    // integrates over the time since the last one

void read_accelerometer(int type);

// What a reading took from the line, for a caller that must tell a module's
// messages from what is not one: the bytes read (the discarded message's
// too), whether the message was framed as the module frames it (its 29
// bytes ending with the line end), and whether each of its three axes had
// its label (an axis without one reads 0.0).
struct AcclReadResult {
    bool taken = false;  // the running values are this message's
    bool framed = false;
    bool labelled = false;
    std::uint32_t bytes = 0;
};
// read_accelerometer, telling what the reading took.
AcclReadResult read_accelerometer_checked(int type);

// Keeps a reader on the module's messages. A reading of its 29 bytes that
// began inside a message leaves the next one begun inside one too, for
// ever: each read takes the tail of one message and the head of the next.
// After such a reading the line is left until it has been quiet for
// kAcclQuietMs (the gap between two messages, longer than the line's FIFO
// slices) and cleared there, so that the next reading starts on a message.
constexpr double kAcclQuietMs = 20.0;
class AcclAligner {
public:
    // False while a reading must wait for the gap (clearing the line there).
    bool ready(double now_ms);
    // After each reading.
    void took(const AcclReadResult& reading) { realigning_ = realigning_ || !reading.framed; }

private:
    bool realigning_ = false;
    std::uint32_t waiting_ = 0xffffffffu;  // bytes waiting when last seen
    double since_ms_ = 0.0;                // since when that many have waited
};

// The value texts of one message: at most six characters each, empty when
// the axis label is absent.
struct AcclValues {
    char xval[8];
    char yval[8];
    char zval[8];
};

// Finds each axis label (letter in either case, '=', then ' ' or '-') at
// positions 0 to 22 of a 29-byte message and takes the six characters from
// the sign on (five at position 22); a later label replaces an earlier one.
AcclValues scan_accl_message(const char (&message)[kAcclMessageSize]);
