// The quiet mode's status line warns when the unit's samples do not all
// reach the navigator, counted from the unit's own sample counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "ins/ins.h"

namespace {

// The first status line of a second in which the unit's counter went from
// `counter_from` to `counter_to` while `received` new samples (packets whose
// counter had moved) were dead-reckoned.
std::string line_after(double counter_from, double counter_to, long received) {
    nav_track = NavTrack();
    NavCounters c;
    c.samples_new = 5000;
    ins_data.word7 = counter_from;
    StatusLine status;
    status.start(c, 0.0);
    c.samples_new += received;
    ins_data.word7 = counter_to;
    std::FILE* out = std::tmpfile();
    status.update(out, c, 1000.0, NavRow());
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::fclose(out);
    return text;
}

}  // namespace

TEST(StatusLine, WarnsWhenFewerThanNineInTenOfTheUnitsSamplesArrive) {
    struct Case {
        double from, to;
        long received;
        const char* warning;  // nullptr: none
    } cases[] = {
        {100, 200, 62, "  only 62 % of the unit's samples arrive\n"},
        {100, 200, 89, "  only 89 % of the unit's samples arrive\n"},
        {100, 200, 90, nullptr},
        {100, 200, 100, nullptr},
        {32700, -32736, 62, "  only 62 % of the unit's samples arrive\n"},  // the word wraps
        {-1, 99, 50, "  only 50 % of the unit's samples arrive\n"},
        {7, 7, 100, nullptr},     // a counter that stands still says nothing
        {100, 150, 50, nullptr},  // polled faster than it samples: each sample twice
    };
    for (const Case& k : cases) {
        const std::string line = line_after(k.from, k.to, k.received);
        ASSERT_FALSE(line.empty());
        const std::string tail = line.substr(line.find(" 1-sigma "));
        if (k.warning) {
            EXPECT_EQ(tail.substr(tail.size() - std::string(k.warning).size()), k.warning)
                << k.from << " " << k.to << " " << k.received;
        } else {
            EXPECT_EQ(tail.find("samples"), std::string::npos) << line;
            EXPECT_EQ(tail.back(), '\n');
        }
    }
}
