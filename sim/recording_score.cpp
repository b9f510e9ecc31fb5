/*
 * Works out how far a position estimate is from a recorded walk at the epochs whose fed column is
 * 0. The CSV texts are read by column name into rows of numbers, the time first, and the truth is
 * moved by whole days onto the trajectory's time. Each held-back epoch is then compared with the
 * estimate between the rows around it or, in the fixes-alone score, with the last fed epoch
 * carried on by its velocity. One routine turns the distances into the figures. A false return
 * leaves the score as it was.
 */
#include "recording_score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "motion.h"
#include "numbers.h"

namespace sim {

namespace {

// Rows further apart than this leave the epochs between them unscored.
constexpr double kLongestRowGap = 1.0;  // s

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) f.push_back(field);
    return f;
}

// The named columns of a CSV text as numbers, one vector per row; rows
// where one of them is empty or not a number are left out. Times of day
// are made continuous over midnight in column `time`.
bool read_columns(const std::string& text, const std::vector<std::string>& names, const char* what,
                  std::vector<std::vector<double>>* rows, std::string* error) {
    std::istringstream in(text);
    std::string line;
    // An empty text, as from a file that could not be opened, gives an empty header, so the first
    // column asked for is reported as missing.
    std::getline(in, line);
    const std::vector<std::string> header = fields_of(line);
    std::vector<std::size_t> at;
    for (const std::string& name : names) {
        const auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end()) return fail(error, std::string(what) + " has no column " + name);
        at.push_back(static_cast<std::size_t>(it - header.begin()));
    }
    double day = 0.0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fields_of(line);
        std::vector<double> row;
        for (std::size_t k : at) {
            double v = 0.0;
            if (k >= f.size() || !read_number(f[k], v)) break;
            row.push_back(v);
        }
        if (row.size() != at.size()) continue;
        // The time must be the first column named. Only a step back of more than half a day counts
        // as midnight: 86399.5 followed by 0.25 adds a day and gives 86400.25, while a small step
        // back is kept as it stands.
        if (!rows->empty() && row[0] + day < rows->back()[0] - 43200.0) day += 86400.0;
        row[0] += day;
        rows->push_back(row);
    }
    return true;
}

// The number after "name": in the JSON object that follows "object":.
bool json_number(const std::string& json, const char* object, const char* name, double* out) {
    const std::size_t o = json.find(std::string("\"") + object + "\"");
    if (o == std::string::npos) return false;
    const std::size_t n = json.find(std::string("\"") + name + "\"", o);
    const std::size_t colon = n == std::string::npos ? n : json.find(':', n);
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    *out = std::strtod(json.c_str() + colon + 1, &end);
    return end != json.c_str() + colon + 1;
}

// The RMS, 95th percentile (nearest rank) and largest of `errors`.
void figures_of(std::vector<double> errors, HeldBackScore* score) {
    score->epochs = static_cast<int>(errors.size());
    if (errors.empty()) return;
    double sum = 0.0;
    for (double e : errors) sum += e * e;
    std::sort(errors.begin(), errors.end());
    score->rms = std::sqrt(sum / static_cast<double>(errors.size()));
    // For 30 errors the rank is ceil(28.5) = 29, so index 28, the second largest, is taken; for 10
    // it is ceil(9.5) = 10, the largest itself.
    const auto rank =
        static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(errors.size())));
    score->p95 = errors[std::max<std::size_t>(rank, 1) - 1];
    score->largest = errors.back();
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool score_held_back(const std::string& truth_csv, const std::string& trajectory_csv,
                     const std::string& trajectory_json, HeldBackScore* score, std::string* error) {
    double lat0 = 0.0, lon0 = 0.0;
    if (!json_number(trajectory_json, "origin", "latitude", &lat0) ||
        !json_number(trajectory_json, "origin", "longitude", &lon0)) {
        return fail(error, "trajectory.json has no origin");
    }
    std::vector<std::vector<double>> truth, track;
    if (!read_columns(truth_csv, {"utc", "latitude", "longitude", "fed"}, "truth.csv", &truth,
                      error) ||
        !read_columns(trajectory_csv, {"utc_seconds", "est_x", "est_y"}, "trajectory.csv", &track,
                      error)) {
        return false;
    }
    const double d2r = M_PI / 180.0, r = Motion::kEarthRadius;
    // The truth in the day that brings its start nearest the trajectory's.
    double day = 0.0;
    if (!truth.empty() && !track.empty()) {
        // With the truth starting at 86395 and the trajectory at 5 the quotient rounds to -1, so
        // the truth moves back a day and starts at -5.
        day = 86400.0 * std::round((track.front()[0] - truth.front()[0]) / 86400.0);
    }
    *score = HeldBackScore{};
    std::vector<double> errors;
    for (const std::vector<double>& epoch : truth) {
        if (epoch[3] != 0.0) continue;
        const double u = epoch[0] + day;
        const auto hi =
            std::lower_bound(track.begin(), track.end(), u,
                             [](const std::vector<double>& row, double t) { return row[0] < t; });
        const bool on_row = hi != track.end() && (*hi)[0] == u;
        // The order of the tests matters: the row before hi is read only once hi is known to be
        // neither the end nor the first row. An epoch exactly on a row needs no neighbour and is
        // scored even at the track's start.
        if (!on_row && (hi == track.end() || hi == track.begin() ||
                        (*hi)[0] - (*(hi - 1))[0] > kLongestRowGap)) {
            ++score->unscored;
            continue;
        }
        const std::vector<double>& b = *hi;
        const std::vector<double>& a = on_row ? b : *(hi - 1);
        // On a row both ends are the same row, so the fraction is set instead of dividing by zero.
        // Between rows at 10.0 and 10.5 an epoch at 10.25 gets 0.5.
        const double f = on_row ? 1.0 : (u - a[0]) / (b[0] - a[0]);
        const double x = a[1] + f * (b[1] - a[1]), y = a[2] + f * (b[2] - a[2]);
        const double north = (epoch[1] - lat0) * d2r * r;
        // With the origin at latitude 60 a degree of longitude counts for half a degree of
        // latitude. est_x is compared with north and est_y with east.
        const double east = (epoch[2] - lon0) * d2r * r * std::cos(lat0 * d2r);
        errors.push_back(std::hypot(x - north, y - east));
    }
    figures_of(errors, score);
    return true;
}

bool score_fixes_alone(const std::string& truth_csv, HeldBackScore* score, std::string* error) {
    std::vector<std::vector<double>> truth;
    if (!read_columns(truth_csv, {"t", "north", "east", "vel_north", "vel_east", "fed"},
                      "truth.csv", &truth, error)) {
        return false;
    }
    *score = HeldBackScore{};
    std::vector<double> errors;
    const std::vector<double>* fed = nullptr;
    for (const std::vector<double>& epoch : truth) {
        if (epoch[5] != 0.0) {
            fed = &epoch;
        } else if (!fed) {
            ++score->unscored;
        } else {
            // A fed epoch at t 10.0 moving north at 1.2 m/s puts the one at 10.75 0.9 m further
            // north; the error is what that leaves of the recorded step.
            const double dt = epoch[0] - (*fed)[0];
            errors.push_back(std::hypot(epoch[1] - (*fed)[1] - (*fed)[3] * dt,
                                        epoch[2] - (*fed)[2] - (*fed)[4] * dt));
        }
    }
    figures_of(errors, score);
    return true;
}

bool score_held_back(const std::string& dir, HeldBackScore* score, std::string* error) {
    return score_held_back(file_text(dir + "/truth.csv"), file_text(dir + "/trajectory.csv"),
                           file_text(dir + "/trajectory.json"), score, error);
}

}  // namespace sim
