/*
 * Turns a packet's words into physical units in the shared ins_data, and a decoded sample into SI
 * force and rates. Decoding tests no checksum, so the caller validates first, as ins_poll_attempt
 * does. Each decode overwrites ins_data, so a sample to be kept must be copied before the next.
 */
#include "ins/ins.h"
#include "platform/platform.h"

InsData ins_data;
InsData ins_data_prev;

double scale_rate(double count) {
    return count * 150.0 / 32768.0;
}

double scale_angle(double count, char axis) {
    switch (axis) {
        case 'r':
        case 'p': return count * 180.0 / 32768.0;
        case 'y': return count * 80.0 / 32768.0;
        default: return 0.0;
    }
}

double scale_accel(double count) {
    return count * 3.0 / 32768.0;
}

void ins_specific_force(const InsData& sample, double force[3]) {
    force[0] = sample.accelX * kInsGravity;
    force[1] = sample.accelY * kInsGravity;
    // With accelZ near 0 at rest and level, this gives about 0.99778 * 9.8312 = 9.809 m/s^2.
    force[2] = (sample.accelZ + kInsAccelBiasZ) * kInsGravity;
}

void ins_rates(const InsData& sample, double rates[3]) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    rates[0] = sample.rollRate * kRadiansPerDegree;
    rates[1] = sample.pitchRate * kRadiansPerDegree;
    rates[2] = sample.yawRate * kRadiansPerDegree;
}

double ins_word(const unsigned char* packet, int n) {
    // Word n starts at byte 2n. Bytes ff ff make 65535, which becomes -1; 80 00 becomes -32768.
    double count = packet[2 * n] * 256.0 + packet[2 * n + 1];
    if (count > 32767.0) count -= 65536.0;
    return count;
}

// A packet from a unit standing still, in angle mode:
//   55aa 0000 0001 ffff 005f 0067 2a93 0001 0b22 01fc 0000 04ad
// gives roll 0, pitch 0.0055 deg, yaw -0.0024 deg (the rates 0, 0.0046 and
// -0.0046 deg/s from the same words), accelerations of 0.000007, 0.000062
// and 0.000053 g after the biases, word7 1, word8 2850 and word9 508.
void decode_ins_sample(const unsigned char* packet) {
    std::FILE* calc = platform::open_log_file("ins_calc.txt", "a");
    decode_ins_words(packet);
    platform::close_log_file(calc);
}

void decode_ins_words(const unsigned char* packet) {
    // Nothing in the packet is checked for angle or rate mode, so these words are scaled both
    // ways; only the fields matching the configured mode are meaningful.
    const double w1 = ins_word(packet, 1);
    const double w2 = ins_word(packet, 2);
    const double w3 = ins_word(packet, 3);
    ins_data.rollRate = scale_rate(w1);
    ins_data.pitchRate = scale_rate(w2);
    ins_data.yawRate = scale_rate(w3);
    ins_data.roll = scale_angle(w1, 'r');
    ins_data.pitch = scale_angle(w2, 'p');
    ins_data.yaw = scale_angle(w3, 'y');
    ins_data.accelX = scale_accel(ins_word(packet, 4));
    ins_data.accelX -= kInsAccelBiasX;
    ins_data.accelY = scale_accel(ins_word(packet, 5));
    ins_data.accelY -= kInsAccelBiasY;
    ins_data.accelZ = scale_accel(ins_word(packet, 6));
    ins_data.accelZ -= kInsAccelBiasZ;
    ins_data.word7 = ins_word(packet, 7);
    ins_data.word8 = ins_word(packet, 8);
    ins_data.word7Copy = ins_word(packet, 7);
    ins_data.word9 = ins_word(packet, 9);
}
