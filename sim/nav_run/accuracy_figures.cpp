/*
 * Scores a navigator run against the simulated truth and formats the result as table text.
 * run_figures_in opens a run's files and hands them to run_figures, which lays the truth out as a
 * track in time order and walks the trajectory once, interpolating the truth at each row's time to
 * collect errors. The outages come second, because they need the scored rows and the RMS of the
 * run's fixes. table_line pools the figures of several runs into cells whose order must match
 * table_header. Unreadable numbers travel as NaN, and outage figures that were not found stay at
 * -1.
 */
#include "accuracy_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "driver/driver.h"

namespace sim {

namespace {

// Stands for a missing number. Comparisons with NaN are false, so a missing value fails the tests
// below without a check of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEarthRadius = 6378140.0;  // the filter's
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Heading is scored once the vehicle has first gone faster than this: before
// it, no navigator can know it from the GPS.
constexpr double kMovingSpeed = 2.0;  // m/s
// Back in once within this many times the run's fixes' RMS.
constexpr double kBackInFactor = 1.5;

double field(const std::string& text) {
    if (text.empty()) return kNaN;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Anything left after the number makes the whole field NaN: "12.5" gives 12.5, but "12.5m"
    // gives NaN and not 12.5.
    return *end == '\0' ? value : kNaN;
}

// x near y: the same time of day, in the day that brings it nearest.
double near(double x, double y) {
    while (x - y > 43200) x -= 86400;
    while (y - x > 43200) x += 86400;
    // With y = 86399 and x = 1, y - x is 86398, more than half a day, so x becomes 86401 and time
    // keeps rising over midnight. A NaN on either side fails both loop tests and x comes back as
    // it was.
    return x;
}

// An angle in (-180, 180].
double wrapped(double deg) {
    // fmod leaves a value strictly between -360 and 360, so one turn added or taken away is
    // enough: 725 becomes 5, -190 becomes 170 and -180 becomes 180.
    deg = std::fmod(deg, 360.0);
    if (deg > 180.0) deg -= 360.0;
    if (deg <= -180.0) deg += 360.0;
    return deg;
}

// The column `name`'s value in `row`; NaN where the file has no such column.
double value(const Csv& csv, const std::vector<double>& row, const std::string& name) {
    const auto c = csv.column.find(name);
    // A row shorter than the header also gives NaN for the columns it lacks, instead of a read
    // past its end.
    return c == csv.column.end() || c->second >= static_cast<int>(row.size()) ? kNaN
                                                                              : row[c->second];
}

// The trajectory's heading 1 sigma column, by the names it may have; "".
std::string heading_sigma_column(const Csv& trajectory) {
    // The first name found wins when a file has more than one of them.
    for (const char* name : {"sd_heading", "heading_sd", "sigma_heading", "heading_sigma"}) {
        if (trajectory.has(name)) return name;
    }
    return "";
}

// The truth in GPS time, on a plane through the origin.
class Truth {
public:
    Truth(const Csv& csv, double lat0, double lon0) : lat0_(lat0), lon0_(lon0) {
        // Fixed at the origin's latitude, so that truth and fixes are scaled alike from degrees
        // east to metres.
        coslat0_ = std::cos(lat0 * kDegree);
        for (const std::vector<double>& r : csv.rows) {
            Point p;
            p.t = value(csv, r, "t");
            p.utc = value(csv, r, "utc");
            // Each row is placed beside the one before it, so utc goes on past 86400 after
            // midnight. The binary search in at() relies on that rising order. The first row keeps
            // its time as read and sets the day for the rest.
            if (!points_.empty()) p.utc = near(p.utc, points_.back().utc);
            p.north = north(value(csv, r, "latitude"));
            p.east = east(value(csv, r, "longitude"));
            p.speed = std::hypot(value(csv, r, "vel_north"), value(csv, r, "vel_east"));
            p.heading = value(csv, r, "yaw");
            points_.push_back(p);
        }
    }

    bool empty() const { return points_.empty(); }
    double first_utc() const { return points_.front().utc; }
    // One degree of latitude comes to about 111320 m, so an error of 0.00001 degrees counts as
    // about 1.1 m.
    double north(double lat) const { return (lat - lat0_) * kDegree * kEarthRadius; }
    double east(double lon) const { return (lon - lon0_) * kDegree * kEarthRadius * coslat0_; }

    struct Point {
        double t = 0, utc = 0, north = 0, east = 0, speed = 0, heading = 0;
    };
    // The truth at GPS time `utc`, linearly between its rows; false outside them.
    bool at(double utc, Point* p) const {
        if (points_.empty() || utc < points_.front().utc || utc > points_.back().utc) return false;
        const auto hi = std::lower_bound(points_.begin(), points_.end(), utc,
                                         [](const Point& a, double u) { return a.utc < u; });
        // After the range test, a time equal to the first row's lands here, with no earlier row to
        // interpolate from.
        if (hi == points_.begin()) {
            *p = *hi;
            return true;
        }
        const Point& a = *(hi - 1);
        const Point& b = *hi;
        const double f = b.utc > a.utc ? (utc - a.utc) / (b.utc - a.utc) : 0.0;
        p->t = a.t + f * (b.t - a.t);
        p->utc = utc;
        p->north = a.north + f * (b.north - a.north);
        p->east = a.east + f * (b.east - a.east);
        p->speed = a.speed + f * (b.speed - a.speed);
        // The short way round is taken: from 350 to 10 the step is +20, not -340, so halfway gives
        // 360. The result may therefore leave the usual range, and callers must wrap any
        // difference they take from it.
        p->heading = a.heading + f * wrapped(b.heading - a.heading);
        return true;
    }
    // The GPS time of the simulator's time `t`; NaN past the truth's end.
    double utc_of(double t) const {
        for (const Point& p : points_) {
            // The first row at or after t is used and the remainder carried over: for t = 10.05
            // and a row at 10.1, the result is that row's utc less 0.05. The small tolerance keeps
            // rounding from skipping a row meant to be at t itself.
            if (p.t >= t - 1e-6) return p.utc + (t - p.t);
        }
        return kNaN;
    }
    // The distance driven between the simulator's times t0 and t1.
    double distance(double t0, double t1) const {
        double d = 0.0;
        for (std::size_t i = 1; i < points_.size(); ++i) {
            // Only the part of the interval between two rows that overlaps t0 to t1 counts;
            // without overlap b is not above a and nothing is added.
            const double a = std::max(points_[i - 1].t, t0), b = std::min(points_[i].t, t1);
            // Mean speed of the two rows times the overlap: 10 and 12 m/s over 0.5 s add 5.5 m.
            if (b > a) d += 0.5 * (points_[i - 1].speed + points_[i].speed) * (b - a);
        }
        return d;
    }

private:
    double lat0_, lon0_, coslat0_ = 1.0;
    std::vector<Point> points_;
};

// One trajectory row scored.
struct Scored {
    double utc = 0;         // GPS time of the row
    double error = 0;       // m
    double fix_utc = kNaN;  // GPS time of the fix the row carries
    double heading_error = kNaN;
};

// At most five characters, so that a diverging run keeps the table's
// columns: a decimal below 100, whole numbers, then powers of ten.
std::string number(double x) {
    char text[32];
    // The limits sit where rounding would add a digit: 99.94 prints as 99.9 but 99.95 as 100, and
    // 99999.5 as 1e+05.
    std::snprintf(text, sizeof text, x < 99.95 ? "%.1f" : x < 99999.5 ? "%.0f" : "%.0e", x);
    return text;
}

// Cells of the given width, each text right-aligned.
std::string cells(const std::vector<std::string>& texts, int width) {
    std::string line;
    char cell[64];
    for (const std::string& t : texts) {
        // The width is a minimum, so a longer text is not cut to it but pushes the rest of the
        // line to the right.
        std::snprintf(cell, sizeof cell, "%*s", width, t.c_str());
        line += cell;
    }
    return line;
}

}  // namespace

Csv read_csv(std::istream& in) {
    Csv csv;
    std::string line;
    auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::stringstream s(text);
        std::string f;
        while (std::getline(s, f, ',')) fields.push_back(f);
        // getline yields no field after a final comma, so the empty last one is added here: "1,2,"
        // has three fields.
        if (!text.empty() && text.back() == ',') fields.emplace_back();
        return fields;
    };
    if (!std::getline(in, line)) return csv;
    const std::vector<std::string> names = split(line);
    // If a name occurs twice in the header, the later column replaces the earlier one.
    for (std::size_t i = 0; i < names.size(); ++i) csv.column[names[i]] = static_cast<int>(i);
    while (std::getline(in, line)) {
        std::vector<double> row;
        for (const std::string& f : split(line)) row.push_back(field(f));
        csv.rows.push_back(std::move(row));
    }
    return csv;
}

RunFigures run_figures(const Csv& truth_csv, const Csv& trajectory, double origin_lat,
                       double origin_lon, const std::vector<Outage>& outages) {
    RunFigures figures;
    const Truth truth(truth_csv, origin_lat, origin_lon);
    // With no truth rows there is no first time to start from, so the figures go back empty before
    // first_utc() is called.
    if (truth.empty()) return figures;
    const std::string sigma_column = heading_sigma_column(trajectory);
    figures.has_heading = trajectory.has("heading") && !sigma_column.empty();
    std::vector<Scored> rows;
    std::set<double> fixes_seen;
    bool moving = false;
    double utc = truth.first_utc();
    for (const std::vector<double>& r : trajectory.rows) {
        // Starting from the truth's first time puts the trajectory in the same day count as the
        // truth. It is updated before the range test below, so rows that are skipped still carry
        // the day forward.
        utc = near(value(trajectory, r, "utc_seconds"), utc);
        Scored s;
        s.utc = utc;
        Truth::Point at;
        if (!truth.at(s.utc, &at)) continue;
        const double dn = value(trajectory, r, "est_x") - at.north;
        const double de = value(trajectory, r, "est_y") - at.east;
        s.error = std::hypot(dn, de);
        figures.estimate.push_back(s.error);
        figures.axes += 2;
        // Squares are compared to avoid a root: an error within 2 sigma has a square within 4
        // variances. With a variance of 0.25, errors up to 1 m count. A NaN variance counts as
        // outside.
        figures.axes_within += (dn * dn <= 4 * value(trajectory, r, "var_x")) +
                               (de * de <= 4 * value(trajectory, r, "var_y"));
        // Once set it stays set, so headings during a later stop are still scored.
        moving = moving || at.speed > kMovingSpeed;
        if (figures.has_heading && std::isfinite(value(trajectory, r, "heading"))) {
            s.heading_error = std::fabs(wrapped(value(trajectory, r, "heading") - at.heading));
            figures.headings++;
            // This share takes in rows from before the vehicle moved, while the heading errors
            // kept below start only once it has.
            figures.headings_within += s.heading_error <= 2 * value(trajectory, r, sigma_column);
            if (moving) figures.heading.push_back(s.heading_error);
        }
        const double lat = value(trajectory, r, "latitude");
        if (value(trajectory, r, "fix") >= 1 && std::isfinite(lat)) {
            s.fix_utc = near(value(trajectory, r, "gps_utc_seconds"), s.utc);
            Truth::Point then;
            // Successive rows can carry the same fix, so its time is entered in the set and the
            // fix is scored once, against the truth at its own time and not the row's.
            if (fixes_seen.insert(s.fix_utc).second && truth.at(s.fix_utc, &then)) {
                figures.gps.push_back(
                    std::hypot(truth.north(lat) - then.north,
                               truth.east(value(trajectory, r, "longitude")) - then.east));
            }
        }
        rows.push_back(s);
    }

    // Needs the fixes of the whole run, hence after the loop: an RMS of 2.0 m gives a limit of 3.0
    // m.
    const double limit = kBackInFactor * rms(figures.gps);
    for (const Outage& o : outages) {
        const double from = truth.utc_of(o.start), to = truth.utc_of(o.start + o.seconds);
        // An outage that starts or ends past the truth is dropped, so figures.outages can be
        // shorter than the list given and its indexes need not match.
        if (!std::isfinite(from) || !std::isfinite(to)) continue;
        OutageFigures f;
        f.distance = truth.distance(o.start, o.start + o.seconds);
        // The search tests for not (fix_utc >= to), so that rows without a fix, whose fix_utc is
        // NaN, are passed over as well. If back reaches rows.size(), no such fix came.
        std::size_t back = 0;  // the first row carrying a fix from after the outage
        while (back < rows.size() && !(rows[back].fix_utc >= to)) ++back;
        // Inside the outage: until that fix is in, or till its end without one.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool inside = back < rows.size() ? r < back : rows[r].utc < to;
            if (rows[r].utc >= from && inside) f.largest = std::max(f.largest, rows[r].error);
        }
        if (back < rows.size()) {
            // The row just before the fix counts only if it lies after the outage began; otherwise
            // end and heading_end stay at -1.
            if (back > 0 && rows[back - 1].utc >= from) {
                f.end = rows[back - 1].error;
                if (std::isfinite(rows[back - 1].heading_error)) {
                    f.heading_end = rows[back - 1].heading_error;
                }
            }
            for (std::size_t r = back; r < rows.size(); ++r) {
                if (rows[r].error <= limit) {
                    // Counted from the outage's end to the row's time: an end at 500 and a first
                    // row within the limit at 501.2 give 1.2 s. If no row gets within it, back_in
                    // stays at -1, which table_line shows as "never".
                    f.back_in = std::max(0.0, rows[r].utc - to);
                    break;
                }
            }
        }
        figures.outages.push_back(f);
    }
    return figures;
}

bool run_figures_in(const std::string& dir, const std::vector<Outage>& outages, RunFigures* figures,
                    std::string* error) {
    double lat0 = 0, lon0 = 0, alt0 = 0;
    std::string why;
    // The origin comes first because both tracks are measured from it. alt0 is filled but plays no
    // part in the horizontal figures.
    if (!read_origin(dir + "/trajectory.json", lat0, lon0, alt0, why)) {
        *error = dir + "/trajectory.json: " + why;
        return false;
    }
    std::ifstream truth(dir + "/truth.csv"), trajectory(dir + "/trajectory.csv");
    if (!truth || !trajectory) {
        *error = "no truth.csv or trajectory.csv in " + dir;
        return false;
    }
    *figures = run_figures(read_csv(truth), read_csv(trajectory), lat0, lon0, outages);
    return true;
}

double rms(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v * v;
    return values.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(values.size()));
}

double percentile95(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The rank counts from 1, hence the -1 in the index: 30 values give ceil(28.5) = 29, the 29th
    // smallest. With 10 values the rank is 10, the largest.
    const std::size_t at = static_cast<std::size_t>(std::ceil(0.95 * values.size()));
    return values[std::max<std::size_t>(at, 1) - 1];
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: 1, 2, 4, 9 give 3.
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

namespace {

constexpr int kNameWidth = 34;
constexpr int kCellWidth = 6;

// The median and the worst of `values` (m or deg), and as a share of the
// distances (%) when given; "-" for none.
std::vector<std::string> median_worst(const std::vector<double>& values) {
    if (values.empty()) return {"-", "-"};
    return {number(median(values)), number(largest(values))};
}

std::string share(long within, long of) {
    // A count of zero gives "-" and avoids a division by zero; 190 of 200 gives 95.0.
    return of ? number(100.0 * static_cast<double>(within) / static_cast<double>(of)) : "-";
}

}  // namespace

std::string table_header() {
    // Each group's title over its cells.
    const std::pair<const char*, int> groups[] = {
        {"GPS", 1},     {"estimate", 3},  {"outage largest", 4}, {"outage end", 4},
        {"back in", 2}, {"2 sigma %", 2}, {"heading", 3}};
    char text[64];
    std::snprintf(text, sizeof text, "%-*s", kNameWidth, "");
    std::string first = text;
    for (const auto& [title, width] : groups) {
        // Two spaces and the padded title together fill exactly the group's cells: four cells of 6
        // make 24, so the title gets 22. The groups' widths add up to the 19 cells of the second
        // line.
        std::snprintf(text, sizeof text, "  %-*s", width * kCellWidth - 2, title);
        first += text;
    }
    first.erase(first.find_last_not_of(' ') + 1);
    std::snprintf(text, sizeof text, "%-*s", kNameWidth, "scenario");
    return first + "\n" + text + cells({"rms", "rms", "p95", "max"}, kCellWidth) +
           cells({"med", "worst", "%med", "%wrst", "med", "worst", "%med", "%wrst"}, kCellWidth) +
           cells({"mean", "worst", "pos", "hdg", "rms", "max", "end"}, kCellWidth);
}

std::string table_line(const std::string& name, const std::vector<RunFigures>& runs) {
    char title[64];
    std::snprintf(title, sizeof title, "%-*s", kNameWidth, name.c_str());
    // 19 is the number of cells in a full line; adding a column means changing it here, in
    // table_header and in the list built below.
    if (runs.empty()) return title + cells(std::vector<std::string>(19, "-"), kCellWidth);
    std::vector<double> gps, estimate, heading, larg, larg_share, end, end_share, back_in,
        heading_end;
    long axes = 0, axes_within = 0, headings = 0, headings_within = 0;
    bool never = false, has_heading = false;
    for (const RunFigures& r : runs) {
        // The samples themselves are pooled, not each run's RMS, so a run with more rows weighs
        // more.
        gps.insert(gps.end(), r.gps.begin(), r.gps.end());
        estimate.insert(estimate.end(), r.estimate.begin(), r.estimate.end());
        heading.insert(heading.end(), r.heading.begin(), r.heading.end());
        axes += r.axes;
        axes_within += r.axes_within;
        headings += r.headings;
        headings_within += r.headings_within;
        has_heading = has_heading || r.has_heading;
        for (const OutageFigures& o : r.outages) {
            // -1 marks a figure that was not found and must stay out of the medians. An outage
            // spent standing still has no distance, so it gives metres but no share.
            if (o.largest >= 0) {
                larg.push_back(o.largest);
                if (o.distance > 0) larg_share.push_back(100.0 * o.largest / o.distance);
            }
            if (o.end >= 0) {
                end.push_back(o.end);
                if (o.distance > 0) end_share.push_back(100.0 * o.end / o.distance);
            }
            if (o.back_in >= 0) back_in.push_back(o.back_in);
            if (o.back_in < 0) never = true;
            if (o.heading_end >= 0) heading_end.push_back(o.heading_end);
        }
    }
    std::vector<std::string> c = {gps.empty() ? "-" : number(rms(gps))};
    if (estimate.empty()) {
        c.insert(c.end(), {"-", "-", "-"});
    } else {
        c.insert(c.end(), {number(rms(estimate)), number(percentile95(estimate)),
                           number(largest(estimate))});
    }
    for (const auto* v : {&larg, &larg_share, &end, &end_share}) {
        const std::vector<std::string> m = median_worst(*v);
        c.insert(c.end(), m.begin(), m.end());
    }
    double mean = 0;
    // Dividing inside the loop means an empty list never divides by zero.
    for (double b : back_in) mean += b / static_cast<double>(back_in.size());
    c.push_back(back_in.empty() ? "-" : number(mean));
    // One outage without recovery turns the worst into "never", while the mean beside it covers
    // only those that did recover.
    c.push_back(never ? "never" : back_in.empty() ? "-" : number(largest(back_in)));
    c.push_back(share(axes_within, axes));
    c.push_back(has_heading ? share(headings_within, headings) : "-");
    c.push_back(heading.empty() ? "-" : number(rms(heading)));
    c.push_back(heading.empty() ? "-" : number(largest(heading)));
    c.push_back(heading_end.empty() ? "-" : number(median(heading_end)));
    return title + cells(c, kCellWidth);
}

}  // namespace sim
