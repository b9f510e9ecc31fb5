// The simulated GPS receiver's timing, on a line in simulated time: its fix
// rates and what each epoch carries, the line rates they need, the latency
// from a fix to its sentences, a PC clock apart from the receiver's UTC,
// and multipath episodes in the fixes it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gps_receiver.h"
#include "sim_clock.h"
#include "sim_line.h"
#include "truth_file.h"

using sim::GpsReceiver;

namespace {

constexpr std::int64_t kStart = 1797811200 + 10 * 3600;  // 2026-12-21 10:00:00 UTC
constexpr double kD2R = M_PI / 180.0;

std::vector<std::string> fields(const std::string& sentence) {
    std::vector<std::string> out(1);
    for (const char c : sentence.substr(1, sentence.find('*') - 1)) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// "hhmmss.ss" as seconds of the day.
double time_of_day(const std::string& field) {
    const double v = std::atof(field.c_str());
    return std::floor(v / 10000.0) * 3600.0 + std::fmod(std::floor(v / 100.0), 100.0) * 60.0 +
           std::fmod(v, 100.0);
}

// "ddmm.mmmmm" (or "dddmm.mmmmm") as degrees.
double degrees(const std::string& field) {
    const double v = std::atof(field.c_str());
    return std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
}

// A sentence as the program received it: its bytes, and the UTC of the
// line's clock (the PC's) when its last byte came.
struct Arrival {
    double pc;
    std::string text;
    std::string name() const { return text.substr(3, 3); }
    std::vector<std::string> field() const { return fields(text); }
};

// The reference drive's receiver with options `extra` from the clock's zero
// (kStart, a whole second) for `seconds` of simulated time, read as it comes.
std::vector<Arrival> receive(std::map<std::string, std::string> extra, double seconds,
                             std::uint64_t seed = 1) {
    sim::SimClock clock(kStart);
    const sim::Motion motion;
    sim::InstrumentConfig config;
    config.seed = seed;
    config.extra = std::move(extra);
    config.make_wire = [&clock](std::uint32_t baud) {
        return std::make_unique<sim::SimLine>(clock, baud);
    };
    GpsReceiver receiver(config, motion);
    auto& line = static_cast<sim::SimLine&>(receiver.line());
    clock.join();
    receiver.start();
    const auto end =
        std::chrono::duration_cast<sim::SimClock::Duration>(std::chrono::duration<double>(seconds));
    std::vector<Arrival> out;
    std::string partial;
    while (clock.now() < end) {
        clock.wait_until(end, [&line] { return line.waiting() > 0; });
        char buffer[64];
        const std::size_t n = clock.locked([&] { return line.take(buffer, sizeof buffer); });
        for (std::size_t k = 0; k < n; ++k) {
            partial += buffer[k];
            if (buffer[k] != '\n') continue;
            out.push_back({clock.utc(), partial});
            partial.clear();
        }
    }
    clock.leave();
    receiver.stop();
    return out;
}

// Seconds a sentence takes on a line of `baud` (10 bits a byte).
double line_time(const std::string& text, std::uint32_t baud) {
    return static_cast<double>(text.size()) * 10.0 / baud;
}

// When the sentence began to leave, by the PC's clock, as seconds of the day.
double left_at(const Arrival& a, std::uint32_t baud) {
    return std::fmod(a.pc - line_time(a.text, baud), 86400.0);
}

// The default receiver (its latency drawn) at each rate on the lowest line
// rate that carries it: one epoch every period on the receiver's clock, each
// GGA, RMC and VTG, the whole second's also GSA and GSV, and each on the
// line within its period.
TEST(GpsReceiverTiming, EachRateFixesOnItsPeriodWithTheSatellitesOnceASecond) {
    struct Case {
        int rate;
        std::uint32_t baud;  // the lowest that carries the rate
    };
    for (const Case c : {Case{1, 4800}, Case{2, 9600}, Case{5, 19200}, Case{10, 38400}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(GpsReceiver::lowest_baud(c.rate), c.baud);
        const std::vector<Arrival> got = receive({{"fix-after", "0"},
                                                  {"rate", std::to_string(c.rate)},
                                                  {"baud", std::to_string(c.baud)}},
                                                 4.0);
        // Each epoch by its fix time: the sentences' names, when its GGA
        // began to leave and when its last sentence came (PC clock).
        struct Epoch {
            double fix;
            std::string names;
            double first, last;
        };
        std::vector<Epoch> epochs;
        for (const Arrival& a : got) {
            if (a.name() == "GGA") {
                const double at = time_of_day(a.field()[1]);
                epochs.push_back({at, "", left_at(a, c.baud), 0.0});
            }
            if (epochs.empty()) continue;
            epochs.back().names += a.name() + " ";
            epochs.back().last = std::fmod(a.pc, 86400.0);
        }
        int seen = 0;
        double previous = 0.0;
        for (const Epoch& e : epochs) {
            if (e.fix < 36000.0 || e.fix >= 36003.0) continue;  // the run's whole seconds
            SCOPED_TRACE(e.fix);
            if (seen++ > 0) {
                EXPECT_NEAR(e.fix - previous, 1.0 / c.rate, 1e-6);
            }
            previous = e.fix;
            const bool whole = std::fabs(e.fix - std::round(e.fix)) < 1e-6;
            EXPECT_EQ(e.names, whole ? "GGA GSA GSV RMC VTG " : "GGA RMC VTG ");
            // 14 bytes more: the FIFO's hand-on.
            EXPECT_LT(e.last - e.first, 0.9 / c.rate + 14 * 10.0 / c.baud);
        }
        EXPECT_EQ(seen, 3 * c.rate);
    }
}

TEST(GpsReceiverTiming, RatesTheLineCannotCarryAndUnknownValuesAreRefused) {
    struct Case {
        std::map<std::string, std::string> extra;
        const char* problem;  // "" when the options are fine
    };
    const Case cases[] = {
        {{}, ""},
        {{{"rate", "10"}, {"baud", "115200"}}, ""},
        {{{"rate", "2"}}, "--gps-rate 2 does not fit 4800 baud: it needs --gps-baud 9600 or more"},
        {{{"rate", "10"}, {"baud", "19200"}},
         "--gps-rate 10 does not fit 19200 baud: it needs --gps-baud 38400 or more"},
        {{{"rate", "4"}}, "--gps-rate 4: the receiver fixes at 1, 2, 5 or 10 Hz"},
        {{{"baud", "2400"}},
         "--gps-baud 2400: the receiver's line runs at 4800, 9600, 19200, 38400, 57600 or "
         "115200 baud"},
        {{{"latency", "-1"}}, "--gps-latency -1: milliseconds, 0 or more"},
    };
    for (const Case& c : cases) {
        sim::InstrumentConfig config;
        config.extra = c.extra;
        EXPECT_EQ(GpsReceiver::problem(config), c.problem);
    }
}

// The latency is from the fix's time of validity on the receiver's clock
// to the GGA leaving; the PC's clock reads the receiver's plus the offset.
TEST(GpsReceiverTiming, SentencesLeaveTheLatencyAfterTheirFixOnThePcsClock) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> extra;
        double latency, offset;  // s; latency < 0: drawn, 50-300 ms
    };
    const Case cases[] = {
        {"ideal: none", {{"ideal", "1"}}, 0.0, 0.0},
        {"given", {{"latency", "120"}}, 0.12, 0.0},
        {"drawn", {}, -1.0, 0.0},
        {"PC 0.8 s behind", {{"latency", "80"}, {"time-offset", "-0.8"}}, 0.08, -0.8},
        {"PC 5 s ahead, 10 Hz",
         {{"latency", "250"}, {"time-offset", "5"}, {"rate", "10"}, {"baud", "115200"}},
         0.25,
         5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> extra = c.extra;
        extra["fix-after"] = "0";
        const std::uint32_t baud = extra.count("baud") ? 115200 : GpsReceiver::kBaud;
        const std::vector<Arrival> got = receive(extra, 12.0);
        std::vector<double> latencies;
        for (const Arrival& a : got) {
            if (a.name() == "GGA") {
                latencies.push_back(left_at(a, baud) - c.offset - time_of_day(a.field()[1]));
            }
        }
        ASSERT_GE(latencies.size(), 10u);
        // It is the same for every epoch; sentences come 14 bytes at a time.
        const double latency = latencies.front();
        for (const double l : latencies) EXPECT_NEAR(l, latency, 0.03);
        if (c.latency >= 0.0) {
            EXPECT_NEAR(latency, c.latency, 14 * 10.0 / baud + 1e-6);
        } else {
            EXPECT_GT(latency, 0.05 - 0.03);
            EXPECT_LT(latency, 0.3 + 0.03);
        }
    }
    // Drawn from the seed: another seed, another latency.
    sim::InstrumentConfig one, other;
    other.seed = 2;
    EXPECT_NE(GpsReceiver::settings_of(one).latency, GpsReceiver::settings_of(other).latency);
}

// A fix is where the vehicle was at its time of validity, whenever it
// leaves and whatever the PC's clock reads.
TEST(GpsReceiverTiming, AFixIsTheMotionAtItsOwnTimeNotAtItsSending) {
    const sim::Motion motion;
    const double offset = 5.0;
    const std::vector<Arrival> got = receive(
        {{"ideal", "1"}, {"fix-after", "0"}, {"latency", "300"}, {"time-offset", "5"}}, 60.0);
    int moving = 0;
    for (const Arrival& a : got) {
        if (a.name() != "GGA") continue;
        const std::vector<std::string> f = a.field();
        // The drive's time: its zero is kStart by the PC's clock.
        const double t = time_of_day(f[1]) + offset - 36000.0;
        const sim::Truth truth = motion.at(t);
        if (std::hypot(truth.velNorth, truth.velEast) < 5.0) continue;
        ++moving;
        const double north = (degrees(f[2]) - truth.latitude) * kD2R * sim::Motion::kEarthRadius;
        EXPECT_LT(std::fabs(north), 0.03) << t;  // 0.3 s at 5 m/s or more would be 1.5 m
    }
    EXPECT_GT(moving, 10);
}

// Over half an hour the GGA's HDOP moves with the geometry, and the fixes'
// error divided by HDOP x the range error has a spread of about 1.
TEST(GpsReceiverTiming, TheGgasHdopIsTheSizeOfItsFixesError) {
    const sim::Motion motion;
    const std::vector<Arrival> got = receive({{"fix-after", "0"}}, 1800.0);
    std::vector<double> normalised;
    std::map<std::string, int> hdops;
    for (const Arrival& a : got) {
        if (a.name() != "GGA") continue;
        const std::vector<std::string> f = a.field();
        const sim::Truth truth = motion.at(time_of_day(f[1]) - 36000.0);
        const double north = (degrees(f[2]) - truth.latitude) * kD2R * sim::Motion::kEarthRadius;
        const double east = (degrees(f[4]) - truth.longitude) * kD2R * sim::Motion::kEarthRadius *
                            std::cos(truth.latitude * kD2R);
        ++hdops[f[8]];
        normalised.push_back(std::hypot(north, east) /
                             (std::atof(f[8].c_str()) * sim::GpsError::kRangeError));
    }
    ASSERT_GT(normalised.size(), 1700u);
    double sum = 0.0;
    for (const double x : normalised) sum += x * x;
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(normalised.size())), 1.0, 0.2);
    EXPECT_GE(hdops.size(), 3u);
}

TEST(GpsReceiverTiming, MultipathJumpsTheFixesForItsEpisodeWithHdopAndQualityAsBefore) {
    const sim::Motion motion;
    // Two episodes (--gps-multipath twice): 30 m from 10 s for 5 s, 8 m from
    // 17 s for 2 s.
    const auto jump_at = [](double t) {
        return t >= 10.0 && t < 15.0 ? 30.0 : t >= 17.0 && t < 19.0 ? 8.0 : 0.0;
    };
    const std::vector<Arrival> got =
        receive({{"fix-after", "0"}, {"latency", "0"}, {"multipath", "10,5,30;17,2,8"}}, 20.0);
    const std::vector<Arrival> clean = receive({{"fix-after", "0"}, {"latency", "0"}}, 20.0);
    std::vector<const Arrival*> gga, clean_gga;
    for (const Arrival& a : got) {
        if (a.name() == "GGA") gga.push_back(&a);
    }
    for (const Arrival& a : clean) {
        if (a.name() == "GGA") clean_gga.push_back(&a);
    }
    ASSERT_EQ(gga.size(), clean_gga.size());
    ASSERT_GE(gga.size(), 19u);
    double first_north = 0.0, first_east = 0.0;
    int inside = 0;
    for (std::size_t k = 0; k < gga.size(); ++k) {
        const std::vector<std::string> f = gga[k]->field(), g = clean_gga[k]->field();
        const double t = time_of_day(f[1]) - 36000.0;
        SCOPED_TRACE(t);
        const double lat = motion.at(t).latitude;
        const double north = (degrees(f[2]) - degrees(g[2])) * kD2R * sim::Motion::kEarthRadius;
        const double east = (degrees(f[4]) - degrees(g[4])) * kD2R * sim::Motion::kEarthRadius *
                            std::cos(lat * kD2R);
        EXPECT_EQ(f[6], g[6]);  // quality
        EXPECT_EQ(f[8], g[8]);  // HDOP
        const double jump = jump_at(t);
        EXPECT_NEAR(std::hypot(north, east), jump, 0.2 * jump + 0.05);
        if (jump != 30.0) continue;
        if (inside++ == 0) {
            first_north = north;
            first_east = east;
        }
        // One direction through the episode.
        EXPECT_GT((north * first_north + east * first_east) / (jump * jump), 0.7);
    }
    EXPECT_EQ(inside, 5);
}

// truth.csv's utc is GPS time; its last column, pc_utc, the PC's clock
// (ahead by the offset), each a time of the day.
TEST(GpsReceiverTiming, TruthIsOnGpsTimeWithThePcsClockInItsLastColumn) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    sim::write_truth_header(f);
    long row = 0;
    const sim::Motion motion;
    sim::write_truth_rows(f, motion, 86399.0, 1.0, &row, 5.0);
    std::rewind(f);
    char line[512];
    std::vector<std::vector<std::string>> rows;
    while (std::fgets(line, sizeof line, f)) rows.push_back(fields("$" + std::string(line)));
    std::fclose(f);
    ASSERT_EQ(rows.size(), 12u);  // the header and 0.0 to 1.0 s
    EXPECT_EQ(rows[0][1], "utc");
    EXPECT_EQ(rows[0].back(), "pc_utc\n");
    EXPECT_EQ(rows[1][1], "86399.000");
    EXPECT_EQ(rows[1].back(), "4.000\n");
    EXPECT_EQ(rows[11][1], "0.000");  // past midnight
    EXPECT_EQ(rows[11].back(), "5.000\n");
}

}  // namespace
