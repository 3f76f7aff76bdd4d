#pragma once

// The launcher's log opened into a scratch file for one test, and its lines read back.
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "testkit/testkit.h"

namespace launcher::test {

class LogCapture {
public:
    LogCapture() : dir_("log"), file_(dir_ / L"launcher.log") { log::Open(file_); }
    ~LogCapture() { log::Close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line that holds `part`, without its time: "WARN  message", the level padded
    // to five characters.
    std::vector<std::string> Messages(const std::string& part = "") const {
        std::vector<std::string> out;
        const std::string text = ReadFile(file_);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > 11 && line[0] == '[') line = line.substr(11);  // "[hh:mm:ss] "
            if (!line.empty() && line.find(part) != std::string::npos) out.push_back(line);
            start = end + 1;
        }
        return out;
    }

private:
    ScratchDir dir_;
    std::filesystem::path file_;
};

}  // namespace launcher::test
