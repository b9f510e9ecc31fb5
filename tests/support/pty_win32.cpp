// Windows has no pseudo-terminals. Device tests skip themselves there with
// SKIP_WITHOUT_PTY() (in the test or its fixture's SetUp); the Windows
// build's device tests run its programs against the simulated instruments on
// Linux pseudo-terminals mapped as COM ports (tools/test-stages/30-windows).
// A Pty can be constructed, so fixtures that hold one still build; using it
// fails the test with a message saying what is missing.
#include "support/pty.h"

namespace testing_support {

namespace {

void no_pty() {
    ADD_FAILURE() << "no pseudo-terminal on Windows: begin the test with SKIP_WITHOUT_PTY()";
}

}  // namespace

Pty::Pty() : master_(-1) {}

Pty::~Pty() = default;

void Pty::map_as_com(int) const {
    no_pty();
}

void Pty::send(const std::string&) const {
    no_pty();
}

std::string Pty::receive(std::size_t, int, int) const {
    no_pty();
    return {};
}

void Pty::hang_up() {
    no_pty();
}

}  // namespace testing_support
