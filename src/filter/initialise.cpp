// The filter's start: from a valid GPS fix, or from the operator's answers.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"

namespace {

enum class Answer { yes, no, end_of_input };

// Said before the position is asked for: the numbers it takes.
const char* const kLatLonFormat =
    "\n(latitude and longitude in decimal degrees, north and east positive,"
    " as 1.29 and 103.85; altitude in metres)";

// Prints the question and reads one echoed key until it is an answer. A key
// is answered at once, as the console reads it; the Enter a user types after
// a key (`after_key`: the last thing read was one) answers nothing and is
// passed over, while any other key is not an answer.
Answer ask(const char* question, bool& after_key) {
    std::printf("%s", question);
    for (;;) {
        const int key = platform::read_key_echo();
        const bool line_end = key == '\n' || key == '\r';
        if (line_end && after_key) {
            after_key = false;
            continue;
        }
        after_key = !line_end && key != platform::kEndOfInput;
        switch (key) {
            case 'Y':
            case 'y': return Answer::yes;
            case 'N':
            case 'n': return Answer::no;
            case platform::kEndOfInput: return Answer::end_of_input;
            default: std::printf("\nInvalid option! Reenter%s", question);
        }
    }
}

// Reads one number into value: a decimal number typed as a word of its own
// ("12.5", "-3e2"). When none can be read (a word of other text, "nan", a
// number too large for a double) the value is kept and the rest of the line
// is dropped, so the next prompt starts on fresh input.
void read_number(const char* prompt, double& value) {
    std::printf("%s", prompt);
    platform::flush_console();
    char word[64] = {0};
    const int read = std::scanf(" %63[-+.0-9eE]", word);
    if (read == EOF) return;
    const int next = std::getchar();
    const bool whole_word = next == EOF || std::isspace(next);
    if (next != EOF) std::ungetc(next, stdin);
    if (read == 1 && whole_word && std::strlen(word) < sizeof word - 1) {
        char* end = nullptr;
        const double typed = std::strtod(word, &end);
        if (*end == '\0' && std::isfinite(typed)) {  // inf on overflow
            value = typed;
            return;
        }
    }
    int c;
    do {
        c = platform::read_char();
    } while (c != '\n' && c != platform::kEndOfInput);
}

// The operator's choices; false when the filter is not to be started, which
// is also the outcome at the end of input (nobody is there to answer).
bool run_dialogue(InitialPosition& start) {
    bool after_key = false;
    if (ask("\nNo GPS fix available do you want to continue with INS only y/n", after_key) !=
        Answer::yes)
        return false;
    switch (
        ask("\nDo you want to enter initial position in latitude and longitude y/n", after_key)) {
        case Answer::yes:
            std::printf("%s", kLatLonFormat);
            read_number("\nEnter latitude : ", start.latitude);
            read_number("\nEnter longitude : ", start.longitude);
            read_number("\nEnter altitude", start.altitude);
            return true;
        case Answer::end_of_input: return false;
        case Answer::no: break;
    }
    switch (ask("\nDo you want to enter the initial position as coordinates y/n", after_key)) {
        case Answer::yes:
            read_number("\nEnter X position", start.posX);
            read_number("\nEnter Y position", start.posY);
            read_number("\nEnter Z position", start.posZ);
            return true;
        case Answer::end_of_input: return false;
        case Answer::no: return true;
    }
    return false;
}

}  // namespace

void InitialPosition::filter_initialise() {
    initialise_filter(*this);
}

bool initialise_filter(InitialPosition& start) {
    if (gps_fix_valid()) {
        start.latitude = gps_latitude(gps_fix, gps_position);
        start.longitude = gps_longitude(gps_fix, gps_position);
        start.altitude = gps_fix.altitude;
        start.localSeconds = gps_fix.localSeconds;
        start.latDirection = gps_fix.latDirection[0];
        start.lonDirection = gps_fix.lonDirection[0];
        start.gpsFixUsed = 1;
        // The first cycle's time step and displacement run from this fix,
        // not from the empty record of start-up.
        gps_fix_prev = gps_fix;
        gps_position_prev = gps_position;
    } else {
        platform::SystemTime stime;
        platform::system_time(&stime);
        start.localSeconds = local_clock_seconds(stime);

        if (!run_dialogue(start)) return false;
    }

    start.accelX = ins_data.accelX;
    start.accelY = ins_data.accelY;
    start.accelZ = ins_data.accelZ;
    start.roll = ins_data.roll;
    start.pitch = ins_data.pitch;
    start.yaw = ins_data.yaw;
    start.rollRate = ins_data.rollRate;
    start.pitchRate = ins_data.pitchRate;
    start.yawRate = ins_data.yawRate;

    nav_state_prev.posX = start.posX;
    nav_state_prev.posY = start.posY;
    nav_state_prev.posZ = start.posZ;
    nav_state_prev.load_state_vectors();

    // Exactly 2I, whatever earlier cycles left off the diagonal.
    Matrix identity(6, 6);
    identity.set_identity();
    covariance_prev.assign(identity.scale(2.0));

    // The first cycle without a fix measures its step from here.
    platform::system_time(&step_end_time);
    return true;
}
