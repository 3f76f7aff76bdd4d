#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"

namespace launcher {

enum class ApplyError : std::int32_t {
    Ok = 0,
    ObjectMissing = 1,  // the asset's object file is not in the object folder
    Corrupt = 2,        // unsafe path, an LZ4 object that does not load, or a staged file with the wrong digest
    InUse = 3,          // the destination is held open (typically by the running game)
    WriteFailed = 4,    // the temporary file could not be written, or the rename failed otherwise
};

struct ApplyResult {
    ApplyError code = ApplyError::Ok;
    std::string currentPath;  // manifest path of the asset being worked on; the failing one after a failure
    std::string selfPath;     // manifest path of the asset written under the staged launcher name
    std::uint32_t applied = 0;  // assets committed by this call
};

// (assets done, assets in the list)
using ApplyProgress = std::function<void(std::uint32_t, std::uint32_t)>;

// Writes downloaded content objects into the installation, one verified rename per file.
// The running launcher's own file goes beside it under the staged name instead.
class Installer {
public:
    // An empty launcherExePath turns the staged-launcher rule off.
    Installer(std::filesystem::path installRoot, std::filesystem::path launcherExePath);

    // Applies the assets in list order and stops at the first failure; what was committed
    // before it stays (the apply journal lets a later run finish the list). Files are
    // staged a batch at a time (written and checked in one pass), then flushed together
    // and renamed in list order: a file is either old or new at any moment.
    //
    // takeObjects: the objects were verified against the manifest by this run's download
    // and are not needed afterwards, so the last asset that uses a plain object has the
    // object itself renamed into place instead of a copy. An asset whose object is gone
    // but whose file already holds its content (an apply cut short after its rename)
    // counts as applied.
    ApplyResult Apply(const std::vector<AssetDesc>& assets, const std::filesystem::path& objectFolder,
                      const ApplyProgress& progress, bool takeObjects = false) const;

    // Whether the asset's file can never be written where it belongs: a folder stands in
    // its place, or a file where one of its folders should be.
    bool IsBlockedForGood(std::string_view path) const;

private:
    struct Run;

    std::vector<bool> FindOwnExecutable(const std::vector<AssetDesc>& assets) const;

    std::filesystem::path installRoot_;
    std::filesystem::path launcherExePath_;
};

}  // namespace launcher
