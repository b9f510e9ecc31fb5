// The record a simulated instrument writes of what it sent (Record::write_to
// in sim/instrument.h), read back: one line per item, its time, its mark and
// its payload as the instrument formats it.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RecordItem {
    std::string mark;  // "intact", "corrupted", "garbage"
    std::string payload;
};

// The items of a record file; none when it is absent.
std::vector<RecordItem> read_record_file(const std::string& path);

}  // namespace testing_support
