// The navigator's command line and the port options it takes.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// The options that take a number, and the numbers that make sense for each.
struct NumberOption {
    // Compared with the whole argument in parse_nav_options, so neither an abbreviation nor the
    // form --rate=10 is recognised.
    const char* name;
    // A pointer to member, so a table row also says where its value goes: parse_nav_options hands
    // options.*value to read_number. A new option of this kind needs a row here and its help text,
    // but no parsing code, provided its field in NavOptions is a double.
    double NavOptions::*value;
    // Both ends are allowed. print_nav_help states the same ranges as plain text, so a change here
    // has to be made there too.
    double low, high;
    // Used in the error message for a refused value; the number itself is not converted by it.
    const char* unit;
};
// --duration is measured on the millisecond tick count, whose differences
// wrap after 49.7 days: 10^6 s (11.6 days) stays well within them.
// --gps-sigma goes from a centimetre receiver to a very poor one: below,
// the reported variances underflow to nothing; above, they are no model.
// (RTK fixes, GGA quality 4 and 5, have the estimator's own figures.)
constexpr NumberOption kNumberOptions[] = {
    {"--duration", &NavOptions::duration, 0.1, 1.0e6, "s"},
    {"--rate", &NavOptions::rate, 0.1, 1000.0, "rows a second"},
    {"--gps-sigma", &NavOptions::gps_sigma, 0.01, 1000.0, "m"},
    {"--nmea-dr-limit", &NavOptions::nmea_dr_limit, 0.0, 1.0e6, "s"},
    {"--gps-latency", &NavOptions::gps_latency, 0.0, 5000.0, "ms"},
};

// The whole text as a number from low to high (inf and nan are not).
bool read_number(const char* text, const NumberOption& o, double& value) {
    // strtod sets it to the first character it did not use, which is how a missing number or
    // trailing text is noticed.
    char* end = nullptr;
    const double read = std::strtod(text, &end);
    // The range test is written as a negated "inside" so that nan, for which each comparison is
    // false, is refused as well; read < low || read > high would let it through. Text such as 10x
    // leaves end at the x and is refused, and a number too large for a double comes back as
    // infinity, above each high in the table.
    if (end == text || *end != '\0' || !(read >= o.low && read <= o.high)) return false;
    // Written only once the text has passed, so a refused value leaves the option's field as it
    // was.
    value = read;
    return true;
}

// The options that take three numbers X,Y,Z, each within +-limit: the
// mounting's angles up to a half turn, lever arms up to a long vehicle's.
struct TripleOption {
    const char* name;
    // A pointer to a member that is an array of three doubles; applied to a NavSetup it gives
    // read_triple the array to fill in place.
    double (NavSetup::*values)[3];
    // Set when the option was accepted, which lets 0,0,0 typed by the user be told from the option
    // left out. Where it is null, as for the antenna, no such distinction is kept.
    bool NavSetup::*given;  // or null
    double limit;
    const char* unit;
};
constexpr TripleOption kTripleOptions[] = {
    {"--ins-mount", &NavSetup::mount, &NavSetup::mount_given, 180.0, "deg"},
    {"--gps-antenna", &NavSetup::antenna, nullptr, 100.0, "m"},
    {"--ins-to-axle", &NavSetup::axle, &NavSetup::axle_given, 100.0, "m"},
};

// Reads the three numbers in turn, each up to the comma that must follow it. For 0,5,0 the first
// strtod stops at the comma and the next starts on the 5. 0,5 fails at the second number, which
// has no comma after it, and 0,5,0,1 fails at the end, where text is left over. White space before
// a number is skipped by strtod, but a space before a comma is refused.
bool read_triple(const char* text, double limit, double out[3]) {
    // Collected here first, so that a fault in the second or third number does not leave out half
    // changed.
    double v[3];
    const char* at = text;
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        v[k] = std::strtod(at, &end);
        // As in read_number, the negated form refuses nan along with numbers out of range. The
        // limits themselves are accepted, so a mount angle of exactly -180 or 180 passes.
        if (end == at || !(v[k] >= -limit && v[k] <= limit)) return false;
        if (k < 2 && *end != ',') return false;
        // Steps over the comma after the first two numbers only. After the third it stays on end,
        // so that the check below sees the terminator or whatever follows, and does not read past
        // the text.
        at = k < 2 ? end + 1 : end;
    }
    if (*at != '\0') return false;
    for (int k = 0; k < 3; ++k) out[k] = v[k];
    return true;
}

// A word option's value among `names`: its index, or -1.
int read_word(const char* text, std::initializer_list<const char*> names) {
    // Counts along with the list, as the position is the result: the caller casts it to an
    // enumeration, so the order of the names matters and not just their spelling.
    int i = 0;
    for (const char* name : names) {
        // An exact match, case included: Car is not car.
        if (std::strcmp(text, name) == 0) return i;
        ++i;
    }
    return -1;
}

}  // namespace

// Gives the COM number to open for a port option, or 0 after printing why not. A number is
// returned as it stands; other text is taken as a device path and registered under the number
// spare, which is then returned. run_nav passes a different spare for each port (96 to 99), since
// two paths under one number could not be told apart, and turns a 0 into the usage exit status.
int nav_port_number(const std::string& option, int spare) {
    const int n = platform::com_port_number(option.c_str());
    if (n > 0) return n;
    // A result of exactly 0 with some text falls through to be tried as a device path; a negative
    // one or an empty option is refused before the platform is asked to name anything.
    if (n < 0 || option.empty()) {
        std::fprintf(stderr, "gpsins-nav: %s: COM ports 1 to 99 are supported\n", option.c_str());
        return 0;
    }
    // The platform opens "\\.\COMspare" as the device, under its own name.
    if (platform::name_com_device(spare, option.c_str())) return spare;
    // Reached when the text was neither a COM number nor a name the platform would take as a
    // device.
    std::fprintf(stderr, "gpsins-nav: %s: give a COM port (COM1 to COM99)\n", option.c_str());
    return 0;
}

namespace {

// The line rates every serial backend can set.
bool read_baud(const char* text, std::uint32_t& baud) {
    // The same rates are written out in the help and in the error message of parse_nav_options; a
    // rate added here has to be added in both.
    static const std::uint32_t kRates[] = {4800,   9600,   19200,  38400, 57600,
                                           115200, 230400, 460800, 921600};
    char* end = nullptr;
    // Base 10 is fixed, so a leading 0 does not mean octal. A number too large gives the largest
    // unsigned long, which matches no rate below.
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return false;
    for (std::uint32_t rate : kRates) {
        // Compared at the full width of unsigned long before it is stored in 32 bits: where that
        // type has 64 bits, 4294972096 would otherwise be cut down to 4800.
        if (value == rate) {
            baud = rate;
            return true;
        }
    }
    return false;
}

}  // namespace

// The ranges, defaults and rates in this text are typed by hand, not taken from the tables above,
// so they have to be kept in step with them.
void print_nav_help(std::FILE* out) {
    // The text is itself the format string, with no arguments after it, so a percent sign added to
    // it must be doubled.
    std::fprintf(out,
                 "usage: gpsins-nav [options]\n"
                 "Runs the inertial unit, the GPS receiver and the accelerometer module together\n"
                 "and fuses them: every new sample of the inertial unit is integrated in the\n"
                 "unit's own axes (its attitude, velocity and position), and every GPS fix,\n"
                 "weighted by its quality and HDOP and checked against the estimate, corrects\n"
                 "them and the unit's biases; the six-state navigation filter steps beside it at\n"
                 "each fix (once a second without one).\n"
                 "\n"
                 "  --ins PORT      the inertial unit's port (default COM8)\n"
                 "  --gps PORT      the GPS receiver's port (default COM2)\n"
                 "  --gps-baud N    the GPS receiver's line rate (default 4800; 9600, 19200,\n"
                 "                  38400, 57600, 115200, 230400, 460800 or 921600)\n"
                 "  --gps-latency MS  the receiver's own delay from a fix's time to its\n"
                 "                  sentences (0 to 5000, default 0): the PC's clock is set\n"
                 "                  against GPS time from the fixes' arrivals, which cannot\n"
                 "                  show it\n"
                 "  --accl PORT     the accelerometer module's port (default COM1)\n"
                 "                  PORT is a COM number (8, COM8) or a device path\n"
                 "                  (/dev/ttyUSB0); on Linux COMn is the device $COMn names,\n"
                 "                  else /dev/ttyS<n-1>\n"
                 "  --dir DIR       write the logs and trajectory.csv in DIR (created if\n"
                 "                  missing; default: the working directory)\n"
                 "  --duration S    stop after S seconds (0.1 to 1000000), start-up\n"
                 "                  included (default: run until Ctrl-C)\n"
                 "  --nmea-out PORT send the fused position once a second on PORT (a COM\n"
                 "                  number or a device path) as NMEA GGA, VTG, RMC, and GST\n"
                 "                  and GBS (its 1-sigma errors), for a chart plotter or any\n"
                 "                  program that takes a GPS receiver; fix quality 6, mode E\n"
                 "                  (dead reckoning) while the estimate has had no GPS fix\n"
                 "                  for 3 s, no position after --nmea-dr-limit\n"
                 "  --nmea-baud N   that line's rate (default 4800; the rates of --gps-baud)\n"
                 "  --nmea-dr-limit S  seconds after the last GPS fix that dead reckoning\n"
                 "                  is sent as a position (0 to 1000000, default 30)\n"
                 "  --rate HZ       trajectory rows a second (0.1 to 1000, default 10), each\n"
                 "                  at its own time of validity\n"
                 "  --gps-sigma M   the receiver's horizontal RMS error in metres per unit\n"
                 "                  of HDOP (0.01 to 1000, default 2.2) for fixes of GGA\n"
                 "                  quality 1, 2 and 9; RTK fixes (4, 5) are taken as good\n"
                 "                  to 3 and 30 cm. With --ins-axes earth: the fixes'\n"
                 "                  horizontal RMS, HDOP not used (default 2)\n"
                 "  --ins-axes unit|earth\n"
                 "                  unit (default): the inertial unit bolted to the vehicle,\n"
                 "                  its rates and specific force in its own axes (x forward,\n"
                 "                  y left, z up when square), fused by the strapdown\n"
                 "                  estimator; earth: a levelled unit held on north, east and\n"
                 "                  up (the unit in angle mode), dead-reckoned as before\n"
                 "  --ins-mount R,P,Y\n"
                 "                  the unit's mounting in degrees (-180 to 180): right-handed\n"
                 "                  turns about the vehicle's forward, left and up axes that\n"
                 "                  take them into the unit's, yaw first, then pitch, then\n"
                 "                  roll (0,5,0 tips the unit's x down); without it a few\n"
                 "                  degrees are learnt while driving\n"
                 "  --gps-antenna X,Y,Z\n"
                 "                  metres from the unit to the GPS antenna in the vehicle's\n"
                 "                  axes (forward, left, up; -100 to 100; default 0,0,0)\n"
                 "  --ins-to-axle X,Y,Z\n"
                 "                  metres from the unit to the middle of the rear axle, in\n"
                 "                  the same axes (default: 0,0,0, its forward distance\n"
                 "                  learnt in turns)\n"
                 "  --platform car|boat|person\n"
                 "                  what carries the unit (default car): a car neither slides\n"
                 "                  sideways nor leaves the road at its rear axle\n"
                 "  --quiet         the ports at the start and a status line a second\n"
                 "                  instead of the instruments' and the filter's own\n"
                 "                  console output;\n"
                 "                  without a fix at the start it waits for one instead\n"
                 "                  of asking\n"
                 "  --status STYLE  the status line of --quiet (implied): short (default,\n"
                 "                  79 columns, rewritten in place on a terminal: rates,\n"
                 "                  fix, speed, heading, 1 sigma) or wide (also what was\n"
                 "                  rejected, HDOP, the fix's age and the position)\n"
                 "  --help          this text\n"
                 "  --version       the program's version\n"
                 "\n"
                 "The filter starts from the first GPS fix; without one it asks for the\n"
                 "starting position. Ctrl-C, SIGTERM or the end of --duration finish the\n"
                 "current cycle and print a summary. A standard output that cannot be\n"
                 "written any more (gpsins-nav | head) is dropped: the run goes on and the\n"
                 "summary comes on standard error. trajectory.csv holds the rows;\n"
                 "gpsins-replay DIR runs the same cycles again from the logs. A log that\n"
                 "cannot be written (a full disk) stops the run there, its logs whole.\n"
                 "DIR is locked for the run (DIR/gpsins.lock): a second run into it is\n"
                 "refused.\n"
                 "\n"
                 "Exit status: 0 when the run ended as asked (Ctrl-C, SIGTERM, --duration);\n"
                 "1 when none of the three ports could be opened, when nothing at all came\n"
                 "from any instrument during the run, when DIR or the --nmea-out port\n"
                 "cannot be used, DIR is in use by another run, or a log cannot be\n"
                 "written; 2 for a mistake on the command line.\n");
}

// Takes the arguments from left to right and stores each value as it is accepted. The first help,
// version or mistake ends the parse there, so --help after a bad option is not reached, and
// options may then be partly filled; main uses them only after NavCommand::run. A value option
// given twice keeps the later value. Port names are only stored here: run_nav checks them through
// nav_port_number.
NavCommand parse_nav_options(int argc, char** argv, NavOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") return NavCommand::help;
        if (option == "--version") return NavCommand::version;
        if (option == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (option == "--status") {
            // A missing value becomes an empty text, which matches neither word, so the one
            // message covers both cases and nothing is read past argv.
            const char* value = i + 1 < argc ? argv[i + 1] : "";
            if (std::strcmp(value, "short") != 0 && std::strcmp(value, "wide") != 0) {
                std::fprintf(stderr, "gpsins-nav: --status wants short or wide\n");
                return NavCommand::error;
            }
            ++i;
            // The first letter is enough, as only the two words accepted above can get here.
            options.status = value[0] == 'w' ? StatusStyle::wide : StatusStyle::short_line;
            options.quiet = true;  // the status line is the quiet mode's console
            continue;
        }
        // First the option's name is matched to a destination, then its value is read once for all
        // kinds. The names differ, so at most one of these pointers and the two flags below is set
        // for an argument.
        std::string* text = nullptr;
        if (option == "--ins") text = &options.ins;
        if (option == "--gps") text = &options.gps;
        if (option == "--accl") text = &options.accl;
        if (option == "--dir") text = &options.dir;
        if (option == "--nmea-out") text = &options.nmea_out;
        const NumberOption* number = nullptr;
        // Taken by reference because the address is kept after the loop: it must be that of the
        // table's row, not of a copy that ends with each turn.
        for (const NumberOption& o : kNumberOptions) {
            if (option == o.name) number = &o;
        }
        std::uint32_t* baud = nullptr;
        if (option == "--gps-baud") baud = &options.gps_baud;
        if (option == "--nmea-baud") baud = &options.nmea_baud;
        const TripleOption* triple = nullptr;
        for (const TripleOption& o : kTripleOptions) {
            if (option == o.name) triple = &o;
        }
        const bool axes = option == "--ins-axes";
        const bool platform = option == "--platform";
        const bool takes_value = text || number || baud || triple || axes || platform;
        // Tested before the value is looked for, so a misspelt option in last place is called
        // unknown rather than said to need a value. A stray word that is no option ends here too.
        if (!takes_value) {
            std::fprintf(stderr, "gpsins-nav: unknown option %s (see --help)\n", option.c_str());
            return NavCommand::error;
        }
        // The next argument is taken as the value even if it begins with a dash, which lets
        // --gps-antenna -1,0,2 work. An empty one is refused, since run_nav reads an empty
        // nmea_out as no NMEA output and an empty dir as the working directory.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "gpsins-nav: %s needs a value\n", option.c_str());
            return NavCommand::error;
        }
        // Moves i onto the value, so that the loop's own step goes on to the next option.
        const char* value = argv[++i];
        NavSetup& setup = options.setup;
        // One branch for each kind of option. The last one uses number without testing it:
        // takes_value was true and the other kinds have been ruled out by then, so it cannot be
        // null.
        if (text) {
            *text = value;
        } else if (triple) {
            // The arrow binds tighter than .*, so the member pointer is fetched from the row first
            // and then applied to setup.
            if (!read_triple(value, triple->limit, setup.*triple->values)) {
                std::fprintf(stderr,
                             "gpsins-nav: %s wants X,Y,Z, three numbers from %g to %g (%s), not "
                             "%s\n",
                             option.c_str(), -triple->limit, triple->limit, triple->unit, value);
                return NavCommand::error;
            }
            // Only after the three numbers were accepted, so that the flag does not stand beside
            // values that were refused.
            if (triple->given) setup.*triple->given = true;
        } else if (axes || platform) {
            // The words must stand in the order of the enumerators' values, because the index is
            // cast to the enumeration below: earth has index 1 and becomes the InsAxes of value 1,
            // person has 2 and becomes the NavPlatform of value 2.
            const int word = axes ? read_word(value, {"unit", "earth"})
                                  : read_word(value, {"car", "boat", "person"});
            if (word < 0) {
                std::fprintf(stderr, "gpsins-nav: %s wants %s, not %s\n", option.c_str(),
                             axes ? "unit or earth" : "car, boat or person", value);
                return NavCommand::error;
            }
            if (axes) setup.axes = static_cast<InsAxes>(word);
            if (platform) setup.platform = static_cast<NavPlatform>(word);
        } else if (baud) {
            // The rate is written through baud straight into gps_baud or nmea_baud, and only if it
            // is in the list.
            if (!read_baud(value, *baud)) {
                std::fprintf(stderr,
                             "gpsins-nav: %s wants 4800, 9600, 19200, 38400, 57600, 115200, "
                             "230400, 460800 or 921600\n",
                             option.c_str());
                return NavCommand::error;
            }
        } else if (!read_number(value, *number, options.*number->value)) {
            // Ten digits, so that the limit of --duration is shown as 1000000; plain %g would
            // print 1e+06.
            std::fprintf(stderr, "gpsins-nav: %s wants a number from %.10g to %.10g (%s), not %s\n",
                         option.c_str(), number->low, number->high, number->unit, value);
            return NavCommand::error;
        }
    }
    // Also the result with no arguments at all, when options keeps the values it came with.
    return NavCommand::run;
}
