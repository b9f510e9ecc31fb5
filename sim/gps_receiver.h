// The simulated GPS receiver. It fixes at 1, 2, 5 or 10 Hz, at whole
// multiples of the period on its own UTC clock, and sends each epoch's NMEA
// 0183 sentences, GGA first and VTG last:
//   $GPGGA,085941.00,0117.40000,N,10351.00000,E,1,08,0.9,15.0,M,10.0,M,,*5C
//   $GPGSA,A,3,02,05,08,10,13,16,18,21,,,,,1.6,0.9,1.3*3F
//   $GPGSV,3,3,10,24,73,192,38,26,72,298,32*78
//   $GPRMC,085941.00,A,0117.40000,N,10351.00000,E,0.00,0.00,211226,,,A*5E
//   $GPVTG,000.0,T,,M,0.0,N,0.0,K,A*0D
// Every epoch has GGA, RMC and VTG; the epoch on a whole second also has GSA
// and one part of GSV between them (the parts take turns, one a second), as
// receivers at high rates leave the satellites to once a second so that the
// line carries the rest. At 1 Hz every epoch is the whole set.
// Time and date come from the receiver's UTC clock (hhmmss.ss, the epoch's
// time of validity), the position from the motion's latitude, longitude and
// altitude at that time (GGA's field 9 above the geoid, field 11 the geoid's
// separation, Motion::kGeoidSeparation), the course and speed from its
// velocity, each with the receiver's error (gps_error.h) added: by default
// fixes that wander by about 2 m RMS horizontally, with HDOP following the
// error.
// Without a fix the epoch still carries the time, and every position,
// course and speed field is empty (GGA fix quality 0, 00 satellites).
//
// Time: the line's clock is the PC's. The receiver's UTC is the PC's clock
// minus "time-offset", and an epoch's sentences leave "latency" after its
// time of validity.
//
// It answers the test command $PMTK000 (with a good checksum) with
// "$PMTK001,0,3*30" between two epochs; another $PMTK command gets
// "$PMTK001,<command>,1" (not supported), one with a bad checksum nothing.
//
// Options besides the common faults (which count sentences):
//   "fix-after" S    no fix for the first S seconds (default 3)
//   "outage" T,D     no fix from T seconds for D seconds; several outages
//                    are given as "T,D;T,D"
//   "error" M        mean horizontal RMS of the fix error in metres (default
//                    2; HDOP and the satellites in use follow from it)
//   "ideal"          the noise-free receiver: the motion itself, rounded to
//                    the sentences' digits (as "error" 0), with no latency
//   "hemisphere" XY  the motion's position mirrored into hemispheres X (N or
//                    S) and Y (E or W); by default the signs of the position
//                    decide
//   "quality" Q      GGA fix quality while there is a fix (default 1)
//   "satellites" N   satellites in use while there is a fix (default from the
//                    error: 8 for 2 m; 0-12)
//   "rate" HZ        fixes a second: 1 (default), 2, 5 or 10
//   "baud" N         the line's rate (default 4800); it must carry the rate's
//                    sentences (lowest_baud)
//   "latency" MS     from a fix's time of validity to its sentences leaving
//                    (default drawn from the seed in 50-300 ms; 0 if ideal)
//   "time-offset" S  the PC's clock reads the receiver's UTC plus S seconds
//   "multipath" T,D,M  from T seconds for D seconds the fixes jump M metres
//                    (GpsMultipath); several episodes as "T,D,M;T,D,M"
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "gps_error.h"
#include "instrument.h"

namespace sim {

class GpsReceiver : public Instrument {
public:
    static constexpr std::uint32_t kBaud = 4800;
    static constexpr int kDefaultCom = 2;

    struct Settings {
        double fix_after = 3.0;
        struct Outage {
            double from, length;  // s
        };
        std::vector<Outage> outages;
        double error = GpsError::kDefaultHorizontalRms;  // m, horizontal RMS
        char north_south = 0;  // 'N' or 'S' to force the hemisphere, 0 for the sign's
        char east_west = 0;
        int quality = 1;
        int satellites = 8;
        double pdop = 1.6, hdop = 0.9, vdop = 1.3;  // GGA's HDOP, GSA's three (means)
        int rate = 1;                               // fixes a second
        std::uint32_t baud = kBaud;
        double latency = 0.0;      // s, from a fix's time of validity to its sentences leaving
        double time_offset = 0.0;  // s, the PC's clock (the line's) minus the receiver's UTC
        std::vector<MultipathEpisode> multipath;
    };

    // The rates the receiver fixes at, and the line rates it can be given.
    static constexpr int kRates[] = {1, 2, 5, 10};
    static constexpr std::uint32_t kBauds[] = {4800, 9600, 19200, 38400, 57600, 115200};
    // Most bytes of an epoch's GGA, RMC and VTG, and of the GSA and GSV that
    // come once a second.
    static constexpr int kEpochBytes = 200;
    static constexpr int kSatelliteBytes = 140;
    // The lowest line rate whose whole-second epoch takes at most 90 % of the
    // period at `rate` fixes a second (4800 for 1 Hz, 38400 for 10 Hz); 0
    // when none does.
    static std::uint32_t lowest_baud(int rate);
    // The receiver's settings from its options. An option the receiver cannot
    // take is left at its default; problem() names it.
    static Settings settings_of(const InstrumentConfig& config);
    // What is wrong with the options, as one line naming the option ("--gps-"
    // and its name), or empty.
    static std::string problem(const InstrumentConfig& config);

    GpsReceiver(const InstrumentConfig& config, const Motion& motion);
    ~GpsReceiver() override;

    const Settings& settings() const { return settings_; }
    // Whether the receiver has a fix `t` seconds after its start.
    bool fixed_at(double t) const;

    // One epoch's sentences, each with its checksum and CR LF: for the
    // vehicle state `truth` at `utc` (seconds since 1970, UTC). `gsv_part`
    // picks the GSV part sent (taken modulo their number); without
    // `satellites` the epoch has no GSA or GSV.
    static std::vector<std::string> epoch(const Truth& truth, double utc, bool fixed,
                                          const Settings& settings, int gsv_part,
                                          bool satellites = true);
    // The motion as the receiver measures it: `truth` moved by `error`.
    static Truth measured(const Truth& truth, const GpsOffset& error);
    // "$" + body + "*hh\r\n".
    static std::string sentence(const std::string& body);
    // A sentence as the record shows it: as text, its line end and any other
    // byte outside printable ASCII escaped.
    static std::string escaped(const std::string& bytes);

protected:
    void run() override;
    std::string format_payload(const std::string& bytes) const override;

private:
    void take(char c);  // one byte from the program
    // The epoch of fix time `utc` (the receiver's), `t` seconds into the drive.
    bool send_epoch(double utc, bool whole_second, double t);

    Settings settings_;
    GpsError error_;
    GpsMultipath multipath_;
    double last_epoch_ = 0.0;  // UTC of the previous epoch, 0 before the first
    std::string command_;      // the command line being received
    std::string replies_;      // acknowledgements waiting for the gap after an epoch
    int epochs_ = 0;
};

}  // namespace sim
