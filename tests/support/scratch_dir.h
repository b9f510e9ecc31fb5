// A fresh working directory for a test: the logs a test's code writes land in
// it, and it is removed afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The whole content of a file in the directory ("" when it is absent).
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;
    // Makes `name` a device on which every write fails for want of room (a
    // node of the system's full device, as on a full disk). False where the
    // system does not let the test make one (it needs root).
    bool make_full_device(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};

// Objects that each hold a scratch directory (runs side by side), ended in
// the reverse order of their making: each directory, at its end, returns to
// the working directory it was made in, which must still be there.
template <typename T>
struct ScratchStack : std::vector<std::unique_ptr<T>> {
    ~ScratchStack() {
        while (!this->empty()) this->pop_back();
    }
};

}  // namespace testing_support
