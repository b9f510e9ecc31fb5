// Navigation filter: dead reckoning from the inertial unit's accelerations and
// the GPS fixes, corrected by a six-state linear Kalman filter.
//
// State vector (6 x 1), one constant-velocity model per axis:
//   row 0 x position (north, m)   row 1 x velocity (north, m/s)
//   row 2 y position (east, m)    row 3 y velocity (east, m/s)
//   row 4 z position (up, m)      row 5 z velocity (up, m/s)
// Measurement vector (3 x 1): the x, y and z positions (rows 0, 2, 4).
//
// Symbols of the update and the globals they stand for:
//   F   transition_matrix      6 x 6  identity, dt in (k, k + 1) for k = 0, 2, 4
//   H   measurement_matrix     3 x 6  1.0 in (i, 2i): picks the three positions
//   G   noise_input            6 x 3  1.0 in (2k, k) and (2k + 1, k)
//   P   covariance_prev        6 x 6  prior covariance (2I after initialisation)
//   Q   a temporary            6 x 6  process noise, 0.2 G G'
//   Pp  predicted_covariance   6 x 6  F P F' + Q
//   S   innovation_covariance  3 x 3  H Pp H' + 0.1 I
//   K   kalman_gain            6 x 3  Pp H' S^-1
//   Pn  covariance             6 x 6  Pp - K S K'
//   x   state_estimate_prev    6 x 1  prior estimate
//   xp  predicted_state        6 x 1  F x
//   z   measurement            3 x 1  dead-reckoned position
//   y   innovation             3 x 1  z - H xp
//   xn  state_estimate         6 x 1  xp + K y
//
// One cycle, for whatever drives the filter: refresh ins_data and gps_fix;
// filter_step(); print_filter_matrices() to show the matrices;
// save_filter_state() last, which makes this cycle's values the previous
// cycle's for the next one. filter_initialise() runs once before the first.
#pragma once

#include "geodesy/geodesy.h"
#include "matrix/matrix.h"
#include "platform/platform.h"

struct GpsFix;
struct GpsPosition;
struct InsData;

// One dead-reckoning state. Accelerations are in g, as the inertial unit
// reports them; velocities in m/s, positions in m, the time step in s.
struct NavState {
    double accelX = 0.0;
    double accelY = 0.0;
    double accelZ = 0.0;
    double velX = 0.0;
    double velY = 0.0;
    double velZ = 0.0;
    double posX = 0.0;
    double posY = 0.0;
    double posZ = 0.0;
    double unused[6] = {};  // carried along when the record is copied, never read
    double timeStep = 0.0;

    // Writes the position and velocity into nav_vector (state order) and the
    // position into measurement.
    void load_state_vectors() const;
    NavState& set_time_step(double step);
};

// Where and when the filter started, and the inertial sample at that moment.
struct InitialPosition {
    double latitude = 0.0;
    char latDirection = 'N';
    double longitude = 0.0;
    char lonDirection = 'E';
    double altitude = 0.0;
    double localSeconds = 0.0;  // local seconds of the day at initialisation
    int gpsFixUsed = 0;         // 1 once a start was taken from a GPS fix
    double posX = 0.0;          // starting coordinates, m
    double posY = 0.0;
    double posZ = 0.0;
    // The inertial sample at the start: written by the start and read by
    // nothing, kept as the record of the moment the filter started.
    double accelX = 0.0;
    double accelY = 0.0;
    double accelZ = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    double rollRate = 0.0;
    double pitchRate = 0.0;
    double yawRate = 0.0;

    // Starts the filter from gps_fix when it is a fix (gps_fix_valid), otherwise
    // from the operator's answers on the console.
    void filter_initialise();
};

// filter_initialise on `start`, telling whether it started the filter:
// false when the operator declined to go on without a fix, or nobody was
// there to answer.
bool initialise_filter(InitialPosition& start);

extern NavState nav_state_prev;
extern NavState nav_state;
extern InitialPosition initial_position;

extern double time_step;                      // s, of the current cycle
extern platform::SystemTime step_end_time;    // UTC clock at the current cycle
extern platform::SystemTime step_start_time;  // UTC clock at the previous cycle

// The working matrices...
extern Matrix state_estimate;
extern Matrix predicted_state;
extern Matrix innovation;
extern Matrix kalman_gain;
extern Matrix covariance;
extern Matrix predicted_covariance;
extern Matrix innovation_covariance;
extern Matrix measurement_matrix;
extern Matrix noise_input;
extern Matrix transition_matrix;
extern Matrix nav_vector;
extern Matrix measurement;
// ...and their copies, written by save_filter_state. Only state_estimate_prev
// and covariance_prev are read again (by the update); the other ten stay as
// the filter's record of the cycle before, which the filter's design keeps.
extern Matrix state_estimate_prev;
extern Matrix predicted_state_prev;
extern Matrix innovation_prev;
extern Matrix kalman_gain_prev;
extern Matrix covariance_prev;
extern Matrix predicted_covariance_prev;
extern Matrix innovation_covariance_prev;
extern Matrix measurement_matrix_prev;
extern Matrix noise_input_prev;
extern Matrix transition_matrix_prev;
extern Matrix nav_vector_prev;
extern Matrix measurement_prev;

// True when gps_fix is a fix the filter uses (gps_position_fix: a GPS,
// DGPS, PPS, RTK or SBAS quality on at least three satellites).
bool gps_fix_valid();
// True when gps_fix and gps_fix_prev are both such fixes. Only then do the
// time step and the displacement come from the GPS: after a cycle without a
// fix (or after a start without one) gps_fix_prev holds no position and time to
// measure from, and the change since the last fix would count the distance
// already dead-reckoned through the outage a second time.
bool gps_fixes_consecutive();
// Local seconds of the day of a UTC clock reading, whole seconds: UTC + 8 h,
// UTC hours 0 to 16 giving local hours 8 to 24 and 17 to 23 giving 1 to 7.
int local_clock_seconds(const platform::SystemTime& utc);

// One filter cycle: time step, propagation, vectors, model matrices, update.
void filter_step();
// Dead-reckons nav_state from nav_state_prev, ins_data and the two GPS fixes.
void propagate_nav_state();
// Writes H, G and F (the identity) and their copies.
void set_constant_matrices();
// One predict-and-correct step on the globals above.
void kalman_update();

// Copies every current record and matrix into its previous counterpart.
void save_filter_state();
// Shows nine of the filter's matrices and appends them to kalman_gps_data.txt.
void print_filter_matrices();

// ---------------------------------------------------------------------------
// The navigator's dead reckoning, beside the filter (nav_track). The filter
// above takes one inertial sample per cycle; the navigator integrates every
// packet over its own time step here, applies each GPS fix at its time of
// validity, and propagate_nav_state then takes the filter's dead-reckoned
// state from it. While nav_track has not been started, propagate_nav_state
// dead-reckons with ins_data alone, as a caller of the bare filter expects.
//
// At a fix the position is put on the fix (relative to the start, in metres,
// so an outage's error ends with it), and the velocity and the accelerometer
// bias are corrected from the fix's course and speed (and from the altitude
// change for the vertical), so neither grows without bound.
//
// Per axis k = 0 north, 1 east, 2 up (NavAxis):
//   pos   m      position from the origin (the filter's coordinates)
//   vel   m/s    velocity
//   bias  g      accelerometer bias learnt from the GPS, taken off every sample
//   P     3 x 3  error model: covariance of the errors of (pos m, vel m/s,
//                bias g). It grows with every sample (velocity random walk,
//                bias walk, the bias's and velocity's errors carried into the
//                position) and falls at a fix to the fix's own variance. Its
//                diagonal is the variance the navigator reports: the filter's
//                covariance has a measurement every cycle, with or without a
//                fix, and cannot tell an outage from open sky.
// Times are ms of the UTC clock made continuous across midnight (see
// day_unwrap_ms): each packet's time is that of its line in time.txt.
struct NavAxis {
    double pos = 0.0;
    double vel = 0.0;
    double bias = 0.0;
    double P[3][3] = {};
};

struct NavTrack {
    struct Point {
        double ms = 0.0;
        double pos[3] = {};
        double vel[3] = {};
    };
    static constexpr int kHistory = 512;  // about 4 s of packets at 130 a second

    bool started = false;
    bool has_sample = false;
    double ms = 0.0;  // time of the last sample (or of the start)
    NavAxis axis[3];
    double accel[3] = {};       // m/s^2 of the last sample, bias taken off
    double fix_variance = 1.0;  // m^2, one horizontal axis of a fix (vertical: 4x)
    long fixes = 0;
    double last_fix_ms = 0.0;
    Point at_fix;               // position and corrected velocity at the last fix's time
    bool fix_for_step = false;  // a fix was applied since the last filter step
    Point at_step;              // the state the last filter step took
    // Where the coordinates meet the Earth: `anchor` is at `anchor_pos`.
    bool anchored = false;
    Geodetic anchor = {0.0, 0.0, 0.0};
    double anchor_pos[3] = {};
    // Fixes set aside by the gate (far from the dead reckoning): how many,
    // and those in a row now with the last one's time and place.
    long set_aside = 0;
    int away_in_row = 0;
    double away_ms = 0.0;
    double away_pos[3] = {};
    Point history[kHistory];  // the last samples' states, for a fix that comes late
    int history_next = 0;
    int history_size = 0;
};
extern NavTrack nav_track;

// A fix's place, in double precision when `position` is that of the fix.
Geodetic fix_geodetic(const GpsFix& fix, const GpsPosition& position);
// ms of the UTC day of a clock reading.
inline double clock_ms(const platform::SystemTime& utc) {
    return ms_of_day(utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
}

// The horizontal RMS error of the receiver's fixes, m.
void track_set_gps_sigma(double horizontal_rms);
// Starts the dead reckoning at time `ms` from initial_position, at rest as
// far as it knows (with a large velocity variance).
void track_start(double ms);
// One valid inertial sample taken at `ms`.
void track_inertial(double ms, const InsData& sample);
// A GPS fix of time of validity `valid_ms` (the track's clock; never taken
// before the last fix's); `previous` is the last fix applied (for the
// climb), or null. Sets fix_for_step. False when the fix is set aside:
// too far from the dead reckoning for their uncertainty (said on the
// console), until fixes in a row agree with each other away from it.
bool track_fix(double valid_ms, const GpsFix& fix, const GpsFix* previous);
// The dead-reckoned position and velocity at `ms`, carried from the last
// sample; with `variance`, the error model's variances there in state order
// (x, vx, y, vy, z, vz).
NavTrack::Point track_at(double ms, double variance[6]);
