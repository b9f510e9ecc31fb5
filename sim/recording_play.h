// A recorded walk played on the simulator's lines (gpsins-sim --recording).
//
// Times are moved, not kept: the whole recording is shifted by a whole
// number of seconds so that its first sample comes within a second after
// the run starts by the line's clock. So the PC's clock and the sentences'
// UTC agree as they do with the simulated receiver (a navigator checks one
// against the other), the fixes stay on whole seconds of UTC, and the date
// is the run's. truth.csv gives each epoch's recorded GPS time beside its
// shifted UTC. As with the simulated receiver the PC's clock (the line's)
// may read the receiver's UTC plus an offset (`pc_ahead`): the unit's
// samples and the fixes keep to the receiver's time, the polls to the PC's.
//
// The receiver sends the epochs on the rate's grid (1 Hz: the whole
// seconds; --gps-rate 2 the half seconds too; 4 Hz, the recording's own
// rate, only through this class, as the receiver's options know 1, 2, 5
// and 10 Hz), the others are held back: truth.csv has every epoch and says
// which were fed, so a run can be scored where the navigator had no fix
// (recording_score.h).
#pragma once

#include <cstdio>
#include <utility>
#include <vector>

#include "gps_receiver.h"
#include "walk_recording.h"

namespace sim {

class RecordingPlay {
public:
    static constexpr double kRecordedRate = 4.0;  // Hz, the receiver's epochs

    // `utc_at_zero`: the PC's (the line's) UTC, s since 1970, at the run's
    // time 0, where the instruments' clocks start. `gps_rate` in Hz must
    // divide the recorded rate (see rate_fits).
    RecordingPlay(const WalkRecording& recording, double utc_at_zero, double gps_rate,
                  double pc_ahead = 0.0);

    static bool rate_fits(double gps_rate);

    const WalkRecording& recording() const { return recording_; }
    double shift() const { return shift_; }  // line UTC - recorded UTC, whole seconds
    double gps_rate() const { return gps_rate_; }
    double pc_ahead() const { return pc_ahead_; }
    double utc_at_zero() const { return utc_at_zero_; }

    // A recorded GPS time as the receiver's UTC in the run.
    double receiver_utc(double gps_time) const { return gps_time - kGpsMinusUtc + shift_; }
    // The PC's (the line's) UTC of the recording's last sample or epoch.
    double end_utc() const;

    // Takes the fixes away from `from` seconds of the run for `length`
    // seconds, as the simulated receiver's outages do.
    void set_outages(std::vector<GpsReceiver::Settings::Outage> outages) {
        outages_ = std::move(outages);
    }

    // Whether the receiver sends this epoch: on the rate's grid, not before
    // the unit's first sample and not in an outage.
    bool fed(const RecordedFix& fix) const;
    // The sample the unit has at the PC's UTC `pc_utc`: the last one
    // measured by then (the first before it), with its index.
    const RecordedSample& sample_at(double pc_utc, std::size_t* index = nullptr) const;

    // The receiver's sentences of one epoch: GGA quality from the solution's
    // (RTK fixed 4, float 5, single 1), its satellites, and dilutions whose
    // product with GpsError::kRangeError is the solution's deviation
    // (horizontal: sdn and sde together; vertical: sdu), no smaller than
    // 0.1, the field's least; GSA and GSV on the whole seconds only.
    // `course` carries the last course over ground through the standstills.
    std::vector<std::string> sentences(const RecordedFix& fix, int gsv_part, double* course) const;
    static int gga_quality(int solution_quality);

    // truth.csv for the recording: every epoch, at its time since the
    // run's time 0 (t), the simulator truth's columns
    // that a recording has (north and east in metres from the first epoch;
    // utc the receiver's, pc_utc the PC's) and its own: quality,
    // satellites, fed (1 sent, 0 held back) and gps_time (as recorded).
    // The position is the receiver's antenna's: the recorded unit sat about
    // 5 cm to one side of it, on a side the recording does not say.
    void write_truth(std::FILE* f) const;

private:
    const WalkRecording& recording_;
    double shift_;
    double gps_rate_;
    double pc_ahead_;
    double utc_at_zero_;
    std::vector<GpsReceiver::Settings::Outage> outages_;
};

}  // namespace sim
