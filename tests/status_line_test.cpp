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
std::string line_after(double counter_from, double counter_to, long received, StatusStyle style) {
    nav_track = NavTrack();
    NavCounters c;
    c.samples_new = 5000;
    ins_data.word7 = counter_from;
    StatusLine status(style, false);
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

// The wide line ends with the warning; the short one, which has no room for
// it, gives the share beside the unit's rate.
TEST(StatusLine, WarnsWhenFewerThanNineInTenOfTheUnitsSamplesArrive) {
    struct Case {
        double from, to;
        long received;
        const char* warning;  // nullptr: none
        const char* short_warning;
    } cases[] = {
        {100, 200, 62, "  only 62 % of the unit's samples arrive\n", "/s, 62 % arrive  GPS"},
        {100, 200, 89, "  only 89 % of the unit's samples arrive\n", "/s, 89 % arrive  GPS"},
        {100, 200, 90, nullptr, nullptr},
        {100, 200, 100, nullptr, nullptr},
        {32700, -32736, 62, "  only 62 % of the unit's samples arrive\n",
         "/s, 62 % arrive  GPS"},  // the word wraps
        {-1, 99, 50, "  only 50 % of the unit's samples arrive\n", "/s, 50 % arrive  GPS"},
        {7, 7, 100, nullptr, nullptr},     // a counter that stands still says nothing
        {100, 150, 50, nullptr, nullptr},  // polled faster than it samples: each sample twice
    };
    for (const Case& k : cases) {
        const std::string line = line_after(k.from, k.to, k.received, StatusStyle::wide);
        ASSERT_FALSE(line.empty());
        const std::string tail = line.substr(line.find(" 1-sigma "));
        const std::string short_line =
            line_after(k.from, k.to, k.received, StatusStyle::short_line);
        if (k.warning) {
            EXPECT_EQ(tail.substr(tail.size() - std::string(k.warning).size()), k.warning)
                << k.from << " " << k.to << " " << k.received;
            EXPECT_NE(short_line.find(k.short_warning), std::string::npos) << short_line;
        } else {
            EXPECT_EQ(tail.find("samples"), std::string::npos) << line;
            EXPECT_EQ(tail.back(), '\n');
            EXPECT_EQ(short_line.find("arrive"), std::string::npos) << short_line;
        }
    }
}
