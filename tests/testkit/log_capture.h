#pragma once

#include <string>
#include <string_view>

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

private:
    ScratchDir dir_{"log"};
};

}  // namespace launcher::test
