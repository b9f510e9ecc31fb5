// What a simulated instrument speaks on: a line to the program, and the
// clock the instrument keeps its time by. Two kinds: Line (line.h), a
// pseudo-terminal in real time that a program opens as its COM port, and
// SimLine (sim_line.h), a line in simulated time to a program in the same
// process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace sim {

class Wire {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Wire() = default;

    // The wire towards the program hands bytes on 14 at a time (and the rest
    // of an item at its end), as a UART with a 16-byte FIFO and its usual
    // trigger level does.
    static constexpr std::size_t kSlice = 14;
    // A byte's time on a line of `baud` (10 bits: start, 8 data, stop).
    static Clock::duration byte_time_at(std::uint32_t baud) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(10.0 / baud));
    }

    virtual bool ok() const = 0;
    virtual std::uint32_t baud() const = 0;
    // The device path a program opens; empty where there is none.
    virtual const std::string& slave_path() const;

    // Sends bytes at the line rate. Returns false when the line is gone or
    // `stop` became true before everything went out. Bytes the program's
    // side has no room for are lost, as on a wire nobody reads.
    virtual bool send(const void* data, std::size_t size, const std::atomic<bool>& stop) = 0;
    // Waits up to timeout_ms for bytes from the program and returns how many
    // were read (0 after a quiet time-out), or -1 when the line is gone. The
    // next send() starts when they would have fully arrived at the line rate.
    virtual int receive(void* buffer, std::size_t size, int timeout_ms) = 0;
    // Closes the line: the program sees the device vanish.
    virtual void drop() = 0;

    // The line's clock, by default the real one: its steady time, its UTC
    // (seconds since 1970), and a sleep until a time that ends early, within
    // 50 ms, when `stop` becomes true or the line is gone (then false). What
    // falls due meanwhile of what was sent reaches the program on time.
    virtual Clock::time_point now() const;
    virtual double utc_now() const;
    virtual bool sleep_until(Clock::time_point when, const std::atomic<bool>& stop);

    // The instrument's thread is about to start (called by the thread that
    // starts it), and has ended: a simulated clock waits for the threads
    // that keep time by it.
    virtual void thread_starts() {}
    virtual void thread_ended() {}

    // A USB serial adapter between the line and the program, as the common
    // chips behave: bytes from the instrument wait in it until 62 wait (a
    // 64-byte USB packet less its 2 status bytes) or its latency timer runs
    // out. The timer restarts at each packet it sends, and it sends one when
    // it runs out whether bytes wait or not (the status bytes alone), so a
    // short reply waits until the timer's next expiry. 0: no adapter, the
    // bytes come as the UART hands them on. Set before the instrument starts.
    void set_adapter_latency(Clock::duration latency);
    static constexpr std::size_t kAdapterPacket = 62;

protected:
    // Bytes that reach the program at a time.
    struct Handover {
        Clock::time_point at;
        std::string bytes;
    };
    // Plans an item of `size` bytes whose first bit goes out at `start`: the
    // handovers in which it reaches the program are queued, by the UART's
    // slices or by the adapter. Returns when its last byte is off the wire.
    Clock::time_point plan(const void* data, std::size_t size, Clock::time_point start);
    // When the next handover is due (an adapter's timer included); max()
    // when nothing waits.
    Clock::time_point next_handover() const;
    // Takes the first handover due by `now`, if any, into `out`.
    bool handover_due(Clock::time_point now, Handover& out);
    // Hands every handover due by `now` to the program (hand_on); false when
    // the line is gone.
    bool hand_on_due(Clock::time_point now);
    // Puts bytes on the program's side; false when the line is gone.
    virtual bool hand_on(const std::string& bytes) = 0;

private:
    void adapter_timer(Clock::time_point now);

    Clock::duration adapter_latency_{0};
    Clock::time_point adapter_sent_;  // its last USB packet
    std::string adapter_held_;        // bytes in it, all come before the timer's next expiry
    std::deque<Handover> handovers_;  // planned, in order
};

}  // namespace sim
