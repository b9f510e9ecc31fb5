// The README's recipes, run as written: each block marked "recipe" in
// README.md, in order, in one folder that holds build/ and tools/ as the top
// of the tree does. What each leaves is checked: the simulator and the
// navigator by hand, a receiver capture played into the navigator, and the
// replay, export and plot of both runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_dir.h"

using namespace testing_support;

namespace {

struct Recipe {
    std::string name, commands;
};

// The indented block after each "<!-- recipe: NAME -->" line.
std::vector<Recipe> recipes(const std::string& readme) {
    std::vector<Recipe> found;
    std::istringstream in(readme);
    const std::string marker = "<!-- recipe: ";
    bool in_block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(marker, 0) == 0) {
            found.push_back({line.substr(marker.size(), line.find(" -->") - marker.size()), ""});
            in_block = true;
        } else if (in_block && line.rfind("    ", 0) == 0) {
            found.back().commands += line.substr(4) + "\n";
        } else if (in_block && !line.empty()) {
            in_block = false;
        }
    }
    return found;
}

// The rows of a trajectory, and how many of them have a fix.
struct Rows {
    int rows = 0, fixes = 0;
    double last_latitude = 0.0;
};
Rows rows_of(const std::string& path) {
    Rows r;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        ++r.rows;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        if (f.size() > 6 && !f[6].empty()) {
            ++r.fixes;
            r.last_latitude = std::stod(f[6]);
        }
    }
    return r;
}

int run_recipe(const ScratchDir& dir, const Recipe& recipe, std::string& output) {
    Process::Options o;
    o.argv = {"/bin/bash", "-e", "-c", recipe.commands};
    o.cwd = dir.path();
    o.stdout_path = dir.path() + "/" + recipe.name + ".out";
    Process process(o);
    if (!process.wait(100000)) return -1;
    output = read_text(o.stdout_path);
    return WIFEXITED(process.status()) ? WEXITSTATUS(process.status()) : -1;
}

}  // namespace

TEST(ReadmeRecipes, EachRunsAsWrittenAndLeavesItsRun) {
    const std::vector<Recipe> found = recipes(read_text(GPSINS_SOURCE_DIR "/README.md"));
    ASSERT_EQ(found.size(), 3u);
    ScratchDir dir;
    std::filesystem::create_directory_symlink(GPSINS_BINARY_DIR, dir.path() + "/build");
    std::filesystem::create_directory_symlink(GPSINS_SOURCE_DIR "/tools", dir.path() + "/tools");

    std::string out;
    ASSERT_EQ(found[0].name, "by-hand");
    ASSERT_EQ(run_recipe(dir, found[0], out), 0) << found[0].commands << out;
    const Rows by_hand = rows_of(dir.path() + "/run/trajectory.csv");
    EXPECT_GT(by_hand.rows, 100) << out;
    EXPECT_GT(by_hand.fixes, 5) << out;
    EXPECT_NE(out.find("  GPS fix, "), std::string::npos) << out;
    EXPECT_NE(out.find("  GPS no fix "), std::string::npos) << out;  // the outage

    ASSERT_EQ(found[1].name, "capture");
    ASSERT_EQ(run_recipe(dir, found[1], out), 0) << found[1].commands << out;
    // The capture's receiver near 27.2 S: its fixes drive the run.
    const Rows capture = rows_of(dir.path() + "/capture/trajectory.csv");
    EXPECT_GT(capture.fixes, 5) << out;
    EXPECT_NEAR(capture.last_latitude, -27.21, 0.01) << out;
    EXPECT_NE(out.find("gpsins-nav: GPS receiver COM2 -> /dev/pts/"), std::string::npos) << out;

    ASSERT_EQ(found[2].name, "replay");
    ASSERT_EQ(run_recipe(dir, found[2], out), 0) << found[2].commands << out;
    EXPECT_EQ(read_text(dir.path() + "/run/replay/trajectory.csv"),
              read_text(dir.path() + "/run/trajectory.csv"));
    for (const char* made : {"run/trajectory.gpx", "run/track.png", "run/error.png",
                             "capture/trajectory.kml", "capture/track.png"}) {
        EXPECT_TRUE(dir.exists(made)) << made << "\n" << out;
    }
}
