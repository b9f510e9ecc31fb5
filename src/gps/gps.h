// GPS receiver link: the NMEA checksum and the receiver's test command, the
// extraction of a GGA/VTG sentence pair into the GpsFix record, and the read
// loop that feeds it from gps_port.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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
static_assert(sizeof(GpsFix) == 96, "GpsFix is 24 four-byte fields");
static_assert(std::is_trivially_copyable<GpsFix>::value, "GpsFix is copied as a whole record");

// The current fix, written only by parse_gps_sentences, and the previous one,
// written only by the filter's save step.
extern GpsFix gps_fix_prev;
extern GpsFix gps_fix;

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

// One attempt of read_gps, for a caller that must not wait for ten: reads up
// to 500 bytes from gps_port into the read area, shows them and parses them;
// after a failed read it parses what the area held. Returns the parse's
// result (1, -1 or 0). read_gps's closing messages are not printed.
constexpr int kGpsReadArea = 1200;
int read_gps_attempt(char (&gps_buff_sample)[kGpsReadArea]);

// The navigator's read: every byte that waits on gps_port (none waiting: no
// read), shown and appended to `pending`. False when the line fails.
bool read_gps_waiting(std::string& pending);

// Parses every GGA..VTG pair of `text` in order, each from its "$GPGGA" to
// the next one, and removes what it parsed. Unless `whole`, the text may end
// inside the receiver's epoch: a pair whose VTG line has not ended stays for
// the next call, and so does a last line without its end. Returns the last
// parse's result, 0 when nothing was parsed.
int parse_gps_pairs(std::string& text, bool whole);
