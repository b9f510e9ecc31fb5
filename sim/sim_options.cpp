// gpsins-sim's options: the table of the instruments it knows, each with
// its own options, read into the configurations the drive and the
// instruments are made from (sim_options.h).
#include "sim_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "accl_module.h"
#include "driver/driver.h"
#include "drives.h"
#include "gps_receiver.h"
#include "ins_unit.h"
#include "installation.h"
#include "numbers.h"

namespace sim {

namespace {

// An option of one kind of instrument; one without a value is a switch. A
// repeated option's values are joined with ';'.
struct ExtraOption {
    // The part after "--<name>-" on the command line, and also the key under which the value is
    // kept in the configuration's extra map.
    const char* name;
    const char* value;  // nullptr for a switch
    const char* help;
    // When false, an option given twice keeps only its last value.
    bool repeats = false;
    // No count may be above 3, as the parser reads the numbers into an array of three.
    std::vector<int> numbers = {};  // how many numbers the value may hold; none: a text
    bool whole = false;             // the number is a whole one
};

// One kind of instrument: its name (the prefix of its options and the name
// of its record file), default COM number, own options and constructor.
struct Kind {
    // Code below looks kinds up by this text ("ins", "gps", "accl"), so a changed name must be
    // changed there too.
    const char* name;
    const char* title;
    int default_com;
    std::vector<ExtraOption> extra;
    std::unique_ptr<Instrument> (*make)(const InstrumentConfig&, const Motion&);
    // What is wrong with its options together, as one line, or empty.
    std::string (*problem)(const InstrumentConfig&) = nullptr;
};

// Gives each instrument class a maker of one and the same signature, so that the table can hold it
// as a plain function pointer. T must derive from Instrument and be constructible from a
// configuration and a motion.
template <typename T>
std::unique_ptr<Instrument> make(const InstrumentConfig& config, const Motion& motion) {
    return std::make_unique<T>(config, motion);
}

// The instruments this simulator knows. A new one adds its line here.
const std::vector<Kind>& kinds() {
    // Built at the first call and the same from then on. A kind's place in this table is its index
    // in SimOptions' enabled and configs and goes into its seed, so a kind put in before others
    // changes the noise those draw for a given --seed; one added at the end leaves them alone.
    static const std::vector<Kind> table = {
        {"ins",
         "inertial unit",
         sim::InsUnit::kDefaultCom,
         {{"answer-ping", "N", "answer only from the N-th ping on", false, {1}, true},
          {"axes", "A", "vehicle (default): bolted in, its own axes; earth: levelled, N, E, up"},
          {"ideal", nullptr, "no sensor errors (the mounting and lever arms stay)"},
          {"rate", "HZ", "samples a second when bolted in (default 100)", false, {1}},
          {"freeze", "T", "from T seconds on, the same packet at every poll", false, {1}},
          {"mount",
           "R,P,Y",
           "mounting in deg (default drawn: roll +-2, pitch, yaw +-7)",
           false,
           {3}},
          {"to-axle",
           "X,Y,Z",
           "m from the unit to the rear axle (default drawn, < 1 m)",
           false,
           {3}},
          {"gyro-bias",
           "B|X,Y,Z",
           "gyro turn-on bias in deg/s, drawn in B/10..B (default 0.5) or given",
           false,
           {1, 3}},
          {"gyro-noise", "N", "gyro white noise, deg/s/sqrt(Hz) (default 0.004)", false, {1}},
          {"gyro-scale",
           "S|X,Y,Z",
           "gyro scale error in %, drawn within +-S (1) or given",
           false,
           {1, 3}},
          {"bias",
           "B|X,Y,Z",
           "accelerometer bias in mg, drawn (bolted in: B/6..B, default 30; earth: B/2..B, "
           "default 3) or given",
           false,
           {1, 3}},
          {"accel-noise",
           "S",
           "accelerometer noise, mg RMS a sample (default 70 ug/sqrt(Hz); earth 1.5)",
           false,
           {1}},
          {"accel-scale",
           "S|X,Y,Z",
           "accelerometer scale error in %, drawn within +-S (0.5) or given",
           false,
           {1, 3}},
          {"adapter-latency",
           "MS",
           "replies held as a USB adapter with an MS ms timer does",
           false,
           {1}}},
         make<sim::InsUnit>},
        {"accl",
         "accelerometer module",
         sim::AcclModule::kDefaultCom,
         {{"rate", "R", "R messages a second (default 10)", false, {1}},
          {"no-line-end", nullptr, "each message without its line end (27 bytes)"}},
         make<sim::AcclModule>},
        {"gps",
         "GPS receiver",
         sim::GpsReceiver::kDefaultCom,
         {{"fix-after", "S", "no fix for the first S seconds (default 3)", false, {1}},
          {"outage", "T,D", "no fix from T seconds for D seconds (may be repeated)", true, {2}},
          {"error", "M", "horizontal RMS of the fix error in m (default 2)", false, {1}},
          {"antenna",
           "X,Y,Z",
           "m from the inertial unit to the antenna (default drawn, < 1 m)",
           false,
           {3}},
          {"ideal", nullptr, "the noise-free receiver: fixes are the truth rounded"},
          {"hemisphere", "XY", "position mirrored into N or S and E or W"},
          {"quality", "Q", "GGA fix quality while fixed (default 1)", false, {1}, true},
          {"satellites",
           "N",
           "satellites in use while fixed (default 8 for 2 m)",
           false,
           {1},
           true},
          {"rate", "HZ", "fixes a second: 1 (default), 2, 5 or 10", false, {1}, true},
          {"baud",
           "N",
           "line rate (default 4800; 9600 for 2 Hz, 38400 for 10 Hz)",
           false,
           {1},
           true},
          {"latency",
           "MS",
           "sentences leave MS after the fix (default 50-300, seeded)",
           false,
           {1}},
          {"time-offset", "S", "the PC's clock reads GPS time plus S", false, {1}},
          {"multipath",
           "T,D,M",
           "from T s for D s the fixes jump M m (may be repeated)",
           true,
           {3}},
          {"adapter-latency",
           "MS",
           "sentences held as a USB adapter with an MS ms timer does",
           false,
           {1}}},
         make<sim::GpsReceiver>,
         sim::GpsReceiver::problem},
    };
    return table;
}  // namespace

// The name must be one in the table, since the loop ends only on a match. The index serves for the
// configurations as well, which are made in the table's order.
std::size_t kind_index(const std::string& name) {
    std::size_t k = 0;
    while (kinds()[k].name != name) ++k;
    return k;
}

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: gpsins-sim [options]\n"
                 "  --instruments LIST  which instruments, comma-separated (default: all)\n"
                 "  --env FILE          write the export COMn=... lines to FILE as well\n"
                 "  --duration S        stop after S seconds (default: until Ctrl-C)\n"
                 "  --truth FILE        write the true motion to FILE (CSV, 10 rows/s)\n"
                 "  --record DIR        write what each instrument sent to DIR/<name>.txt\n"
                 "  --seed N            seed of the noise and faults (default 1)\n"
                 "  --start LAT,LON,ALT where the drive starts (default 1.29,103.85,15)\n"
                 "  --drive NAME|FILE   the drive: one below (default reference), or a CSV\n"
                 "                      file of speed and heading changes (see sim/drives.h)\n"
                 "  --ideal             noise-free instruments (--gps-ideal --ins-ideal)\n"
                 "  --recording DIR     play the recorded walk in DIR (its *.csv, *.csv.tag\n"
                 "                      and *.pos) on the inertial unit's and the GPS lines\n"
                 "drives:\n");
    for (const sim::DriveInfo& d : sim::drives()) {
        std::string error;
        // Each drive is really made, from the default starting point, because its duration and
        // length are known only from the finished motion.
        const auto motion = sim::make_drive(d.name, sim::StartPoint{}, &error);
        std::fprintf(out, "  %-11s %3.0f s, %4.1f km: %s\n", d.name, motion->duration(),
                     motion->distance() / 1000.0, d.about);
    }
    std::fprintf(out, "per instrument (<name> is one of:");
    for (const Kind& k : kinds()) std::fprintf(out, " %s", k.name);
    std::fprintf(out,
                 "):\n"
                 "  --<name>-com N      its COM number\n"
                 "  --<name>-silent     it sends nothing\n"
                 "  --<name>-corrupt K  one byte changed in one item in K\n"
                 "  --<name>-short K    one item in K cut short\n"
                 "  --<name>-garbage K  a burst of random bytes before one item in K\n"
                 "  --<name>-drop T     the line is dropped after T seconds\n"
                 "  --<name>-noise R    each byte changed with probability R (e.g. 0.001)\n");
    for (const Kind& k : kinds()) {
        for (const ExtraOption& e : k.extra) {
            // For the receiver's outage option this gives "--gps-outage T,D"; a switch has no
            // value and stays at its name.
            std::string left = std::string("--") + k.name + "-" + e.name;
            if (e.value) left += std::string(" ") + e.value;
            std::fprintf(out, "  %-22s %s (%s)\n", left.c_str(), e.help, k.title);
        }
    }
}

// One line, without the usage, so that it stays in sight.
[[noreturn]] void bad_option(const std::string& what) {
    // Ends the program with status 2 and does not return, so the callers carry on as if the value
    // were good and need no error path of their own.
    std::fprintf(stderr, "gpsins-sim: %s (see --help)\n", what.c_str());
    std::exit(2);
}

// The number an option's value is; any other text is a mistake.
double number_of(const std::string& opt, const std::string& value) {
    double n = 0.0;
    if (!sim::read_number(value, n)) bad_option(opt + " wants a number");
    return n;
}

// Parses "--<name>-<option>" for one instrument; false if it is not one.
bool parse_instrument_option(const Kind& kind, InstrumentConfig& config, const std::string& opt,
                             int& i, int argc, char** argv) {
    // The closing hyphen is part of the prefix: without it "--instruments" would be taken for an
    // option of "ins".
    const std::string prefix = std::string("--") + kind.name + "-";
    // False means only that the prefix is another's, so the caller can try the next kind. Once the
    // prefix fits, an unknown name ends the program further down.
    if (opt.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string name = opt.substr(prefix.size());
    // Moves the caller's index on to the value, so that the main loop does not read it as the next
    // option. It must therefore be called just once for an option that has a value, and not at all
    // for a switch.
    auto value = [&]() -> std::string {
        if (i + 1 >= argc) bad_option(opt + " needs a value");
        return argv[++i];
    };
    auto whole = [&]() {
        int n = 0;
        if (!sim::read_whole(value(), n)) bad_option(opt + " wants a whole number");
        return n;
    };
    auto number = [&]() { return number_of(opt, value()); };
    sim::FaultOptions& f = config.faults;
    // The faults that all kinds share are matched before the kind's own table, so an entry there
    // with one of these names would never be reached.
    if (name == "silent") {
        f.silent = true;
    } else if (name == "com") {
        config.com = whole();
    } else if (name == "corrupt") {
        f.corrupt_every = whole();
    } else if (name == "short") {
        f.short_every = whole();
    } else if (name == "garbage") {
        f.garbage_every = whole();
    } else if (name == "drop") {
        f.drop_after = number();
    } else if (name == "noise") {
        f.noise_rate = number();
    } else {
        for (const ExtraOption& e : kind.extra) {
            if (name != e.name) continue;
            // A switch is kept as the text "1", so it has an entry in the map just as an option
            // with a value has.
            const std::string v = e.value ? value() : "1";
            int n = 0;
            if (e.whole && !sim::read_whole(v, n)) {
                bad_option(opt + " wants " + e.value + ", a whole number");
            }
            if (!e.numbers.empty()) {
                double read[3];
                bool fits = false;
                // The allowed counts are tried in turn and one that fits is enough: gyro-bias,
                // with {1, 3}, takes either "0.5" or "0.1,0.2,0.3". The numbers read are dropped,
                // as only the text is kept.
                for (int count : e.numbers) fits = fits || sim::read_numbers(v, read, count);
                if (!fits) bad_option(opt + " wants " + e.value + " (numbers)");
            }
            std::string& kept = config.extra[name];
            // "--gps-outage 10,5 --gps-outage 60,3" is kept as "10,5;60,3". For an option that
            // does not repeat, the new text takes the old one's place.
            kept = e.repeats && !kept.empty() ? kept + ";" + v : v;
            return true;
        }
        bad_option("unknown option " + opt);
    }
    return true;
}

}  // namespace

SimOptions parse_sim_options(int argc, char** argv) {
    SimOptions o;
    // Remembers that the user chose the instruments, so that the choice --recording makes by
    // default does not override it, whichever of the two options comes first.
    bool instruments_given = false;
    // enabled and configs get one entry for each kind in the table's order, before any option is
    // read, so the same index k serves all three.
    o.enabled.assign(kinds().size(), true);
    for (const Kind& k : kinds()) {
        InstrumentConfig c;
        c.com = k.default_com;
        o.configs.push_back(c);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) bad_option(opt + " needs a value");
            return argv[++i];
        };
        if (opt == "--help" || opt == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (opt == "--version") {
            print_version("gpsins-sim");
            std::exit(0);
        } else if (opt == "--instruments") {
            // Commas put around both the list and the name make only whole names match: "ins,gps"
            // becomes ",ins,gps,", in which ",gps," is found but ",gp," would not be.
            const std::string list = "," + value() + ",";
            instruments_given = true;
            for (std::size_t k = 0; k < kinds().size(); ++k) {
                o.enabled[k] =
                    list.find(std::string(",") + kinds()[k].name + ",") != std::string::npos;
            }
        } else if (opt == "--env") {
            o.env_file = value();
        } else if (opt == "--duration") {
            o.duration = number_of(opt, value());
        } else if (opt == "--truth") {
            o.truth_file = value();
        } else if (opt == "--record") {
            o.record_dir = value();
        } else if (opt == "--drive") {
            o.drive = value();
        } else if (opt == "--recording") {
            o.recording_dir = value();
        } else if (opt == "--ideal") {
            // Written straight into each kind's map without a look at its option table, so the
            // accelerometer module gets the entry too, though it has no such option of its own.
            for (std::size_t k = 0; k < kinds().size(); ++k) o.configs[k].extra["ideal"] = "1";
        } else if (opt == "--seed") {
            const std::string v = value();
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // left standing would make a good seed look too large.
            errno = 0;
            o.seed = std::strtoull(v.c_str(), &end, 10);
            // The first character must be a digit because strtoull itself would skip leading
            // spaces and accept a sign, turning "-1" into a huge number. The test for an empty
            // text comes first, and the one on end refuses trailing text such as "12x".
            if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end != '\0' ||
                errno == ERANGE) {
                bad_option("--seed wants a whole number");
            }
        } else if (opt == "--start") {
            double start[3];
            if (!sim::read_numbers(value(), start, 3)) bad_option("--start wants LAT,LON,ALT");
            o.start.latitude = start[0];
            o.start.longitude = start[1];
            o.start.altitude = start[2];
        } else {
            bool known = false;
            // Stops at the first kind that takes the option. The index i is passed by reference,
            // so a value used up there is skipped here as well.
            for (std::size_t k = 0; k < kinds().size() && !known; ++k) {
                known = parse_instrument_option(kinds()[k], o.configs[k], opt, i, argc, argv);
            }
            if (!known) bad_option("unknown option " + opt);
        }
    }
    // Done after the whole command line is read, since the seed and the options that are checked
    // together may come in any order.
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        // Gives each instrument its own seed, so that their noise does not run alike: --seed 1
        // makes 1000, 1001 and 1002 in the table's order.
        o.configs[k].seed = o.seed * 1000 + k;
        // One line without the usage, so that it stays in sight.
        const std::string problem = kinds()[k].problem ? kinds()[k].problem(o.configs[k]) : "";
        if (!problem.empty()) {
            std::fprintf(stderr, "gpsins-sim: %s\n", problem.c_str());
            std::exit(2);
        }
        // A recording has no accelerometer module.
        if (!o.recording_dir.empty() && !instruments_given) {
            // Without --instruments a recording turns on every kind but this one; with it, the
            // user's list stands as given.
            o.enabled[k] = std::string(kinds()[k].name) != "accl";
        }
    }
    return o;
}

std::vector<MadeInstrument> make_instruments(const SimOptions& options, const Motion& motion,
                                             const RecordingPlay* recording) {
    std::vector<MadeInstrument> made;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        if (!options.enabled[k]) continue;
        // With a recording, each enabled kind is first offered to make_recorded; where that gives
        // nothing, the simulated instrument is made from the table instead. The result holds the
        // enabled kinds only, so its positions need not be the table's indices.
        std::unique_ptr<Instrument> recorded =
            recording ? make_recorded(kinds()[k].name, options.configs[k], motion, *recording)
                      : nullptr;
        made.push_back({kinds()[k].title, recorded ? std::move(recorded)
                                                   : kinds()[k].make(options.configs[k], motion)});
    }
    return made;
}

std::unique_ptr<OpenRecording> open_recording(const SimOptions& options, double utc_at_zero,
                                              std::string* error) {
    // The receiver's settings come from its parsed options whether or not the receiver is enabled,
    // as its configuration exists in either case.
    const GpsReceiver::Settings gps = GpsReceiver::settings_of(options.configs[kind_index("gps")]);
    return open_recording(options.recording_dir, gps, utc_at_zero, error);
}

double gps_time_offset(const SimOptions& options) {
    return GpsReceiver::settings_of(options.configs[kind_index("gps")]).time_offset;
}

std::unique_ptr<Motion> make_motion(const SimOptions& options, std::string* error) {
    std::unique_ptr<Motion> drive = make_drive(options.drive, options.start, error);
    if (drive) {
        // The drive is fitted to the car only after it has been made, and the car depends on the
        // options of both the inertial unit and the receiver. When no drive could be made this is
        // skipped and the null pointer goes back to the caller.
        drive->fit(car_for(options.configs[kind_index("ins")], options.configs[kind_index("gps")]));
    }
    return drive;
}

}  // namespace sim
