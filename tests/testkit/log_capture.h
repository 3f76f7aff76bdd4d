#pragma once

// The launcher's log opened into a scratch file for one test, and its lines read back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/testkit.h"

namespace launcher::test {

// Sends the launcher's log to a file of the test's own while it lives, for reading back.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const;  // line ends as LF
    int Count(std::string_view needle) const;

    // Every line that holds `part`, without its time: "WARN  message", the level padded
    // to five characters.
    std::vector<std::string> Messages(const std::string& part = "") const;

private:
    ScratchDir dir_{"log"};
    std::filesystem::path file_;
};

}  // namespace launcher::test
