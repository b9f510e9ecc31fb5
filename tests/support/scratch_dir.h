// A fresh working directory for a test: the logs a test's code writes land in
// it, and it is removed afterwards.
#pragma once

#include <string>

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

private:
    std::string path_;
    std::string previous_;
};

}  // namespace testing_support
