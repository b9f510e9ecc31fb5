// gpsins-line-player: plays scripted instruments on pseudo-terminals, so two
// programs (the Linux and the Windows build) can be given exactly the same
// instrument streams and their outputs compared.
//
//   gpsins-line-player [--env FILE] COMn=SCRIPT [COMn=SCRIPT ...]
//
// Each script runs on a line of its own. The player prints the
// "export COMn=..." lines (and writes them to FILE, renamed into place once
// complete), then "COMn done" when a script has run to its end, or
// "COMn line L: ..." when the program sent something else than the script
// expected. The lines stay open until SIGINT or SIGTERM; the exit status is 0
// when every script ran to its end.
//
// A script has one step per line; '#' starts a comment:
//   baud 38400           the line's rate (default 9600)
//   expect 52 00         waits up to 60 s for these bytes from the program
//   send 55 aa ...       sends bytes given in hex
//   text $GPGGA,...\r\n  sends the rest of the line, with the escapes \r \n \\ \xHH
//   pause 200            waits 200 ms
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line.h"

namespace {

std::atomic<bool> stop{false};

extern "C" void on_signal(int) {
    stop = true;
}

struct Step {
    int line;
    std::string op;
    std::string bytes;  // expect, send, text
    int ms;             // pause
};

struct Script {
    int com = 0;
    std::string path;
    std::uint32_t baud = 9600;
    std::vector<Step> steps;
};

bool parse_hex(std::istream& in, std::string* out) {
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(token.c_str(), &end, 16);
        if (*end != '\0' || v > 0xff) return false;
        out->push_back(static_cast<char>(v));
    }
    return !out->empty();
}

bool parse_text(const std::string& s, std::string* out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out->push_back(s[i]);
        } else if (i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n' || s[i + 1] == '\\')) {
            out->push_back(s[i + 1] == 'r' ? '\r' : s[i + 1] == 'n' ? '\n' : '\\');
            i += 1;
        } else if (i + 3 < s.size() && s[i + 1] == 'x') {
            char* end = nullptr;
            const std::string digits = s.substr(i + 2, 2);
            const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
            if (*end != '\0') return false;
            out->push_back(static_cast<char>(v));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

bool load(Script* script) {
    std::ifstream in(script->path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", script->path.c_str());
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::istringstream words(text.substr(0, text.find('#')));
        Step step{number, "", "", 0};
        if (!(words >> step.op)) continue;
        bool ok = true;
        if (step.op == "baud") {
            ok = static_cast<bool>(words >> script->baud);
        } else if (step.op == "expect" || step.op == "send") {
            ok = parse_hex(words, &step.bytes);
        } else if (step.op == "text") {
            const std::size_t at = text.find("text") + 5;
            ok = at <= text.size() && parse_text(text.substr(at), &step.bytes);
        } else if (step.op == "pause") {
            ok = static_cast<bool>(words >> step.ms);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%d: cannot read \"%s\"\n", script->path.c_str(), number,
                         text.c_str());
            return false;
        }
        if (step.op != "baud") script->steps.push_back(step);
    }
    return true;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", c);
        out += b;
    }
    return out.empty() ? "nothing" : out;
}

// Runs the steps; false (after saying why) when the program strayed.
bool play(const Script& script, sim::Line& line) {
    for (const Step& step : script.steps) {
        if (step.op == "send" || step.op == "text") {
            if (!line.send(step.bytes.data(), step.bytes.size(), stop)) return false;
        } else if (step.op == "pause") {
            for (int waited = 0; waited < step.ms && !stop; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {  // expect
            std::string got;
            const auto end = sim::Line::Clock::now() + std::chrono::seconds(60);
            while (got.size() < step.bytes.size() && !stop && sim::Line::Clock::now() < end) {
                char buffer[256];
                const std::size_t want = std::min(sizeof buffer, step.bytes.size() - got.size());
                const int n = line.receive(buffer, want, 50);
                if (n < 0) break;
                got.append(buffer, static_cast<std::size_t>(n));
            }
            if (got != step.bytes) {
                std::printf("COM%d line %d: expected %s, got %s\n", script.com, step.line,
                            hex(step.bytes).c_str(), hex(got).c_str());
                return false;
            }
        }
        if (stop) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string env_file;
    std::vector<Script> scripts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--env" && i + 1 < argc) {
            env_file = argv[++i];
            continue;
        }
        Script s;
        const std::size_t eq = arg.find('=');
        if (arg.rfind("COM", 0) == 0 && eq != std::string::npos) s.com = std::atoi(&arg[3]);
        if (s.com <= 0) {
            std::fprintf(stderr, "usage: gpsins-line-player [--env FILE] COMn=SCRIPT ...\n");
            return 2;
        }
        s.path = arg.substr(eq + 1);
        if (!load(&s)) return 2;
        scripts.push_back(s);
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::unique_ptr<sim::Line>> lines;
    std::string env;
    for (const Script& s : scripts) {
        lines.push_back(std::make_unique<sim::Line>(s.baud));
        if (!lines.back()->ok()) {
            std::fprintf(stderr, "no pseudo-terminal for COM%d\n", s.com);
            return 1;
        }
        env += "export COM" + std::to_string(s.com) + "=" + lines.back()->slave_path() + "\n";
    }
    std::fputs(env.c_str(), stdout);
    std::fflush(stdout);
    if (!env_file.empty()) {
        const std::string part = env_file + ".part";
        std::ofstream(part) << env;
        std::rename(part.c_str(), env_file.c_str());
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> players;
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        players.emplace_back([&, k] {
            if (play(scripts[k], *lines[k])) {
                std::printf("COM%d done\n", scripts[k].com);
            } else {
                ++failures;
            }
            std::fflush(stdout);
        });
    }
    for (std::thread& t : players) t.join();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return failures == 0 ? 0 : 1;
}
