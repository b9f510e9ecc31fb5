// The status line on a real terminal (a pseudo-terminal's slave): the
// platform knows it for one, the line is rewritten in place, and a message
// first clears the line it would otherwise be written over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "support/pty.h"

using testing_support::Pty;

TEST(StatusOnATerminal, MessageClearsTheLineBeingRewritten) {
    SKIP_WITHOUT_PTY();
    Pty pty;
    std::FILE* terminal = std::fopen(pty.slave_path().c_str(), "w");
    ASSERT_NE(terminal, nullptr);
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(platform::is_terminal(terminal));
    EXPECT_FALSE(platform::is_terminal(file));
    std::fclose(file);

    StatusLine line(StatusStyle::short_line, true);
    NavCounters c;
    line.start(c, 0.0, "waiting for a GPS fix");
    line.update(terminal, c, 1000.0, NavRow());
    status_message(terminal, "GPS fix lost: nothing for %.1f s", 3.0);
    std::fclose(terminal);

    const std::string got = pty.receive(1000);
    const std::string blank = "\r" + std::string(kStatusShortWidth, ' ') + "\r";
    ASSERT_GT(got.size(), 1u + kStatusShortWidth) << got;
    EXPECT_EQ(got.substr(0, 9), "\r00:00:01") << got;
    // The terminal ends the message's line as it ends every line.
    EXPECT_EQ(got.substr(1 + kStatusShortWidth),
              blank + "gpsins-nav: GPS fix lost: nothing for 3.0 s\r\n")
        << got;
}
