#pragma once

// What a support-bundle job is given and what it hands back.
#include <filesystem>
#include <string>

namespace launcher {

// The start of the error text of a job that failed on an unexpected error.
inline constexpr const char* kSupportBundleFailedText = "Destek paketi hazırlanırken hata oluştu: ";

// Built on the main thread and moved into the job.
struct SupportBundleRequest {
    std::filesystem::path installRoot;
    std::string launcherVersion;  // UTF-8
    std::string clientBuild;      // the manifest's build text as the screen shows it; may be empty
    std::string displaysText;     // DescribeDisplays, taken on the main thread
};

// After every job exactly one of the two is non-empty.
struct SupportBundleResult {
    std::filesystem::path zipPath;
    std::string error;  // shown to the player unchanged
};

}  // namespace launcher
