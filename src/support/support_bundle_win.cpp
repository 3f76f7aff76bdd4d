/*
 * Asks the shell for the Desktop path; the string it allocates is copied, then freed on success
 * and failure alike.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "support/support_bundle.h"

namespace launcher {

std::filesystem::path DesktopFolder() {
    PWSTR raw = nullptr;
    std::filesystem::path desktop;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &raw)) && raw != nullptr) desktop = raw;
    CoTaskMemFree(raw);
    return desktop;
}

}  // namespace launcher
