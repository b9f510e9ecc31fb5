// The strapdown estimator as the navigator drives it: every new sample of
// the unit and every GPS fix fed in at its time on the navigator's clock,
// and the estimate at a row's time read back. Not part of the driver's
// interface (driver.h has NavSetup and NavRow).
#pragma once

#include <vector>

#include "driver/driver.h"
#include "strapdown/strapdown.h"

// The estimator's configuration for a navigator's setup.
strapdown::Config estimator_config(const NavSetup& setup);

class NavEstimator {
public:
    explicit NavEstimator(const strapdown::Config& config);

    // A valid packet read at `ms` (the navigator's continuous clock). A
    // packet with the counter of the one before is the same sample polled
    // again and is not fed twice.
    void inertial(double ms, const InsData& sample);
    // The epochs of a GPS read; each one with a position fix is fed at its
    // time of validity (see fix_time_ms), by the PC's clock minus GPS time
    // (NaN: not known).
    void epochs(const std::vector<GpsEpoch>& epochs, double pc_minus_gps_ms);

    // The estimate at `ms`, from the last sample's on at its velocity, as
    // metres north, east and up of `origin` (degrees and m above the geoid,
    // as the filter's start) on the navigator's sphere. False until the
    // estimator has started.
    bool row_at(double ms, const Geodetic& origin, NavRow& row) const;

    long fed_samples() const { return fed_; }
    long fixes_taken() const { return estimator_.estimate().fixes_used; }
    long fixes_set_aside() const { return estimator_.estimate().fixes_set_aside; }

private:
    // The fix's time of validity on the navigator's clock (timing::fix_pc_ms
    // from the last sample's time); never after the last sample, nor before
    // the last fix.
    double fix_time_ms(double utc_ms, double pc_minus_gps_ms) const;

    strapdown::Estimator estimator_;
    bool have_sample_ = false;
    long last_counter_ = 0;
    double last_ms_ = 0.0;
    long fed_ = 0;
    double last_fix_ms_ = 0.0;
    bool have_fix_ = false;
    double separation_ = 0.0;  // the last fix's geoid separation, m
};
