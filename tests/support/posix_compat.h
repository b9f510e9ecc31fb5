// The few POSIX calls that tests make and Windows spells differently. The
// Windows build includes this header first in every test source, so the
// tests themselves need no conditional code.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <stdlib.h>

#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv((std::string(name) + "=" + value).c_str());
}

inline int unsetenv(const char* name) {
    return _putenv((std::string(name) + "=").c_str());
}

inline int mkdir(const char* path, int /*mode: Windows has none*/) {
    return _mkdir(path);
}
#endif
