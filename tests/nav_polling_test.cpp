// The navigator's polling of the inertial unit on the simulated clock: mode
// 'C' with requests ahead of their replies, with and without a USB adapter
// that holds the replies for its latency timer. The unit's samples that
// reach the navigator are counted from its sample counter (word 7), each
// packet's arrival is logged beside its line, and the replay of the logs
// gives every row again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/log_reader.h"
#include "ins/ins.h"
#include "sim_nav.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/trajectory_figures.h"

namespace {

using sim::in_child;
using testing_support::read_lines;
using testing_support::read_trajectory;
using testing_support::Row;
using testing_support::ScratchDir;

// The size of ins_log.txt when the filter started, from nav_cycles.txt.
long cycles_start(const std::string& dir) {
    for (const std::string& line : read_lines(dir + "/" + kCycleLogFile)) {
        CycleEvent event;
        if (parse_cycle_event(line.c_str(), event) && event.kind == CycleEvent::initialisation) {
            return event.ins_log_size;
        }
    }
    return -1;
}

TEST(NavPolling, TheUnitsSamplesArriveThroughAnAdapterAndTheReplayGivesEveryRow) {
    for (const char* adapter_ms : {"0", "16"}) {
        SCOPED_TRACE(std::string("adapter ") + adapter_ms + " ms");
        ScratchDir dir;
        sim::SimNav run;
        run.args = {"--quiet", "--duration", "20"};
        run.sim = {"--ideal", "--ins-adapter-latency", adapter_ms};
        run.record = false;
        ASSERT_EQ(in_child([&] { return sim::navigate(dir.path(), run); }), 0)
            << dir.read("nav.out");

        const std::vector<std::string> log = read_lines(dir.path() + "/ins_log.txt");
        EXPECT_EQ(read_lines(dir.path() + "/" + kInsArrivalLog).size(), log.size());
        EXPECT_EQ(dir.read("time.txt"), "");
        // The cycles' packets: all valid, their samples in order.
        const long start = cycles_start(dir.path());
        ASSERT_GE(start, 0);
        std::set<long> samples;
        long offset = 0, counter = -1, unwrapped = 0;
        for (const std::string& line : log) {
            offset += static_cast<long>(line.size()) + 1;
            if (offset <= start) continue;
            unsigned char packet[kInsPacketSize];
            ASSERT_TRUE(parse_ins_log_line(line.c_str(), packet) && ins_packet_valid(packet))
                << line;
            const long word = static_cast<long>(ins_word(packet, 7)) & 0xffff;
            if (counter >= 0) unwrapped += (word - counter) & 0xffff;
            counter = word;
            samples.insert(unwrapped);
        }
        ASSERT_GT(samples.size(), 1000u);
        const long made = *samples.rbegin() - *samples.begin() + 1;
        EXPECT_GE(static_cast<double>(samples.size()), 0.95 * static_cast<double>(made));

        const std::vector<Row> rows = read_trajectory(dir.path() + "/trajectory.csv");
        ASSERT_EQ(in_child([&] { return sim::replay_in(dir.path()); }), 0);
        const std::vector<Row> again = read_trajectory(dir.path() + "/replay/trajectory.csv");
        ASSERT_EQ(again.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i], rows[i]) << "row " << i;
    }
}

}  // namespace
