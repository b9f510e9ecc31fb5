/*
 * Judges a repeated counter by the time since its value first came; any change restarts that time.
 */
#include "ins/ins.h"

bool InsCounterWatch::stale(double counter, double ms) {
    if (!seen_ || counter != counter_) {
        // The first packet only sets seen_; a later change proves that the unit counts.
        advanced_ = advanced_ || seen_;
        seen_ = true;
        counter_ = counter;
        since_ms_ = ms;
        frozen_ = false;
        return false;
    }
    frozen_ = advanced_ && ms - since_ms_ > kInsFrozenMs;
    return frozen_;
}
