/*
 * Points the global log at a scratch file for the object's lifetime and reads that file afresh on
 * each query, so two captures must not overlap.
 */
#include "testkit/log_capture.h"

#include "core/log.h"

namespace launcher::test {

LogCapture::LogCapture() : file_(dir_ / L"launcher.log") { log::Open(file_); }

// Closes the log before the members, including the scratch folder, are destroyed.
LogCapture::~LogCapture() { log::Close(); }

std::string LogCapture::Text() const {
    const std::string text = ReadFile(file_);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

int LogCapture::Count(std::string_view needle) const {
    const std::string text = Text();
    int n = 0;
    // Steps by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::string> LogCapture::Messages(const std::string& part) const {
    std::vector<std::string> out;
    const std::string text = Text();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.size() > 11 && line[0] == '[') line = line.substr(11);  // "[hh:mm:ss] "
        if (!line.empty() && line.find(part) != std::string::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace launcher::test
