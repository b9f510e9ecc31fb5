// Inertial-unit link: the command protocol and configuration sequence, polling
// for 24-byte samples with their checksum, and decoding into InsData.
//
// Packet (24 bytes, words big-endian two's complement):
//   0-1 not interpreted   2-3 word 1 (roll)   4-5 word 2 (pitch)   6-7 word 3 (yaw)
//   8-9 word 4 (accel x)  10-11 word 5 (y)    12-13 word 6 (z)     14-19 words 7-9 (raw)
//   20-21 not interpreted 22-23 checksum: the sum of bytes 2 to 21
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

constexpr int kInsPacketSize = 24;

// One decoded sample: rates in deg/s, angles in deg, accelerations in units
// of gravity with the fixed biases taken off, and the raw counts of words 7-9.
struct InsData {
    double rollRate = 0.0;
    double pitchRate = 0.0;
    double yawRate = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    double accelX = 0.0;
    double accelY = 0.0;
    double accelZ = 0.0;
    double word7 = 0.0;
    double word8 = 0.0;
    double word7Copy = 0.0;  // always equal to word7
    double word9 = 0.0;
};

extern InsData ins_data;  // the latest valid sample
// Written by the filter's state save only, and read by nothing: the saved
// cycle keeps its sample beside its matrices.
extern InsData ins_data_prev;

// Fixed accelerometer biases, subtracted after scaling.
constexpr double kInsAccelBiasX = 0.008690823809524;
constexpr double kInsAccelBiasY = 0.009368288461538;
constexpr double kInsAccelBiasZ = 0.997780065567734;

// The unit's g: a count x 3/32768 is the specific force in units of it
// (what a simulated unit divides its m/s^2 by, and what a decoded sample
// is multiplied by to give m/s^2 again).
constexpr double kInsGravity = 9.8312;

// What words 1-3 carry once configured: the unit's own attitude (angle
// mode, gpsins's own start-up) or its angular rates.
enum class InsWords { angles, rates };

// A unit that repeats itself, told by its sample counter (word 7) over its
// valid packets: once the counter has been seen to advance, a packet whose
// counter has stood still for more than kInsFrozenMs since that value first
// came is stale. A poll faster than the unit's own rate gets the same sample
// again within that time, which is not stale; nor is anything from a unit
// whose counter never moved (one that does not count).
constexpr double kInsFrozenMs = 1000.0;
class InsCounterWatch {
public:
    // The packet with `counter` read at `ms` (a clock in ms): true when stale.
    bool stale(double counter, double ms);
    // The last packet was stale: the counter has stood at counter() since
    // since_ms().
    bool frozen() const { return frozen_; }
    double counter() const { return counter_; }
    double since_ms() const { return since_ms_; }

private:
    bool seen_ = false;
    bool advanced_ = false;
    bool frozen_ = false;
    double counter_ = 0.0;
    double since_ms_ = 0.0;
};

// Runs the configuration sequence once: ping (up to twelve times), version,
// serial number, angle mode (with InsWords::angles only), zero-bias and
// time-constant delays. Returns 'P' when the unit answered, 'e' when it did
// not.
char configure_ins(InsWords words = InsWords::angles);

// A decoded sample's specific force along the unit's x, y and z in m/s^2,
// gravity included: the decoder's calibration at rest and level takes the
// z axis's 1 g off, which is put back (the x and y constants are the
// unit's offsets).
void ins_specific_force(const InsData& sample, double force[3]);
// Its angular rates about x, y and z in rad/s (words 1-3 in rate mode).
void ins_rates(const InsData& sample, double rates[3]);
// The unit's sample counter (word 7): the same in two packets when a poll
// came before the unit's next sample.
inline long ins_sample_counter(const InsData& sample) {
    return static_cast<long>(sample.word7);
}

// Obtains one valid sample and decodes it into ins_data. Modes 'P' and 'e'
// request with 'P' 'G', mode 'C' with 'C'; any other mode does nothing.
// Returns early (without decoding) when a stop is requested.
void poll_ins(char mode);

// Requests sent ahead of their replies, kept from one attempt to the next.
// The unit answers requests one by one in order, as they wait in its UART:
// with more than one in flight it has the next request when a reply ends,
// and a USB adapter's buffer fills and is sent on instead of waiting out
// its latency timer.
struct InsRequests {
    int ahead = 1;      // requests kept in flight while a reply is read and after
    int in_flight = 0;  // sent, their replies not yet read
};

// The log of each packet's arrival for a caller that polls in mode 'C',
// which writes no time.txt line: one line per ins_log.txt line, in
// time.txt's form (the UTC hour, minute, second and milliseconds).
extern const char* const kInsArrivalLog;

// One poll call's working state: the packet buffer, the invalid-packet
// counter and the logs, open from ins_poll_begin to ins_poll_end. A caller
// that must not wait for ever (the integrated navigator) makes a bounded
// number of ins_poll_attempt calls between the two.
struct InsPoll {
    unsigned char ins_data_sample[kInsPacketSize] = {};
    int invalid_packets = 0;
    bool line_failed = false;             // the last attempt's read or write call failed
    std::uint32_t bytes_read = 0;         // the last attempt's: 0 when nothing answered
    platform::SystemTime read_time = {};  // the last packet's time, as time.txt has it
    InsRequests requests;                 // the caller carries them from call to call
    bool log_arrivals = false;            // set before ins_poll_begin: kInsArrivalLog too
    std::FILE* ins_log = nullptr;
    std::FILE* time_log = nullptr;
    std::FILE* arrival_log = nullptr;
};
void ins_poll_begin(InsPoll& poll);
// One attempt: request (up to requests.ahead in flight), read, dump, log and
// validate one packet. Returns true when it was valid; it has then been
// decoded into ins_data, and with more than one request ahead the requests
// are topped up at once. After an invalid packet what is still coming is
// let come and discarded, and no request is in flight. After a failed read
// or write call the next attempt first waits a packet's read time-out.
bool ins_poll_attempt(InsPoll& poll, char mode);
void ins_poll_end(InsPoll& poll);

// The sum of bytes 2 to 21, as a double (0 to 5100).
double ins_checksum(const unsigned char* packet);
// True when the big-endian word at bytes 22-23 equals ins_checksum(packet).
bool ins_packet_valid(const unsigned char* packet);

// Decodes a validated 24-byte packet into ins_data (all thirteen fields). It
// also opens ins_calc.txt and closes it again, writing nothing.
void decode_ins_sample(const unsigned char* packet);

// The same decode without the open and close of ins_calc.txt: for a replay of
// many packets, which has opened it once with its first decode.
void decode_ins_words(const unsigned char* packet);

// Word n (1 to 9) of a packet as a signed count.
double ins_word(const unsigned char* packet, int n);

double scale_rate(double count);              // count * 150 / 32768, deg/s
double scale_angle(double count, char axis);  // 'r', 'p': * 180 / 32768; 'y': * 80 / 32768
double scale_accel(double count);             // count * 3 / 32768, g
