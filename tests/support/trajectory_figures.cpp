/*
 * Turns the text files of a navigator run into figures that tests can check. Rows stay text until
 * number converts a field. The error figures come from awk scripts run through the shell, which
 * write into the run's own directory for the result to be read back; rms_of then picks one figure
 * from the summary trajectory_errors returns. restamp stands apart and rewrites a CSV with its
 * times shifted.
 */
#include "support/trajectory_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "support/program_run.h"

namespace testing_support {

std::vector<Row> read_trajectory(const std::string& path) {
    std::vector<Row> rows;
    for (const std::string& line : read_lines(path)) {
        if (line.empty() || line[0] == '#' || line.rfind("cycle,", 0) == 0) continue;
        Row row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(field);
        // getline yields nothing after a final comma, so the empty last field is added here:
        // 7,1.5, gives three fields, not two.
        if (!line.empty() && line.back() == ',') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

// A column the row does not have throws from at(), while an empty field reads as 0.
double number(const Row& row, Column c) {
    return std::atof(row.at(c).c_str());
}

const char* const kTrajectoryErrors =
    "awk -f '" GPSINS_SOURCE_DIR "/tools/truth.awk' -f '" GPSINS_SOURCE_DIR
    "/tools/trajectory-errors.awk' ";

// The count and RMS must follow the title directly: 12 horizontal RMS 3.10 gives 3.10. A count of
// 0 gives -1, like a missing title.
double rms_of(const std::string& summary, const std::string& title) {
    const std::size_t at = summary.find(title);
    if (at == std::string::npos) return -1;
    int count = 0;
    double rms = -1;
    std::sscanf(summary.c_str() + at + title.size(), "%d horizontal RMS %lf", &count, &rms);
    return count > 0 ? rms : -1;
}

std::string trajectory_errors(const std::string& dir, const std::string& truth,
                              const std::string& trajectory) {
    const std::string command = std::string(kTrajectoryErrors) + "-v summary=1 '" + dir + "/" +
                                truth + "' '" + dir + "/" + trajectory + "' >'" + dir +
                                "/errors.txt'";
    // This text takes the summary's place; rms_of finds no count and RMS in it and answers -1.
    if (std::system(command.c_str()) != 0) return "trajectory-errors.awk failed";
    return read_text(dir + "/errors.txt");
}

std::vector<double> row_errors(const std::string& dir) {
    const std::string command = std::string(kTrajectoryErrors) + "'" + dir + "/truth.csv' '" + dir +
                                "/trajectory.csv' >'" + dir + "/row_errors.txt'";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<double> errors;
    for (const std::string& line : read_lines(dir + "/row_errors.txt")) {
        std::stringstream fields(line);
        std::string field;
        // The empty body leaves the sixth field in `field`. Where that one is blank the row still
        // gets an entry, -1, so errors stay in step with rows.
        for (int k = 0; k < 6 && std::getline(fields, field, ','); ++k) {
        }
        errors.push_back(field.empty() ? -1 : std::atof(field.c_str()));
    }
    return errors;
}

std::vector<double> step_times(const std::string& dir) {
    std::vector<double> times;
    for (const std::string& line : read_lines(dir + "/nav_cycles.txt")) {
        int n, year, month, day, hour, minute, second, ms;
        if (std::sscanf(line.c_str(), "cycle %d %d %d %d %d %d %d %d", &n, &year, &month, &day,
                        &hour, &minute, &second, &ms) == 8) {
            times.push_back(hour * 3600.0 + minute * 60 + second + ms / 1000.0);
        }
    }
    return times;
}

double longest_step_gap(const std::string& dir) {
    const std::vector<double> t = step_times(dir);
    double gap = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double step = t[i] - t[i - 1];
        // A drop of more than half a day is taken for midnight: 86399.5 to 0.5 is -86399, which
        // becomes 1 s. Fewer than two steps give 0.
        gap = std::max(gap, step < -43200 ? step + 86400 : step);
    }
    return gap;
}

void restamp(const std::string& from, const std::string& to, int shift) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        // The first line that is neither blank nor a comment is the header and fills `names`; it
        // is copied unshifted, as are blank and comment lines.
        if (line.empty() || line[0] == '#' || names.empty()) {
            if (!line.empty() && line[0] != '#') {
                std::stringstream header(line);
                for (std::string name; std::getline(header, name, ',');) names.push_back(name);
            }
            out << line << "\n";
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        if (line.back() == ',') fields.push_back("");
        for (std::size_t k = 0; k < fields.size() && k < names.size(); ++k) {
            const std::string& name = names[k];
            std::string& f = fields[k];
            if (f.empty()) continue;
            char text[96];
            if (name == "utc" && f.find('T') != std::string::npos) {
                // ISO 8601 UTC: the date moves with the time.
                std::tm t = {};
                int ms = 0;
                std::sscanf(f.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                            &t.tm_hour, &t.tm_min, &t.tm_sec, &ms);
                // tm counts years from 1900 and months from 0. timegm reads it as UTC, whatever
                // the machine's time zone.
                t.tm_year -= 1900;
                t.tm_mon -= 1;
                const std::time_t moved = timegm(&t) + shift;
                std::tm m = {};
                gmtime_r(&moved, &m);
                std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                              m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min,
                              m.tm_sec, ms);
                f = text;
            } else if (name == "utc" || name == "utc_seconds" || name == "pc_utc") {
                // The added day keeps the sum from going negative for shifts down to minus one
                // day: 10 s moved by -60 gives 86350.
                const double t = std::fmod(std::atof(f.c_str()) + shift + 86400.0, 86400.0);
                std::snprintf(text, sizeof text, "%.3f", t);
                f = text;
            } else if (name == "gps_utc_seconds") {
                // The % operator keeps the sign of its left side, so a day is added and reduced
                // again: 10 - 60 leaves -50, then 86350.
                f = std::to_string(((std::atoi(f.c_str()) + shift) % 86400 + 86400) % 86400);
            }
        }
        for (std::size_t k = 0; k < fields.size(); ++k) out << (k ? "," : "") << fields[k];
        out << "\n";
    }
}

}  // namespace testing_support
