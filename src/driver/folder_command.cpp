// The command line of the programs over one run's folder.
#include <cstring>

#include "driver/driver.h"

// True means the command is complete and the program goes on; false means it ends with
// exit_status, which stays 0 after --help or --version. Arguments are taken in order, so a mistake
// before --help wins over it.
bool read_folder_command(int argc, char** argv, const FolderProgram& program,
                         FolderCommand& command, int& exit_status) {
    command = FolderCommand{};
    exit_status = 0;
    const auto mistake = [&]() {
        program.usage(stderr);
        exit_status = kExitUsage;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            program.usage(stdout);
            return false;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print_version(program.name);
            return false;
        }
        // A program without a flag of its own leaves this null, and strcmp must not be given that.
        if (program.flag && std::strcmp(argv[i], program.flag) == 0) {
            command.flag = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            // Takes the next argument whatever it looks like. An --out in last place fails the
            // test above and, starting with a dash, ends as a mistake, as does a second folder.
            command.out = argv[++i];
        } else if (argv[i][0] != '-' && command.dir.empty()) {
            command.dir = argv[i];
        } else {
            return mistake();
        }
    }
    return command.dir.empty() ? mistake() : true;
}
