// The command line of the programs over one run's folder, and the lock of
// a folder a program writes a run into.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

// Takes the arguments from left to right, options and folder in any order. True means that the
// program should go on with `command`; false means that it should end at once with `exit_status`,
// which is 0 after --help or --version.
bool read_folder_command(int argc, char** argv, const FolderProgram& program,
                         FolderCommand& command, int& exit_status) {
    command = FolderCommand{};
    exit_status = 0;
    // Returns false so that the callers below can end with it in one statement.
    const auto mistake = [&]() {
        program.usage(stderr);
        exit_status = kExitUsage;
        return false;
    };
    // The first argument that settles the matter wins: "--help --bad" prints the help, "--bad
    // --help" is a mistake.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            program.usage(stdout);
            return false;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print_version(program.name);
            return false;
        }
        // A program without a flag of its own leaves this null, which strcmp must not be given.
        if (program.flag && std::strcmp(argv[i], program.flag) == 0) {
            command.flag = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            // Steps over the value as well. An --out with nothing after it fails the test above
            // and ends as a mistake.
            command.out = argv[++i];
        } else if (argv[i][0] != '-' && command.dir.empty()) {
            // Only one folder is taken; a second one falls through to the mistake.
            command.dir = argv[i];
        } else {
            return mistake();
        }
    }
    return command.dir.empty() ? mistake() : true;
}

bool lock_run_folder(platform::FolderLock& lock, const std::string& dir, const char* program) {
    // For the messages only: an empty name would leave a gap in them.
    const std::string folder = dir.empty() ? "." : dir;
    switch (lock.lock(dir)) {
        case platform::FolderLock::locked: return true;
        case platform::FolderLock::held:
            // Without a process number above 0 the message names just the lock's file.
            if (lock.holder() > 0) {
                std::fprintf(stderr,
                             "%s: %s is in use by process %ld (%s): nothing in it touched\n",
                             program, folder.c_str(), lock.holder(), lock.path().c_str());
            } else {
                std::fprintf(stderr,
                             "%s: %s is in use by another process (%s): nothing in it touched\n",
                             program, folder.c_str(), lock.path().c_str());
            }
            return false;
        case platform::FolderLock::failed: break;
    }
    std::fprintf(stderr, "%s: %s cannot be written (%s): the folder cannot be locked for the run\n",
                 program, lock.path().c_str(), lock.reason().c_str());
    return false;
}
