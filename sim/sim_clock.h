// A clock of simulated time for the threads of one process: simulated
// instruments and the program that talks to them. Time stands still while
// any of its threads works, and moves only when every one of them waits, to
// the earliest time one of them waits for, so a run goes as fast as its
// threads can work and comes out the same however loaded the machine is:
// once they all have waited, they go on one at a time, in a fixed order.
//
// A thread takes part from join(), called by whoever starts it (before it
// starts, so the clock cannot move past its first wait), to leave(). Every
// state that a waiter's condition reads is changed under the clock's lock
// (locked()), by a thread that takes part.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace sim {

class SimClock {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kNever = Duration::max();

    // `utc_at_zero`: the UTC (whole seconds since 1970) at simulated time zero.
    explicit SimClock(std::int64_t utc_at_zero) : utc_at_zero_(utc_at_zero) {}

    Duration now() const;
    double utc() const;           // seconds since 1970
    std::int64_t utc_ms() const;  // the same in whole milliseconds

    void join();
    void leave();

    // Waits until `ready` holds (checked under the clock's lock; none: only
    // the time) or the clock reaches `deadline`. True when `ready` holds.
    bool wait_until(Duration deadline, const std::function<bool()>& ready = {});

    template <typename F>
    auto locked(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    struct Waiter {
        Duration deadline{0};
        const std::function<bool()>* ready = nullptr;
        bool woken = false;
        std::condition_variable* go = nullptr;  // its thread's; only the woken one is notified
    };
    // The thread to go on, marked woken, when every one waits: its signal,
    // to be notified once the lock is let go (so that it does not wake only
    // to wait for the lock); nullptr when none is to go on.
    std::condition_variable* settle();

    const std::int64_t utc_at_zero_;
    mutable std::mutex mutex_;
    Duration now_{0};
    int working_ = 0;  // threads taking part that do not wait
    std::list<Waiter*> waiters_;
    // Each thread's signal, kept with the clock, so that one notified after
    // the lock is let go is never one that its thread has already left.
    std::map<std::thread::id, std::condition_variable> signals_;
};

}  // namespace sim
