/*
 * Splits each line of a record at its first two spaces, drops the time and skips lines that lack
 * either space.
 */
#include "support/record_file.h"

#include <fstream>

namespace testing_support {

std::vector<RecordItem> read_record_file(const std::string& path) {
    // "0.511 intact 55aa 0000 ... 04a9 "
    std::vector<RecordItem> items;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t mark = line.find(' ');
        const std::size_t payload = line.find(' ', mark + 1);
        if (mark == std::string::npos || payload == std::string::npos) continue;
        // For "0.511 intact 55aa 0000 " the spaces are at 5 and 12, giving "intact" and "55aa 0000
        // ", trailing space kept.
        items.push_back({line.substr(mark + 1, payload - mark - 1), line.substr(payload + 1)});
    }
    return items;
}

}  // namespace testing_support
