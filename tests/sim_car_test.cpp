// The simulated car and the unit bolted in it: each of the unit's errors does
// what its option says, the car drives in three dimensions, and the levelled
// perfect unit still sends what it always sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ins_unit.h"
#include "motion.h"
#include "truth_file.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Packets of the levelled unit (ideal and with today's accelerometer errors)
// at polls across the reference drive, then truth rows at a few times.
std::string levelled_streams() {
    const sim::Motion motion;
    std::string out;
    for (const char* ideal : {"1", ""}) {
        sim::InstrumentConfig config;
        config.seed = 1234;
        config.extra["axes"] = "earth";
        if (*ideal) config.extra["ideal"] = ideal;
        sim::InsUnit unit(config, motion);
        for (double t : {0.0, 0.013, 7.3, 62.0, 65.51, 130.2, 230.0, 340.07}) {
            out += hex(unit.poll_packet(t)) + "\n";
        }
    }
    std::FILE* f = std::tmpfile();
    for (long row : {0L, 73L, 655L, 1302L, 2300L, 3400L}) {
        long next = row;
        sim::write_truth_rows(f, motion, 3600.0, static_cast<double>(row) * 0.1, &next);
    }
    std::rewind(f);
    // The columns the flat drive always had; others follow them.
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        std::string row = line;
        std::size_t end = 0;
        for (int column = 0; column < 17 && end != std::string::npos; ++column) {
            end = row.find_first_of(",\n", end + (column > 0));
        }
        out += row.substr(0, end) + "\n";
    }
    std::fclose(f);
    return out;
}

TEST(SimCar, LevelledUnitAndFlatDriveSendWhatTheyAlwaysSent) {
    const std::string path = std::string(GPSINS_SOURCE_DIR) + "/tests/data/levelled_unit.txt";
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    const std::string got = levelled_streams();
    if (got != golden.str()) {
        std::ofstream("levelled_unit.actual.txt") << got;
        ADD_FAILURE() << "differs from " << path << "; what came is in levelled_unit.actual.txt";
    }
}

}  // namespace
