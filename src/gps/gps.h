// GPS receiver link: the NMEA checksum and the receiver's test command, the
// extraction of a GGA/VTG sentence pair into the GpsFix record, and the read
// loop that feeds it from gps_port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// One parsed GPS fix. Twenty-four four-byte fields in a fixed order, so that
// the filter can refresh gps_fix_prev from gps_fix with a plain record copy.
// Latitude and longitude are magnitudes in decimal degrees; the hemisphere is
// the first character of the direction texts.
struct GpsFix {
    std::int32_t utcTime;       // GGA time as hhmmss (fraction not read)
    std::int32_t localSeconds;  // local time of day, in seconds
    std::int32_t utcHour;
    std::int32_t localHour;  // UTC + 8, hours 16 to 23 UTC giving 0 to 7
    std::int32_t utcMinute;
    std::int32_t localMinute;
    std::int32_t utcSecond;
    std::int32_t localSecond;
    float latitude;  // ddmm.mmmm as read, then decimal degrees
    std::int32_t latDegrees;
    float latMinutes;
    char latDirection[4];  // "N" or "S"
    float longitude;       // dddmm.mmmm as read, then decimal degrees
    std::int32_t lonDegrees;
    float lonMinutes;
    char lonDirection[4];      // "E" or "W"
    std::int32_t positionFix;  // GGA fix quality; 0 is no fix
    std::int32_t satelliteNo;  // satellites in use
    float arcDeg;              // course over ground, degrees true
    char arcDegRef[4];         // "T"
    float groundSpeed;         // speed over ground, km/h
    char groundSpeedUnit[4];   // "K"
    float altitude;
    char altitudeUnit[4];  // "M"

    // Zeroes the numeric fields and leaves the texts alone (a global's texts
    // start out empty because static storage starts out zeroed).
    GpsFix();
};
// The record's fields by what they are, for the navigator's code (the
// record keeps its own names). Course and speed count only with their
// letters: a course true ('T'), a speed in km/h ('K').
inline int fix_quality(const GpsFix& fix) {
    return fix.positionFix;
}
inline int satellites_in_use(const GpsFix& fix) {
    return fix.satelliteNo;
}
inline bool course_given(const GpsFix& fix) {
    return fix.arcDegRef[0] == 'T';
}
inline double course_deg(const GpsFix& fix) {
    return fix.arcDeg;
}
inline bool speed_given(const GpsFix& fix) {
    return fix.groundSpeedUnit[0] == 'K';
}
inline double speed_kmh(const GpsFix& fix) {
    return fix.groundSpeed;
}

static_assert(sizeof(GpsFix) == 96, "GpsFix is 24 four-byte fields");
static_assert(std::is_trivially_copyable<GpsFix>::value, "GpsFix is copied as a whole record");

// The current fix and the previous one. gps_fix is written by the GPS link
// alone, as it applies an epoch (parse_gps_sentences, GpsSession); whoever
// uses the fix marks it used with mark_gps_fix_used, which clears its fix
// quality and nothing else, so that no fix counts for two filter steps.
// gps_fix_prev is written by the filter alone: at its start, from the fix it
// starts from, and by its save step.
extern GpsFix gps_fix_prev;
extern GpsFix gps_fix;
void mark_gps_fix_used();

// Receive buffers; they keep their contents from one parse to the next.
constexpr int kGpsBufferSize = 1200;  // longest text handed in, plus terminator
constexpr int kSentenceSize = 600;
extern char gps_buffer[kGpsBufferSize];   // after a fix: the text after the VTG
extern char gpgga_string[kSentenceSize];  // last GGA extracted, tail and CR LF
extern char gpvtg_string[kSentenceSize];  // last VTG extracted, tail and CR LF
extern std::int32_t gpvtg_end;            // index in gps_buffer of the VTG's last character

// NMEA 0183 checksum of a terminated sentence: the XOR of the characters
// after the first one up to the first '*'. Prints the sum in decimal. Mode
// 'w' writes "hh\r\n" and a terminator after the '*' (the caller leaves five
// bytes of room); mode 'r' checks that exactly those five bytes are there.
// Returns 1 on success, 0 when there is no '*' or the check fails.
int nmea_checksum(char* sentence, char mode);

// Sends the receiver its test command "$PMTK000*32\r\n" in a 600-byte block
// and shows whatever the receiver sends back.
void send_gps_command();

// Parses one chunk of received text (at most kGpsBufferSize - 1 characters
// are taken). Returns 1 for an accepted fix (a line in gps_data.txt), -1 for a
// parsed pair without a usable fix, 0 when no complete GGA then VTG pair is
// in the text.
int parse_gps_sentences(const char* text);

// Reads up to ten chunks from gps_port until a fix is accepted, and reports
// the outcome on the console.
void read_gps();

// ---------------------------------------------------------------------------
// The receiver's stream, epoch by epoch.
//
// A receiver sends one burst of sentences per epoch (its fix interval). An
// epoch is the sentences between two changes of the UTC time that GGA and
// RMC carry; a VTG, which has no time, belongs to the epoch it is sent in.
// GGA, VTG and RMC are read from any talker ($GPGGA, $GNGGA, $GLGGA, $BDGGA,
// $INGGA, ...). A sentence is used when its checksum is right or, without
// a "*hh", when it is whole and well formed; every field it gives must be a
// finite value in range. Course and speed come from the epoch's VTG, else
// from its RMC; a GGA without a usable course sentence still gives its
// position.

// The GGA fix qualities that are positions for the filter: 1 GPS, 2 DGPS or
// SBAS, 3 PPS, 4 RTK fixed, 5 RTK float, 9 SBAS. 0 (no fix), 6 (dead
// reckoning), 7 (manual) and 8 (simulator) are not.
bool gps_quality_is_position(std::int32_t quality);

// A record the filter may take as a position: such a quality, and not one
// or two satellites in use (a count of 0 is a receiver's way of giving none).
bool gps_position_fix(const GpsFix& fix);

// Latitude and longitude of the last GGA applied, in decimal degrees
// (magnitudes, as in GpsFix), worked out in double precision from the
// sentence's own text: GpsFix's four-byte fields cost up to 1.5 m. The
// filter keeps the previous one beside gps_fix_prev. Each remembers the
// record values it came with, so that a record filled another way is
// taken as it stands (gps_latitude, gps_longitude).
struct GpsPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    float fix_latitude = 0.0f;  // GpsFix::latitude when it was set
    float fix_longitude = 0.0f;
};
extern GpsPosition gps_position;
extern GpsPosition gps_position_prev;
// The record's latitude (longitude) in double precision: `p`'s when it
// belongs to `fix`, else the record's own.
double gps_latitude(const GpsFix& fix, const GpsPosition& p);
double gps_longitude(const GpsFix& fix, const GpsPosition& p);

// One epoch as the link uses it: its GGA and the sentence its course and
// speed come from (a VTG, else an RMC; empty when the epoch had neither),
// each as received without its line end.
struct GpsEpoch {
    std::string gga;
    std::string course;
    bool usable = false;  // the GGA is a position fix (gps_position_fix)
    double hdop = -1.0;   // the GGA's horizontal dilution of precision; -1: not given
    // The GGA's time of day with its fraction, s (-1: not given), and the
    // geoid's separation above the ellipsoid, m (0: not given).
    double utc_seconds = -1.0;
    double geoid_separation = 0.0;
    GpsFix fix;  // gps_fix and gps_position once the epoch was applied
    GpsPosition position;
    // The bytes the receiver sent from the epoch's first sentence to the end
    // of the one that completed it: their time on the line came before it.
    std::size_t line_bytes = 0;
};

// The receiver's session: the text not parsed yet, the epoch being
// gathered and the receiver's liveness. One per receiver; a test makes a
// fresh one. Nothing is lost at a read's end: a sentence cut by it is
// completed by the next read.
//
//   GpsSession gps;
//   for (;;) {
//       for (const GpsEpoch& e : gps.poll(1000)) ...;  // each applied to gps_fix
//   }
//
// Each completed epoch with a GGA is applied in order: its sentences are
// shown and appended to gps_log.txt, its fields go into gps_fix (and
// gps_position), and a usable one is a line of gps_data.txt.
class GpsSession {
public:
    // Reads what the receiver sends from gps_port, for at most `wait_ms`
    // (0: only what waits now), and returns as soon as an epoch has
    // completed, or at a stop request. A receiver silent for longer than
    // kGpsSilentMs is not waited for. The epochs with a GGA completed, in
    // order (an epoch without one also ends the wait).
    std::vector<GpsEpoch> poll(std::uint32_t wait_ms);

    // The text of a read, as it came, at `now_ms` (tick count). Complete
    // epochs are applied and kept for take_epochs().
    void feed(const char* bytes, std::size_t count, std::uint32_t now_ms);
    // The epoch being gathered is complete (the line went quiet after it, or
    // the input ended).
    void end_epoch();
    std::vector<GpsEpoch> take_epochs();
    // Text of gps_log.txt: the epochs that a live session logged, each its
    // GGA line and the course line after it, applied again as they were
    // (the replay). replay_log takes one live read's text whole; a reader
    // that streams the log gives it in parts, in order, and then ends it.
    void replay_log(const char* text, std::size_t count);
    void replay_log_part(const char* text, std::size_t count);
    void replay_log_end();

    // Bytes taken from the receiver since the session began.
    std::size_t bytes_read() const;
    // GGA, VTG and RMC sentences that came damaged (a checksum that does not
    // hold, cut, a value out of range) since the session began.
    long sentences_rejected() const;
    // Sentences whose checksum held, of any type, since the session began.
    long sentences_framed() const;
    // The line failed at the last poll (read error, vanished device).
    bool line_failed() const { return line_failed_; }
    // Bytes came from the receiver within kGpsSilentMs of the last poll.
    bool receiver_alive(std::uint32_t now_ms) const;
    // The last diagnosis printed ("GPS: receiving RMC and GSV, no GGA"), once
    // each, for a caller that shows it elsewhere too; empty once taken.
    std::string take_notice();

    GpsSession();
    ~GpsSession();
    GpsSession(const GpsSession&) = delete;
    GpsSession& operator=(const GpsSession&) = delete;

    struct State;

private:
    // "$xxGGA,": the characters that tell a logged line beginning an epoch.
    static constexpr std::size_t kReplayHead = 7;
    void replay_line_start();

    std::unique_ptr<State> state_;
    bool line_failed_ = false;
};

// A receiver silent this long is taken as gone and not waited for; one
// heard from is waited for until an epoch completes (its next burst is at
// most an epoch away).
constexpr std::uint32_t kGpsSilentMs = 3000;
// The line quiet this long after a GGA ends its epoch.
constexpr std::uint32_t kGpsEpochGapMs = 300;
