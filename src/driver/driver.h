// The program driver's pieces: the log files, start-up and the polling loop.
// gpsins_main.cpp runs them in order; other programs may reuse them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accl/accl.h"
#include "driver/nav_event.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "platform/platform.h"
#include "timing/timing.h"

// The programs' exit status: 0 after a run that ended as asked, kExitFailed
// when the run could not do its work (no instrument, nothing received, a
// folder that cannot be used), kExitUsage for a mistake on the command line.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The version of every program of the build, "gpsins-nav 1.0.0" on --version.
extern const char* const kGpsinsVersion;
void print_version(const char* program);

// Days since 1970-01-01 of a civil date (month 1 to 12), and the date of
// such a day.
long long days_from_civil(long long year, unsigned month, unsigned day);
void civil_from_days(long long days, int& year, int& month, int& day);

// The nine logs emptied at start, in order. ins_calc.txt is not among them:
// it keeps whatever it held.
constexpr int kLogFileCount = 9;
extern const char* const kLogFiles[kLogFileCount];

// Empties (or creates) the nine log files.
void clear_log_files();

// Start-up: clears the logs, opens the accelerometer port (COM1) and the
// inertial unit's port (COM8), configures the unit and, when it did not
// answer, reports "Ins not connected" and waits for one character of input.
// Returns the mode character for polling ('P' or 'e'), or 0 when the
// inertial unit's port could not be opened (there is nothing to poll).
char start_gpsins();

// Prints "Ins not connected\n" and waits until one character can be read
// from standard input (end of input ends the wait at once).
void wait_for_operator();

// Polls the inertial unit again and again until a stop is requested.
void run_ins_polling(char mode);

// ---------------------------------------------------------------------------
// The integrated navigator (gpsins-nav) and its replay (gpsins-replay).
//
// The navigator's cycle turns continuously: one request to the inertial unit
// (every valid packet is dead-reckoned over its own time step), whatever
// waits from the GPS receiver (each fix applied as it comes, at its time of
// validity, and followed by a filter step), a whole accelerometer message
// when one waits. The filter steps (filter_step, print_filter_matrices,
// save_filter_state) once per GPS fix, or once a second without one.
// trajectory.csv receives a row at each multiple of 1/--rate seconds, with
// the position at that time. No line that is silent, slow or dead holds the
// cycle up for longer than one short read.
// Besides the logs of the instrument links it writes trajectory.csv and
// nav_cycles.txt, the order of its GPS reads, initialisation, filter steps
// and rows, from which gpsins-replay runs the same cycles again offline.

// The quiet mode's status line: short (one terminal line) or wide.
enum class StatusStyle { short_line, wide };

// How the navigator navigates. InsAxes::unit: the unit as bolted to the
// vehicle, its words 1-3 rates, fused by the strapdown estimator (the
// mounting in degrees and the lever arms in metres in the vehicle's axes,
// forward, left, up: the unit to the GPS antenna and to the middle of the
// rear axle). InsAxes::earth: a levelled unit held on north, east and up,
// dead-reckoned on north, east and up (nav_track), its words 1-3
// angles.
enum class InsAxes { unit, earth };
enum class NavPlatform { car, boat, person };
struct NavSetup {
    InsAxes axes = InsAxes::earth;
    double mount[3] = {0.0, 0.0, 0.0};  // roll, pitch, yaw, deg
    bool mount_given = false;
    double antenna[3] = {0.0, 0.0, 0.0};
    double axle[3] = {0.0, 0.0, 0.0};
    bool axle_given = false;
    NavPlatform platform = NavPlatform::car;
    // The receiver's horizontal RMS error per unit of HDOP for GGA
    // qualities 1, 2 and 9, m (InsAxes::unit).
    double gps_sigma = 2.2;
};

// Command line of gpsins-nav.
struct NavOptions {
    std::string ins = "COM8";  // each a COM number ("8", "COM8") or a device path
    std::string gps = "COM2";
    std::uint32_t gps_baud = 4800;  // modern receivers ship at 9600, 38400 or 115200
    double gps_latency = 0.0;       // ms, the receiver's own output delay
    std::string accl = "COM1";
    std::string dir;        // working directory for the logs; empty: the current one
    double duration = 0.0;  // seconds; 0 runs until Ctrl-C or SIGTERM
    double rate = 10.0;     // trajectory rows a second
    // m: the receiver's horizontal RMS error per unit of HDOP; with
    // --ins-axes earth the fixes' horizontal RMS (HDOP not used). 0: not
    // given, each its default (kNavGpsSigma, kTrackGpsSigma).
    double gps_sigma = 0.0;
    NavSetup setup{InsAxes::unit};  // --ins-axes, --ins-mount, --gps-antenna, ...
    bool quiet = false;             // a status line a second instead of the links' output
    StatusStyle status = StatusStyle::short_line;
    std::string nmea_out;            // a port for the fused position as NMEA; empty: none
    std::uint32_t nmea_baud = 4800;  // NMEA 0183; 38400 for NMEA 0183-HS
    double nmea_dr_limit = 30.0;     // s of dead reckoning that --nmea-out gives a position
};

constexpr double kNavGpsSigma = 2.2;    // the simulator's default receiver's
constexpr double kTrackGpsSigma = 2.0;  // the levelled dead reckoning's

enum class NavCommand { run, help, version, error };

// Reads the options; an error is explained on standard error.
NavCommand parse_nav_options(int argc, char** argv, NavOptions& options);
void print_nav_help(std::FILE* out);
// gpsins-nav's run with those options; returns the program's exit status.
int run_nav(const NavOptions& options);

// The COM number to open for a port option: n for "n", "COMn" or "\\.\COMn"
// (1 to 99). A device path is opened as COM `spare`, which is mapped to it
// on POSIX (messages name the path as given). 0 when the option cannot be used; the reason has
// been printed on standard error.
int nav_port_number(const std::string& option, int spare);

// Console of the navigator and the replay. Quiet: the links' own console
// output goes to the null device and the returned stream is the real
// standard output, for status lines. Not quiet: standard output itself.
std::FILE* nav_console(bool quiet);
// The console after a check of its last writes: `console` itself while it
// takes them; once a write to it has failed (its reader gone, as the pipe of
// `gpsins-nav | head` once head has ended), the console is dropped for the
// rest of the run, which goes on: the links' output goes to the null device,
// standard error is told once, and standard error is returned, for the
// program's last lines.
std::FILE* checked_console(std::FILE* console);

// When an instrument was last heard from, and its losses: the inertial
// unit's valid packets, the GPS receiver's fixes, the accelerometer's
// messages (ms of the cycle's clock).
struct Liveness {
    bool ever = false;
    bool lost = false;
    double heard = 0.0;
    double lost_since = 0.0;
    double lost_ms = 0.0;  // in all, for the losses that have ended
    // Between the last two times heard before a loss: a loss lasts from when
    // the next was due, so a receiver that misses 20 fixes a second apart is
    // without a fix for 20 s.
    double interval = 0.0;
    long losses = 0;
    long unusable = 0;           // what came since last heard that could not be used
    bool told_unusable = false;  // and the user has been told so, during this loss
};

// What a line sent, and whether any of it was framed as its instrument
// frames it (a valid packet, a sentence whose checksum held, a message with
// its line end): a line that sends only unframed bytes gets one hint.
struct LineFraming {
    long bytes = 0;
    bool framed = false;
    bool hinted = false;
};

// What the navigator counted, shown by print_nav_summary at the end.
struct NavCounters {
    long rows = 0;                   // rows of trajectory.csv
    long steps = 0;                  // filter steps
    long fixes_used = 0;             // filter steps with a GPS fix
    long packets_received = 0;       // inertial-unit packets that came, valid or not
    long packets_rejected = 0;       // of those, invalid
    long packets_used = 0;           // valid packets dead-reckoned
    long packets_repeated = 0;       // valid packets not used: the unit's counter frozen
    long samples_new = 0;            // used packets whose sample counter had moved
    long packets_unanswered = 0;     // requests that got nothing back
    long gps_reads_without_fix = 0;  // GPS reads (or pairs) that gave no fix
    // Start-up: times nothing waited from the receiver. The summary leaves it
    // out (its console line says each); kept for the start-up's tests.
    long gps_quiet_cycles = 0;
    long gps_epochs = 0;     // GPS epochs with a GGA that came
    long gps_rejected = 0;   // damaged GGA, VTG and RMC sentences
    long accl_messages = 0;  // accelerometer readings taken, each labelled
    Liveness ins, gps, accl;
    // The strapdown estimator's fixes (with the unit bolted in): taken, and
    // set aside as disagreeing with the estimate.
    bool estimator = false;
    long estimator_fixes = 0, estimator_set_aside = 0;
    LineFraming ins_line, gps_line, accl_line;
    // The last GGA that came (at gga_ms, the cycle's clock): its fix quality,
    // satellites and HDOP (-1: not given); quality -1 before the first.
    double gga_ms = 0.0;
    int gga_quality = -1;
    int gga_satellites = -1;
    double gga_hdop = -1.0;
    // That epoch's course over ground (deg from north, -1: none came) and
    // speed over ground (m/s).
    double gps_course = -1.0;
    double gps_speed = 0.0;
    // The PC's clock minus GPS time, ms; NaN until a fix's arrival gave it.
    double pc_minus_gps_ms = std::numeric_limits<double>::quiet_NaN();
};
void print_nav_summary(std::FILE* out, const NavCounters& counters, double end_ms);

// The inertial unit's packets within one cycle of the start-up: at most
// kNavInsAttempts, no new one after kNavInsWaitMs, none after a failed read
// or write call.
constexpr int kNavInsAttempts = 10;
constexpr std::uint32_t kNavInsWaitMs = 1000;
// The navigator polls in mode 'C' (a 2-byte request for a 24-byte reply),
// logging each packet's arrival in kInsArrivalLog for the replay, and keeps
// kNavInsAhead requests in flight in its cycles (start-up keeps one).
constexpr char kNavPollMode = 'C';
constexpr int kNavInsAhead = 3;

// trajectory.csv: a header row and one row at a time. A row's utc is its
// time of validity in GPS time (ISO 8601 UTC, beside its seconds of the
// day), its last column pc_utc the PC's clock then (seconds of the day; the
// navigator's rows are due by it); its position, velocity and estimate are
// carried to that time; its fix columns show the fix applied since the row
// before (empty when none was), and its variances are the navigator's error
// model (see NavTrack). `pc_minus_gps_ms` is the PC's clock minus GPS time
// (NaN: not known, the two taken as one). The header also writes the sidecar
// (trajectory.csv -> trajectory.json): the version, the filter's start time
// and origin, the PC's clock against GPS time at the start, the axes and
// each column's unit.
extern const char* const kTrajectoryFile;
extern const char* const kTrajectorySidecar;
void write_trajectory_header(const char* path, double pc_minus_gps_ms);
// The navigator's estimate at a row's time: metres and m/s north, east and
// up of the filter's origin with their variances, the place on WGS-84, the
// vehicle's attitude (deg; none for a levelled unit) with the 1 sigma of
// each, and what the row rests on: "gps", "dr 12.3" (dead reckoning for
// that many seconds), "standing" or "aligning".
struct NavRow {
    double pos[3] = {0.0, 0.0, 0.0};
    double vel[3] = {0.0, 0.0, 0.0};
    double pos_variance[3] = {0.0, 0.0, 0.0};
    double vel_variance[3] = {0.0, 0.0, 0.0};
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    double sd[3] = {0.0, 0.0, 0.0};  // north, east, up, m
    bool attitude = false;
    double roll = 0.0, pitch = 0.0, sd_roll = 0.0, sd_pitch = 0.0;
    bool heading_known = false;
    double heading = 0.0, sd_heading = 0.0;
    char basis[24] = "aligning";
};
// True when the row reached the file.
bool write_trajectory_row(const char* path, long row, double valid_ms, double pc_minus_gps_ms,
                          const GpsFix* fix, const NavRow& estimate);

// The quiet mode's status (status_line.cpp). At the start, a banner line per
// instrument: "gpsins-nav: inertial unit COM8 -> /dev/ttyUSB0, 38400 baud"
// (`given` is the port option as the user wrote it, `com` its COM number).
void print_port_banner(std::FILE* out, const char* instrument, const std::string& given, int com,
                       std::uint32_t baud);
// Then a line once a second of the cycle's clock, from the start-up on. The
// short one (the default, at most kStatusShortWidth characters) says what
// each instrument sends, the GPS fix, the speed, the heading and the
// horizontal 1 sigma; rewritten in place on a terminal (`in_place`), a line
// each second elsewhere. The wide one adds the rejections, HDOP, the age of
// the last fix, the PC's clock against GPS time ("PC-GPS +5.00 s", "-"
// until known) and the position in degrees, a line each second. Before the
// filter starts the line says what the navigator waits for. Both
// warn when fewer than 90 % of the unit's samples (by its sample counter)
// were dead-reckoned.
constexpr int kStatusShortWidth = 79;
class StatusLine {
public:
    StatusLine() = default;
    StatusLine(StatusStyle style, bool in_place) : style_(style), in_place_(in_place) {}
    // From the cycles' start, or the start-up's (the first line a second on)
    // with what the navigator waits for before the filter starts.
    void start(const NavCounters& counters, double now_ms, const char* waiting_for = nullptr);
    // A line when the next second of the clock has come; `position` is the
    // navigator's then (not read before the filter starts).
    void update(std::FILE* out, const NavCounters& counters, double now_ms, const NavRow& position);
    bool due(double now_ms) const { return now_ms >= next_ms_; }

private:
    struct Sample {
        double ms = 0.0;
        long ins = 0, gps = 0, accl = 0;
        long used = 0;     // new samples among the packets dead-reckoned
        long counter = 0;  // the unit's sample counter then
    };
    static double samples_arriving(const Sample& now, const Sample& from);
    std::string short_line(const NavCounters& c, const Sample& now, const Sample& from,
                           const NavRow& position) const;
    std::string wide_line(const NavCounters& c, const Sample& now, const Sample& from,
                          const NavRow& position) const;

    static constexpr int kWindow = 3;  // seconds the rates are taken over
    StatusStyle style_ = StatusStyle::short_line;
    bool in_place_ = false;
    const char* waiting_for_ = nullptr;  // before the filter starts
    Sample history_[kWindow];            // the last lines', oldest first
    int samples_ = 0;
    double next_ms_ = 0.0;
};
// A message of the navigator on the status stream, "gpsins-nav: " and the
// text: on a terminal the status line being rewritten is cleared first, so
// the message stands on a line of its own.
void status_message(std::FILE* out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The navigator: its start-up and its cycle, the three instruments and the
// filter in the order the filter's data flow needs, with everything they
// keep from one call to the next (the receiver's session, the cycle's clock,
// the run's end, the status line, what was counted). One object a run; a
// test makes a fresh one. The filter's and the links' records stay where
// their layers keep them.
// What configure_ins found of the inertial unit, as a value. Both are
// polled alike (kNavPollMode); an unanswered unit is polled all the same, in
// case it comes up late.
enum class InsMode {
    polled,      // 'P': the unit answered its pings
    unanswered,  // 'e': twelve pings went unanswered
};

// The accelerometer's readings as the navigator takes them: the first
// discards one message and integrates over no time; every later one is a
// full reading. read_accelerometer's kinds, as values.
enum class AcclReading { first, full };

class NavEstimator;
class Navigator {
public:
    NavCounters counters;

    Navigator();
    // The ports that start() opened are closed.
    ~Navigator();
    Navigator(const Navigator&) = delete;
    Navigator& operator=(const Navigator&) = delete;

    // How it navigates (before start(), or the replay's begin_cycles): by
    // default a levelled unit's dead reckoning.
    void set_navigation(const NavSetup& setup);
    const NavSetup& navigation() const { return setup_; }
    // The estimate at `ms` (the cycle's clock), for the rows, the status
    // line and --nmea-out.
    NavRow estimate_at(double ms) const;

    // The end of a run: a stop request (Ctrl-C, SIGTERM), or `seconds` (when
    // above 0) since set_duration was called.
    void set_duration(double seconds);
    bool stop_due() const;
    // The GPS receiver's line rate for start() (default 4800 baud), and its
    // own output delay (ms from a fix's time of validity to its sentences),
    // which the arrivals cannot show: the PC's clock's offset from GPS time
    // is estimated with both.
    void set_gps_baud(std::uint32_t baud);
    // The status line's style, and whether it is rewritten in place (on a
    // terminal).
    void set_status(StatusStyle style, bool in_place);
    void set_gps_latency(double ms);

    // Start-up: clears the logs, opens the three ports (COM numbers),
    // configures the inertial unit, takes a first sample and starts the
    // filter from the first fix. Without a fix, and when `ask_operator`, the
    // filter's dialogue asks for the start; when the operator declines, or
    // without asking, it waits for a fix. False when the run ended (see
    // stop_due) before the filter started. The unit's polling mode is kept
    // for the cycles.
    bool start(int ins_com, int gps_com, int accl_com, bool ask_operator, std::FILE* status);
    // Start-up's inertial sample: see kNavInsAttempts. True when a valid one
    // was decoded into ins_data; otherwise ins_data keeps the last sample and
    // a message says so.
    bool refresh_ins();
    // Start-up's GPS read: the receiver's session is polled until an epoch
    // completes, at most an epoch and a half (a round of the wait for the
    // first fix, with `acquire`: a second), never past the run's end, and not
    // at all while the receiver has been silent. Every epoch that completed
    // is applied in order (each usable one a line in gps_data.txt); the last
    // is the read's fix, and a fix counts only for the read that completed
    // it: gps_fix's fix quality is cleared first. What the link says of a
    // receiver that sends nothing it can use also goes to `status` when that
    // is not standard output. Returns true for a fix the filter uses. Logs
    // the read in nav_cycles.txt.
    bool refresh_gps(bool acquire, std::FILE* status = nullptr);

    // After start() (or the replay's start): the dead reckoning starts at the
    // filter's start and rows come `rate_hz` a second.
    void begin_cycles(double rate_hz);
    // One turn of the cycle: its events made from the instruments and
    // applied. `status`, when not null, receives a status line at each
    // filter step and the instruments' losses and returns.
    void cycle(std::FILE* status);
    // An event, the live run's or the replay's. A packet is dead-reckoned
    // over its own time step. A read's fix, when it is one the filter uses,
    // waits for the next step; a read in the cycles that does not end with
    // one leaves none. A step: the waiting fix applied to the dead reckoning
    // (unless the gate sets it aside), then the filter's cycle; logged in
    // nav_cycles.txt, as a row is. A row: the position at its time in
    // trajectory.csv, with the fix applied since the row before.
    void apply(const NavEvent& event);
    // Called before a GPS read is applied to the receiver's records: before
    // the start, the fix of an earlier read is cleared.
    void before_gps_read();
    // A fix the next step uses is waiting.
    bool fix_waiting() const;
    // The cycle's clock at its last reading, ms (continuous across midnight).
    double clock_ms() const;
    // The PC's clock minus GPS time (ms) as the last GPS read gave it; NaN
    // before one did (or in the replay of an older run's logs).
    double pc_minus_gps_ms() const { return counters.pc_minus_gps_ms; }

private:
    struct CycleClock {
        double now = 0.0;       // ms, the clock made continuous
        double next_row = 0.0;  // ms: the time of validity of the next row, GPS time
        double last_row = std::numeric_limits<double>::lowest();  // and of the last, PC's clock
        double rows_ahead = 0.0;    // the PC's clock minus GPS time the rows were set by
        double row_ms = 100.0;      // between two rows
        double last_step = 0.0;     // the last filter step's clock
        bool last_step_fix = true;  // and whether it had a fix
        double ins_next_try = 0.0;  // no inertial request before this
        double gps_next_try = 0.0;  // no GPS read before this
    };

    void on(const InertialPacket& packet);
    void on(const GpsRead& read);
    void on(const StepDue&);
    void on(const RowDue& row);
    void step();

    std::uint32_t wait_within_run(std::uint32_t ms) const;
    double pc_ahead_ms() const;  // the PC's clock minus GPS time; 0 while not known
    // The GPS time of the first row after `pc_ms` on the PC's clock.
    double first_row_after(double pc_ms) const;
    double read_clock() const;
    bool poll_inertial();
    void time_gps_read(GpsRead& read, double arrival_ms);
    // A poll's state for this navigator: its arrival log, its requests.
    InsPoll begin_ins_poll(int ahead);
    void end_ins_poll(InsPoll& poll);
    void note_frozen_counter(std::FILE* status);
    void hint_unframed_lines(std::FILE* status);
    bool take_gps(std::FILE* status);
    bool take_accelerometer();

    std::uint32_t run_start_ = 0;  // tick count
    double run_ms_ = 0.0;          // the run's length, 0 for no end of its own
    std::uint32_t gps_baud_ = 4800;
    double gps_latency_ms_ = 0.0;
    GpsSession gps_;
    // The unit's samples timed by its own clock (a reply's line time at
    // 38400 baud); the PC's clock against GPS time from the fixes' arrivals.
    timing::UnitClock unit_clock_{kInsPacketSize * 10 * 1000.0 / 38400};
    timing::GpsClock gps_clock_{4800, 0.0};
    // A failed read or write call on the inertial unit's line in start-up's
    // last attempt: the next attempt first waits a packet's time-out, so a
    // dead line is not polled in a hot loop.
    bool ins_line_failed_ = false;
    InsRequests ins_requests_;  // in flight from one poll to the next
    InsMode ins_mode_ = InsMode::polled;
    AcclReading accl_next_ = AcclReading::first;
    AcclAligner accl_aligner_;
    bool opened_ports_ = false;  // start() opened the instruments' ports
    // The unit's sample counter, and whether its standing still was told.
    InsCounterWatch ins_counter_;
    double last_counter_ = -1.0;  // word 7 of the last packet used, -1 before one
    bool told_frozen_ = false;
    CycleClock clock_;
    bool cycling_ = false;  // begin_cycles was called
    StatusLine status_line_;
    StatusStyle status_style_ = StatusStyle::short_line;
    bool status_in_place_ = false;
    NavSetup setup_;
    std::unique_ptr<NavEstimator> estimator_;  // InsAxes::unit, from begin_cycles
    double separation_ = 0.0;                  // the last GGA's geoid separation, m
    GpsFix last_fix_applied_;                  // for the climb between two fixes
    bool fix_applied_ = false;                 // since the last row: the row shows it
    GpsFix row_fix_;
};
// The navigator's position `pos` (m north, east, up of the filter's origin)
// in degrees, south and west negative.
void nav_degrees(const double pos[3], double& latitude, double& longitude);

// nav_cycles.txt, one line per event, in the order they happened, each
// ending with what the logs the replay reads held at that moment:
//   gps <gps_log.txt size after the read> [pc-gps <PC clock less GPS time, ms>] <logs>
//   setup <axes> <mounting> <antenna> <axle> <platform> <gps sigma> <logs>
//   init <clock> <start record> <fix variance> <logs>
//   cycle <n> <clock> <logs>
//   row <n> <ms> <logs>
// where a clock is "year month day hour minute second milliseconds" (UTC),
// ms the row's time of validity on the navigator's continuous clock, and
// <logs> the size and line count of ins_log.txt, its times (ins_times_log)
// and gps_log.txt (an older run's: the size of ins_log.txt alone), each with
// the fingerprint of its bytes so far (log_hash, 8 hex digits):
//   <ins size> <ins lines> <ins hash> <time size> <time lines> <time hash>
//   <gps size> <gps lines> <gps hash>
extern const char* const kCycleLogFile;
// The log of the packets' times beside ins_log.txt in `folder` (empty: the
// working directory): kInsArrivalLog where the run wrote one, else time.txt
// (the logs of older runs).
const char* ins_times_log(const std::string& folder);
void log_gps_read(double pc_minus_gps_ms);  // NaN: not known
void log_setup(const NavSetup& setup);
void log_initialisation();
void log_cycle(long cycle);
void log_row(long row, double valid_ms);
// The logs were emptied: their counts start again (clear_log_files).
void forget_log_tallies();
// A log's fingerprint `hash` carried on over `count` more bytes (FNV-1a, 32
// bits); kLogHashStart is that of no bytes.
constexpr std::uint32_t kLogHashStart = 2166136261u;
std::uint32_t log_hash(std::uint32_t hash, const char* bytes, std::size_t count);

// One line of nav_cycles.txt, read back; false for a line of another form
// (anything after the fields included).
struct CycleEvent {
    enum Kind { none, gps_read, setup, initialisation, cycle, row } kind = none;
    long gps_log_size = 0;                                              // gps_read
    double pc_minus_gps_ms = std::numeric_limits<double>::quiet_NaN();  // gps_read, when given
    long ins_log_size = -1;  // every kind; -1 when the line has none
    // The logs' sizes and line counts (every kind), when `tallied`: not in
    // the logs of older runs.
    bool tallied = false;
    long ins_log_lines = 0;
    long time_log_size = 0;
    long time_log_lines = 0;
    long gps_log_end = 0;
    long gps_log_lines = 0;
    std::uint32_t ins_log_hash = kLogHashStart;
    std::uint32_t time_log_hash = kLogHashStart;
    std::uint32_t gps_log_hash = kLogHashStart;
    long number = 0;                  // cycle, row: its number
    platform::SystemTime clock = {};  // initialisation and cycle
    double valid_ms = 0.0;            // row
    double fix_variance = 0.0;        // initialisation: m^2, a fix's on one axis
    InitialPosition start;            // initialisation
    NavSetup navigation;              // setup
};
bool parse_cycle_event(const char* line, CycleEvent& event);

// Replays a run's logs from `dir` (nav_cycles.txt, ins_log.txt with its times,
// gps_log.txt) into `out_dir`, which receives trajectory.csv and the filter's
// logs. Progress goes to `progress`. A malformed line is named by file and
// line number on standard error, and the replay stops there; with
// `skip_malformed` it is left out (an inertial packet's two lines together)
// and the lines left out are counted at the end. Returns the number of
// rows, or -1 when a log is missing or cannot be read (or is that of an
// older gpsins-nav), or the replay stopped at a malformed line (the rows
// before it are written).
long replay_run(const std::string& dir, const std::string& out_dir, std::FILE* progress,
                bool skip_malformed = false);

// The command line of a program over one run's folder (gpsins-replay,
// gpsins-export): DIR, --out OUT, --help (or -h), --version, and the
// program's own flag where it has one.
struct FolderProgram {
    const char* name;               // "gpsins-export"
    void (*usage)(std::FILE* out);  // prints the usage to out
    const char* flag = nullptr;     // "--skip-malformed", or none
};
struct FolderCommand {
    std::string dir;
    std::string out;    // empty when not given
    bool flag = false;  // the program's flag was given
};

// Reads the command line; true when the program is to run. Otherwise it
// has answered --help (the usage on standard output) or --version, with
// exit_status 0, or found a mistake (an unknown option, --out without a
// value, a second DIR or none): the usage on standard error, exit_status
// kExitUsage.
bool read_folder_command(int argc, char** argv, const FolderProgram& program,
                         FolderCommand& command, int& exit_status);

// Takes `dir`'s lock (platform::FolderLock) for `program` ("gpsins-nav"),
// before anything in it is touched; false, said on standard error, when
// another process holds it (named) or the lock file cannot be written.
bool lock_run_folder(platform::FolderLock& lock, const std::string& dir, const char* program);

// A position is GPS-backed while a GPS fix was used within this time (ms);
// after it, it is dead reckoning (--nmea-out's quality, the .pos export's).
constexpr std::uint32_t kGpsBackedMs = 3000;

// gpsins-export: a run's tracks for map programs. The fused track has a
// point per cycle (the filter's estimate, from the origin in
// trajectory.json), the fixes one per cycle that used a fix; each point is
// dated from the cycle's clock.
struct TrackPoint {
    double latitude = 0.0;   // degrees, south negative
    double longitude = 0.0;  // degrees in [-180, 180), west negative
    double altitude = 0.0;   // m
    bool dated = false;
    long long time_ms = 0;  // UTC, ms since 1970-01-01; a fix's is the GGA's time
    int fix = 0;            // GGA fix quality (fixes only)
    int satellites = -1;    // satellites in use; -1: not known
    // Fused points only: the index in RunTracks::fixes of the fix the cycle
    // used (-1: none), and the 1-sigma error north, east and up (m) when
    // RunTracks::sigmas.
    long fix_used = -1;
    double sigma[3] = {0.0, 0.0, 0.0};
};
struct RunTracks {
    std::vector<TrackPoint> fused;
    std::vector<TrackPoint> fixes;
    bool sigmas = false;  // trajectory.csv had var_x, var_y, var_z
};
// Reads `dir`'s trajectory.csv and trajectory.json; false with the reason.
bool read_run_tracks(const std::string& dir, RunTracks& tracks, std::string& error);
// The origin of a trajectory.json (`path`): {"latitude": .., "longitude": ..,
// "altitude": ..}; false with the reason when it has none or one out of range.
bool read_origin(const std::string& path, double& lat, double& lon, double& alt,
                 std::string& error);
// GPX 1.1 (a track each) and KML 2.2 (a line each, and the fused track as a
// timed gx:Track that map programs play); false when the file cannot be
// written.
// Closes a file an export wrote: false when any of it could not be written,
// with errno the reason.
bool closed_whole(std::FILE* f);
bool write_gpx(const std::string& path, const RunTracks& tracks);
bool write_kml(const std::string& path, const RunTracks& tracks);

// The geoid separation (GGA field 11, m) of the GGA sentences in a
// gps_log.txt, by the whole second of the day of their time; empty when the
// file cannot be read or no GGA gives one.
std::map<long, double> read_geoid_separations(const std::string& gps_log);
// The fused track as a solution file of GNSS tools (.pos): UTC times,
// latitude, longitude, ellipsoidal height (the altitude plus the geoid
// separation of the fix in use; above the geoid when `separations` is
// empty), the quality of the fix in use (0 when the position is dead
// reckoning), satellites, 1-sigma errors and the fix's age. Undated points
// are left out. False when the file cannot be written.
bool write_pos(const std::string& path, const RunTracks& tracks,
               const std::map<long, double>& separations);

// gpsins-nav --nmea-out: the fused position once a second as GGA, VTG, RMC,
// GST and GBS on a serial line, for programs that take a GPS receiver
// (nmea_out.cpp).
struct NmeaPosition {
    platform::SystemTime utc = {};
    double latitude = 0.0;   // degrees, south negative
    double longitude = 0.0;  // degrees, west negative
    double altitude = 0.0;   // m
    double speed = 0.0;      // m/s over ground
    double course = 0.0;     // degrees true
    // GGA fix quality: the fix's when GPS-backed, 6 when dead-reckoned, 0 for
    // no position (the sentences' position fields empty, no GST or GBS).
    int quality = 0;
    int satellites = 0;
    double sigma[3] = {};  // m, 1 sigma of the position's error north, east, up
};
std::string nmea_position_sentences(const NmeaPosition& position);
class NmeaOut {
public:
    NmeaOut() = default;
    NmeaOut(const NmeaOut&) = delete;
    NmeaOut& operator=(const NmeaOut&) = delete;
    ~NmeaOut();

    // Opens COM `com` (a port option's number; `given` is the option as the
    // user wrote it, for messages) at `baud`; false, reported, when it cannot.
    bool open(int com, const std::string& given, std::uint32_t baud);
    // Dead reckoning gives a position for `seconds` after the last GPS fix
    // (or the start, without one); then the sentences say there is none.
    void set_dead_reckoning_limit(double seconds) { dr_limit_ms_ = seconds * 1000.0; }
    // Called after each cycle of `nav`: sends its estimate when a second has
    // passed. Nothing before open().
    void cycle(const Navigator& nav);

private:
    platform::Handle port_ = platform::kInvalidHandle;
    std::string device_;  // as the user gave it, for messages
    bool sent_before_ = false;
    std::uint32_t last_sent_ = 0;  // tick count
    bool fix_seen_ = false;
    std::uint32_t last_fix_ = 0;  // tick count: of the last fix, or of the start without one
    double dr_limit_ms_ = 30000.0;
    long fixes_before_ = 0;
    int fix_quality_ = 0;
    int fix_satellites_ = 0;
    bool line_stuck_ = false;
};
