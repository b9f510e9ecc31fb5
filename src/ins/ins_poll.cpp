#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ins/ins.h"
#include "ins/ins_wire.h"
#include "platform/platform.h"
#include "serial/serial.h"

const char* const kInsArrivalLog = "ins_arrival.txt";

namespace {

// A packet's read time-out: the pause before the next attempt after a read
// or write call failed, so a dead line is neither polled in a hot loop nor
// floods the console.
constexpr std::uint32_t kPacketReadTimeoutMs = read_timeout_ms(kInsPacketSize);
// After an invalid packet, the time the line is given to fall quiet before
// what waits in the receive buffer is discarded (a packet takes 6.25 ms at
// 38400 baud). A stray byte would otherwise shift every later packet.
constexpr std::uint32_t kResyncQuietMs = 20;
// A line that never falls quiet (noise) is given up on after this many
// rounds of the quiet time.
constexpr int kResyncRounds = 5;

bool requests_packets(char mode) {
    return mode == 'P' || mode == 'e' || mode == 'C';
}

bool request(char letter) {
    const bool ok = send_ins_command(letter);
    if (!ok) std::printf("Ins Polled Mode Serial read error");
    return ok;
}

// Requests until `ahead` are in flight; false when a write call failed.
bool top_up(InsRequests& requests, char mode) {
    bool ok = true;
    while (requests.in_flight < std::max(1, requests.ahead)) {
        if (mode == 'C') {
            ok &= request('C');
        } else {
            ok &= request('P');
            ok &= request('G');
        }
        ++requests.in_flight;
    }
    return ok;
}

// After an invalid packet: what waits and what is still coming (the rest of
// a cut packet, the replies to requests in flight, bytes an adapter holds
// for up to its latency timer) is discarded once the line has been quiet
// for kResyncQuietMs. A stray byte would otherwise shift every later packet.
void resync(InsRequests& requests) {
    for (int round = 0; round < kResyncRounds && !platform::stop_requested(); ++round) {
        platform::sleep_ms(kResyncQuietMs);
        std::uint32_t waiting = 0;
        const bool quiet = !platform::input_waiting(ins_port, &waiting) || waiting == 0;
        platform::purge_comm(ins_port, platform::kPurgeRxClear);
        if (quiet) break;
    }
    requests.in_flight = 0;
}

void write_time_line(std::FILE* log, const platform::SystemTime& t) {
    if (log) std::fprintf(log, "%d %d %d %d\n", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

void print_packet(const unsigned char* packet) {
    std::printf("Data Read\n");
    print_ins_dump("ins_data_sample", packet, kInsPacketSize);
}

// A read cut short leaves zeros for the bytes that never came. Should they
// complete the checksum (the last byte lost, and it was zero), that byte is
// logged as 01, so that the line reads back as the invalid packet it was. A
// read that got nothing past the header stays all zeros, which no reader
// takes for a packet.
void log_hex_groups(std::FILE* log, const unsigned char* packet, std::uint32_t bytes_read) {
    if (!log) return;
    unsigned char logged[kInsPacketSize];
    std::memcpy(logged, packet, sizeof logged);
    const bool past_header =
        std::any_of(logged + 2, logged + kInsPacketSize, [](unsigned char b) { return b != 0; });
    if (bytes_read < kInsPacketSize && past_header && ins_packet_valid(logged)) {
        logged[kInsPacketSize - 1] = 1;
    }
    // Each byte pair as "%02x%02x ".
    char line[kInsPacketSize / 2 * 5];
    char* at = line;
    for (int i = 0; i < kInsPacketSize; ++i) {
        at = put_hex_byte(at, logged[i]);
        if (i % 2 == 1) *at++ = ' ';
    }
    std::fwrite(line, 1, sizeof line, log);
}

}  // namespace

void ins_poll_begin(InsPoll& poll) {
    poll.invalid_packets = 0;
    poll.line_failed = false;
    poll.ins_log = platform::open_log_file("ins_log.txt", "a");
    poll.time_log = platform::open_log_file("time.txt", "a");
    poll.arrival_log = poll.log_arrivals ? platform::open_log_file(kInsArrivalLog, "a") : nullptr;
}

void ins_poll_end(InsPoll& poll) {
    // A packet's line and its time stay together, so that the replay pairs
    // them across a full disk.
    platform::close_log_files({poll.ins_log, poll.time_log, poll.arrival_log});
    poll.ins_log = nullptr;
    poll.time_log = nullptr;
    poll.arrival_log = nullptr;
}

bool ins_poll_attempt(InsPoll& poll, char mode) {
    poll.bytes_read = 0;
    if (!requests_packets(mode)) return false;
    if (poll.line_failed) platform::sleep_ms(kPacketReadTimeoutMs);
    if (platform::stop_requested()) return false;

    unsigned char* ins_data_sample = poll.ins_data_sample;
    std::memset(ins_data_sample, 0, kInsPacketSize);
    InsRequests& requests = poll.requests;
    const bool call_failed = !top_up(requests, mode);

    std::uint32_t number_bytes = 0;
    const bool read_ok =
        platform::read_device(ins_port, ins_data_sample, kInsPacketSize, &number_bytes);
    poll.line_failed = call_failed || !read_ok;
    poll.bytes_read = read_ok ? number_bytes : 0;
    // A unit that answered nothing has let the requests go.
    requests.in_flight = poll.bytes_read == 0 ? 0 : requests.in_flight - 1;
    if (!read_ok) {
        std::printf("Ins Polled Mode Serial read error");
    } else if (number_bytes < kInsPacketSize && platform::stop_requested()) {
        // A stop cut the read short: the packet never came whole, and the
        // program is ending; it is neither shown nor logged as invalid.
        return false;
    } else {
        print_packet(ins_data_sample);
        log_hex_groups(poll.ins_log, ins_data_sample, poll.bytes_read);
        platform::SystemTime stime;
        platform::system_time(&stime);
        poll.read_time = stime;
        if (poll.ins_log) std::fprintf(poll.ins_log, "\n");
        if (mode != 'C') write_time_line(poll.time_log, stime);
        write_time_line(poll.arrival_log, stime);
        // Each packet's lines, together, as it comes: a poll that waits for a
        // valid packet may go on for long.
        platform::flush_log_files({poll.ins_log, poll.time_log, poll.arrival_log});
    }

    // Only a whole packet that was read can be valid: a failed or short read
    // leaves zeros that could pass the checksum.
    if (read_ok && number_bytes == kInsPacketSize && ins_packet_valid(ins_data_sample)) {
        // The next requests go out before the caller works on this packet.
        if (requests.ahead > 1) poll.line_failed |= !top_up(requests, mode);
        decode_ins_sample(ins_data_sample);
        return true;
    }
    std::printf("Invalid INS data");
    if (++poll.invalid_packets >= 10) std::printf("No proper incoming INS data");
    if (read_ok && !platform::stop_requested()) resync(requests);
    return false;
}

void poll_ins(char mode) {
    if (!requests_packets(mode)) return;
    InsPoll poll;
    ins_poll_begin(poll);
    while (!ins_poll_attempt(poll, mode) && !platform::stop_requested()) {
    }
    ins_poll_end(poll);
}
