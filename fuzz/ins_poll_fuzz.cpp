// The inertial unit's configuration, polling, validation and decoding on any
// byte stream. The simulated unit answers every command with the next reply
// of the input, of any length; reads fail as the input says. A packet is
// decoded only when it was whole and its checksum holds, and then exactly as
// its words say; an attempt that fails leaves ins_data as it was.
//
// Layout: mode character, flags (bit 0: configure first; bit 1: read calls
// fail; bits 2-7: how many), then replies, each a length byte (0 to 47) and
// that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ins/ins.h"
#include "serial/serial.h"
#include "support/scripted_backend.h"

namespace {

constexpr int kMaxAttempts = 256;

double word(const unsigned char* p, int n) {
    const int count = p[2 * n] * 256 + p[2 * n + 1];
    return count > 32767 ? count - 65536 : count;
}

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The record a valid packet must give, computed here from the words.
void check_decoded(const unsigned char* p) {
    const InsData& d = ins_data;
    const bool ok =
        same(d.rollRate, word(p, 1) * 150 / 32768) && same(d.pitchRate, word(p, 2) * 150 / 32768) &&
        same(d.yawRate, word(p, 3) * 150 / 32768) && same(d.roll, word(p, 1) * 180 / 32768) &&
        same(d.pitch, word(p, 2) * 180 / 32768) && same(d.yaw, word(p, 3) * 80 / 32768) &&
        same(d.accelX, word(p, 4) * 3 / 32768 - kInsAccelBiasX) &&
        same(d.accelY, word(p, 5) * 3 / 32768 - kInsAccelBiasY) &&
        same(d.accelZ, word(p, 6) * 3 / 32768 - kInsAccelBiasZ) && same(d.word7, word(p, 7)) &&
        same(d.word8, word(p, 8)) && same(d.word7Copy, word(p, 7)) && same(d.word9, word(p, 9));
    if (!ok) std::abort();
    unsigned sum = 0;
    for (int i = 2; i < 22; ++i) sum += p[i];
    if (sum != p[22] * 256u + p[23]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::prepare();
    fuzz_support::Input in(data, size);
    const char mode = static_cast<char>(in.byte());
    const std::uint8_t flags = in.byte();

    testing_support::ScriptedBackend unit;
    unit.fixed_clock = true;
    if (flags & 0x02)
        unit.fail(testing_support::Call::read, platform::kErrorGenFailure, flags >> 2);
    // Every command (letter and zero byte) gets the next reply; the 4-byte
    // values after 'z' and 'T' get none.
    unit.on_write = [&](const std::string& bytes) {
        if (bytes.size() == 2) unit.input += in.bytes(in.byte() % 48);
    };
    ins_port = testing_support::ScriptedBackend::kHandle;
    ins_data = InsData();

    if (flags & 0x01) {
        const char configured = configure_ins();
        if (configured != 'P' && configured != 'e') std::abort();
    }

    InsPoll poll;
    ins_poll_begin(poll);
    for (int n = 0; n < kMaxAttempts && in.left() > 0; ++n) {
        const InsData before = ins_data;
        if (ins_poll_attempt(poll, mode)) {
            check_decoded(poll.ins_data_sample);
        } else if (std::memcmp(&before, &ins_data, sizeof before) != 0) {
            std::abort();
        }
        if (mode != 'P' && mode != 'C' && mode != 'e') break;
    }
    ins_poll_end(poll);
    return 0;
}
