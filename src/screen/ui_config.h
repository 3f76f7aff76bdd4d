#pragma once

// Build options of the UI library (its IMGUI_USER_CONFIG): compiled into the library by
// scripts/deps.sh and seen by every user of its headers, so that both agree.

namespace launcher::ui {

// Called for every failed check of the UI library, which then goes on. The launcher logs
// it: the library's default, the C runtime's assert, would end the program or, in a
// windowed build, stop it behind a message box.
void ReportUiAssertion(const char* expression, const char* file, int line);

}  // namespace launcher::ui

#define IM_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : ::launcher::ui::ReportUiAssertion(#expression, __FILE__, __LINE__))
