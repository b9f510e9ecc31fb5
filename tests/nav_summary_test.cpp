// The navigator's summary line at the end of a run: its counts, the fixes the
// gate set aside, and each instrument's losses, said only when there were any.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"

namespace {

std::string summary_of(const NavCounters& counters, long set_aside, double end_ms) {
    nav_track = NavTrack();
    nav_track.set_aside = set_aside;
    std::FILE* out = std::tmpfile();
    print_nav_summary(out, counters, end_ms);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

}  // namespace

TEST(NavSummary, SaysTheSetAsideFixesAndTheLossesOnlyWhenThereWereAny) {
    NavCounters c;
    c.rows = 300;
    c.steps = 30;
    c.fixes_used = 28;
    for (Liveness* l : {&c.ins, &c.gps, &c.accl}) l->ever = true;
    const std::string counts =
        "gpsins-nav: 300 rows, 30 filter steps, 28 with a GPS fix; 0 inertial packets received, "
        "0 rejected, 0 used, 0 requests unanswered; 0 GPS epochs, 0 sentences rejected, 0 reads "
        "without a fix; 0 accelerometer messages";
    EXPECT_EQ(summary_of(c, 0, 30000.0), counts + "\n");
    EXPECT_EQ(summary_of(c, 1, 30000.0),
              counts + "; 1 GPS fix set aside as too far from the dead reckoning\n");
    // With the unit bolted in, the estimator's fixes; the dead reckoning's
    // gate is not the estimate's.
    NavCounters bolted = c;
    bolted.estimator = true;
    bolted.estimator_fixes = 290;
    bolted.estimator_set_aside = 4;
    EXPECT_EQ(
        summary_of(bolted, 7, 30000.0),
        counts + "; 290 GPS fixes taken by the estimator, 4 set aside as disagreeing with it\n");

    // A loss that ended after 2 s, one still going at the end (10 s to 30 s),
    // and an accelerometer never heard.
    c.ins.losses = 1;
    c.ins.lost_ms = 2000.0;
    c.gps.losses = 1;
    c.gps.lost = true;
    c.gps.lost_since = 10000.0;
    c.accl.ever = false;
    EXPECT_EQ(summary_of(c, 3, 30000.0),
              counts +
                  "; 3 GPS fixes set aside as too far from the dead reckoning; inertial unit lost "
                  "1 time (2.0 s in all); GPS fix lost 1 time (20.0 s in all), lost at the end; "
                  "accelerometer never heard\n");
}
