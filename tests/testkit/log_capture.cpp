#include "testkit/log_capture.h"

#include "core/log.h"

namespace launcher::test {

LogCapture::LogCapture() { log::Open(dir_ / L"launcher.log"); }

LogCapture::~LogCapture() { log::Close(); }

std::string LogCapture::Text() const {
    const std::string text = ReadFile(dir_ / L"launcher.log");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

int LogCapture::Count(std::string_view needle) const {
    const std::string text = Text();
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace launcher::test
