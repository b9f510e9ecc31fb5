// GGA/VTG pairs parsed per second over the real receiver captures, one
// epoch's text per call as a serial read brings it: the whole parse (console
// to /dev/null, logs on a RAM disk), and the field extraction of the same
// pairs alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gps/gps.h"
#include "gps/nmea.h"
#include "quiet_scratch.h"

namespace {

const char* const kCaptures[] = {
    "gpsd-hemisphere.nmea",    "gpsd-saab-r4.nmea",
    "gpsd-teseo-liv3f.nmea",   "gpsd-quectel-ec2x.nmea",
    "gpsd-haicom-305n.nmea",   "gpsd-mtk3301-fvm11.nmea",
    "gpsd-ublox-zed-f9p.nmea", "openrvdas-nbp1406-seapath200.nmea",
};

bool starts_with(const std::string& text, const char* name) {
    return text.compare(0, std::string(name).size(), name) == 0;
}

// Every capture cut into epochs: the lines up to the VTG after a GGA.
const std::vector<std::string>& epochs() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const char* name : kCaptures) {
            std::ifstream in(std::string(GPSINS_DATA_DIR) + "/nmea/" + name, std::ios::binary);
            std::string chunk, line;
            bool gga = false;
            while (std::getline(in, line)) {
                chunk += line + "\n";
                gga = gga || starts_with(line, "$GPGGA");
                if (gga && starts_with(line, "$GPVTG")) {
                    out.push_back(chunk);
                    chunk.clear();
                    gga = false;
                } else if (chunk.size() > 1000) {
                    chunk.clear();
                    gga = false;
                }
            }
        }
        return out;
    }();
    return all;
}

void BM_ParsePairs(benchmark::State& state) {
    const std::vector<std::string>& texts = epochs();
    std::size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    QuietScratch scratch;
    std::size_t pairs = 0;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(parse_gps_sentences(text.c_str()));
        }
        pairs += texts.size();
        state.PauseTiming();
        QuietScratch::clear_logs();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParsePairs)->Unit(benchmark::kMillisecond);

// The stored sentences of the same pairs, split into the record's fields.
void BM_FieldExtraction(benchmark::State& state) {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        QuietScratch scratch;
        for (const std::string& text : epochs()) {
            if (parse_gps_sentences(text.c_str()) != 0)
                pairs.emplace_back(gpgga_string, gpvtg_string);
        }
    }
    QuietScratch scratch;
    GpsFix fix;
    for (auto _ : state) {
        for (const auto& p : pairs) {
            gps::parse_gga_fields(p.first.c_str(), fix);
            gps::parse_vtg_fields(p.second.c_str(), fix);
        }
        benchmark::DoNotOptimize(fix);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}
BENCHMARK(BM_FieldExtraction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
