/*
 * Receives failed UI library checks, counts them atomically and logs each with its source
 * position.
 */
#include "screen/ui_assert.h"

#include <atomic>

#include "core/log.h"
#include "screen/ui_config.h"

namespace launcher::ui {
namespace {

// Relaxed order is enough, since no other data is published through the count.
std::atomic<int> failedAssertions{0};

// Points into the given string without copying: "a/b\c.cpp" gives "c.cpp".
const char* FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

void ReportUiAssertion(const char* expression, const char* file, int line) {
    failedAssertions.fetch_add(1, std::memory_order_relaxed);
    log::Error("ui assertion failed: {} ({}:{})", expression, FileName(file), line);
}

int UiAssertionCount() { return failedAssertions.load(std::memory_order_relaxed); }

}  // namespace launcher::ui
