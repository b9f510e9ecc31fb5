// The program driver's pieces: the log files, start-up and the polling loop.
// gpsins_main.cpp runs them in order; other programs may reuse them.
#pragma once

// The nine logs emptied at start, in order. ins_calc.txt is not among them:
// it keeps whatever it held.
constexpr int kLogFileCount = 9;
extern const char* const kLogFiles[kLogFileCount];

// Empties (or creates) the nine log files.
void clear_log_files();

// Start-up: clears the logs, opens the accelerometer port (COM1) and the
// inertial unit's port (COM8), configures the unit and, when it did not
// answer, reports "Ins not connected" and waits for one character of input.
// Returns the mode character for polling ('P' or 'e').
char start_gpsins();

// Prints "Ins not connected\n" and waits until one character can be read
// from standard input (end of input ends the wait at once).
void wait_for_operator();

// Polls the inertial unit again and again until a stop is requested.
void run_ins_polling(char mode);
