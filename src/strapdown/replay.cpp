// Late fixes. A fix reaches the estimator up to a second after its time of
// validity, and the unit may turn a lot in that time (a walker's does): the
// filter is taken back to a copy of itself from before the fix's time, the
// fix applied there, and the samples since run through it again.
#include <algorithm>

#include "strapdown/strapdown.h"

namespace strapdown {

namespace {

// A copy of the filter every this many samples.
constexpr int kSnapshotEvery = 5;
// Fixes later than this after their time are replayed, s; those sooner are
// compared with the present state.
constexpr double kReplayLag = 0.02;
// Copies are kept this much beyond the oldest fix taken, s.
constexpr double kSnapshotMargin = 0.3;

}  // namespace

void Estimator::predict(const ImuSample& sample) {
    if (have_sample_ && sample.t <= last_sample_t_) return;
    if (config_.replay_late_fixes) {
        keep_snapshot(sample);
        recent_.push_back(sample);
    }
    step(sample);
}

void Estimator::keep_snapshot(const ImuSample& sample) {
    const double oldest = sample.t - config_.max_fix_age - kSnapshotMargin;
    while (snapshots_.size() > 1 && snapshots_[1]->last_sample_t_ < oldest) snapshots_.pop_front();
    const double first_kept = snapshots_.empty() ? sample.t : snapshots_.front()->last_sample_t_;
    while (!recent_.empty() && recent_.front().t <= first_kept) recent_.pop_front();
    if (!have_sample_ || ++since_snapshot_ < kSnapshotEvery) return;
    since_snapshot_ = 0;
    // The copy is of the filter before this sample, without the history.
    std::deque<ImuSample> samples = std::move(recent_);
    std::deque<std::shared_ptr<const Estimator>> snapshots = std::move(snapshots_);
    recent_.clear();
    snapshots_.clear();
    auto copy = std::make_shared<const Estimator>(*this);
    recent_ = std::move(samples);
    snapshots_ = std::move(snapshots);
    snapshots_.push_back(std::move(copy));
}

FixResult Estimator::correct(const Fix& fix) {
    FixResult result;
    if (config_.replay_late_fixes && fix.t < last_sample_t_ - kReplayLag &&
        fix.t >= last_sample_t_ - config_.max_fix_age && (!have_fix_ || fix.t > last_fix_t_) &&
        replay(fix, &result))
        return result;
    return correct_now(fix);
}

bool Estimator::replay(const Fix& fix, FixResult* result) {
    // The newest copy from before the fix's time, if it has seen every fix
    // since (a fix taken at the present state, not at its own time, is in
    // none of the copies before it).
    auto from = std::find_if(snapshots_.rbegin(), snapshots_.rend(),
                             [&](const auto& s) { return s->last_sample_t_ <= fix.t; });
    if (from == snapshots_.rend() || (*from)->corrections_ != corrections_) return false;
    const auto base = from.base() - 1;
    Estimator e(**base);
    e.snapshots_.assign(snapshots_.begin(), base + 1);
    const double base_t = e.last_sample_t_;
    auto next = std::find_if(recent_.begin(), recent_.end(),
                             [&](const ImuSample& s) { return s.t > base_t; });
    e.recent_.assign(recent_.begin(), next);
    bool done = false;
    for (; next != recent_.end(); ++next) {
        if (!done && next->t > fix.t) {
            *result = e.correct_now(fix);
            done = true;
        }
        e.predict(*next);
    }
    if (!done) *result = e.correct_now(fix);
    *this = std::move(e);
    return true;
}

}  // namespace strapdown
