#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/file_time.h"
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

// Moments of an apply at which tests end the process, to see what a kill there leaves on
// the disk. Unset outside tests.
struct ApplyTestHooks {
    // Apply has begun on a list of that many assets.
    std::function<void(std::size_t)> started;
    // A file (a staged copy, or an object moved) has just got its target's name: ahead of
    // the files before it in its batch (early), or in list order. May run on several
    // threads at once.
    std::function<void(const AssetDesc&, bool early)> renamed;
    // Every file of a batch whose name was new has been renamed ahead; the batch's files
    // are committed in list order next.
    std::function<void()> renamedAhead;
};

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
    // and are not needed once the list is applied, so a plain object that only one asset
    // of the list uses, at a target no other asset names, is renamed into place itself
    // instead of a copy; never for the launcher's own file or the staged launcher's name.
    // A list cut short at any moment can then still be finished from the disk alone. An
    // asset whose object is gone but whose file already holds its content (an apply cut
    // short after its rename) counts as applied; one whose file cannot be read meanwhile
    // is in use. The launcher's own file counts as applied when the staged launcher, or
    // without one the running launcher, holds its content (a start installs the staged
    // file before the journal is finished).
    ApplyResult Apply(const std::vector<AssetDesc>& assets, const std::filesystem::path& objectFolder,
                      const ApplyProgress& progress, bool takeObjects = false) const;

    // Removes the temporary files that an apply of these assets cut short may have left
    // beside their targets (each target's name with ".tmp"), and nothing else. Folders
    // that listings holds are not listed again.
    void RemoveTemporaryFiles(const std::vector<AssetDesc>& assets, const FolderListings* listings = nullptr) const;

    // Whether the asset's file can never be written where it belongs: a folder stands in
    // its place, or a file where one of its folders should be.
    bool IsBlockedForGood(std::string_view path) const;

    void SetTestHooks(ApplyTestHooks hooks) { hooks_ = std::move(hooks); }

private:
    struct Run;

    std::vector<bool> FindOwnExecutable(const std::vector<AssetDesc>& assets) const;
    std::vector<bool> FindLauncherFiles(const std::vector<AssetDesc>& assets, const std::vector<bool>& own) const;

    std::filesystem::path installRoot_;
    std::filesystem::path launcherExePath_;
    ApplyTestHooks hooks_;
};

}  // namespace launcher
