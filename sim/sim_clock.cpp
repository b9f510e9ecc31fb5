#include "sim_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

SimClock::Duration SimClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

double SimClock::utc() const {
    return static_cast<double>(utc_at_zero_) + std::chrono::duration<double>(now()).count();
}

std::int64_t SimClock::utc_ms() const {
    return utc_at_zero_ * 1000 +
           std::chrono::duration_cast<std::chrono::milliseconds>(now()).count();
}

void SimClock::join() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++working_;
}

void SimClock::leave() {
    std::unique_lock<std::mutex> lock(mutex_);
    --working_;
    std::condition_variable* next = settle();
    lock.unlock();
    if (next) next->notify_one();
}

bool SimClock::wait_until(Duration deadline, const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ready && ready()) return true;
    if (deadline <= now_) return false;
    Waiter w;
    w.deadline = deadline;
    w.ready = &ready;
    w.go = &signals_[std::this_thread::get_id()];
    waiters_.push_back(&w);
    --working_;
    std::condition_variable* next = settle();
    if (next && next != w.go) {
        lock.unlock();
        next->notify_one();
        lock.lock();
    }
    w.go->wait(lock, [&w] { return w.woken; });
    return ready && ready();
}

// With every thread waiting, one goes on: the first to have waited of
// those whose condition holds or whose time has come, or, when there is
// none, the first whose time is the earliest, the clock moved to it. One
// thread works at a time, so a run comes out the same every time.
std::condition_variable* SimClock::settle() {
    if (working_ > 0 || waiters_.empty()) return nullptr;
    const auto due = [this](const Waiter* w) {
        return w->deadline <= now_ || (*w->ready && (*w->ready)());
    };
    auto it = std::find_if(waiters_.begin(), waiters_.end(), due);
    if (it == waiters_.end()) {
        it = std::min_element(
            waiters_.begin(), waiters_.end(),
            [](const Waiter* a, const Waiter* b) { return a->deadline < b->deadline; });
        if ((*it)->deadline == kNever) {
            std::fprintf(stderr, "simulated clock: every thread waits with no time-out\n");
            std::abort();
        }
        now_ = (*it)->deadline;
    }
    Waiter* w = *it;
    waiters_.erase(it);
    w->woken = true;
    ++working_;
    return w->go;
}

}  // namespace sim
