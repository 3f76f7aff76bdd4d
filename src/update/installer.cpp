#include "update/installer.h"

#include <system_error>
#include <utility>

#include "core/self_update.h"
#include "core/text.h"
#include "update/atomic_write.h"
#include "update/file_identity.h"
#include "update/hashing.h"
#include "update/object_store.h"

namespace launcher {
namespace {

bool ObjectExists(const std::filesystem::path& object) {
    std::error_code ec;
    return std::filesystem::exists(object, ec) && !ec;
}

// The staged file's temporary copy, from the object: decoded in memory for LZ4, copied
// in blocks otherwise (the uncompressed object is checked after the copy, not before).
ApplyError StageObject(const AssetDesc& asset, const std::filesystem::path& object, const std::filesystem::path& target,
                       std::filesystem::path& tempPath) {
    if (asset.lz4) {
        std::vector<std::uint8_t> bytes;
        if (!LoadObjectBytes(object, asset, bytes)) return ApplyError::Corrupt;
        if (WriteTempFile(target, bytes.data(), bytes.size(), tempPath) != kStageWritten)
            return ApplyError::WriteFailed;
        return ApplyError::Ok;
    }
    if (CopyToTempFile(target, object, tempPath) != kStageWritten) return ApplyError::WriteFailed;
    return ApplyError::Ok;
}

bool StagedFileMatches(const AssetDesc& asset, const std::filesystem::path& tempPath) {
    Digest digest{};
    return HashFileBlake3(tempPath, digest) && digest == asset.blake3;
}

ApplyError CommitError(std::int32_t commit) {
    if (commit == kCommitDone) return ApplyError::Ok;
    return commit == kCommitInUse ? ApplyError::InUse : ApplyError::WriteFailed;
}

}  // namespace

Installer::Installer(std::filesystem::path installRoot, std::filesystem::path launcherExePath)
    : installRoot_(std::move(installRoot)), launcherExePath_(std::move(launcherExePath)) {}

ApplyResult Installer::Apply(const std::vector<AssetDesc>& assets, const std::filesystem::path& objectFolder,
                             const ApplyProgress& progress) const {
    ApplyResult result;
    const auto total = static_cast<std::uint32_t>(assets.size());
    for (std::uint32_t i = 0; i < total; ++i) {
        const AssetDesc& asset = assets[i];
        result.currentPath = asset.path;
        bool isSelf = false;
        result.code = ApplyOne(asset, objectFolder, isSelf);
        if (result.code != ApplyError::Ok) return result;
        if (isSelf) result.selfPath = asset.path;
        ++result.applied;
        if (progress) progress(i + 1, total);
    }
    result.currentPath.clear();
    return result;
}

ApplyError Installer::ApplyOne(const AssetDesc& asset, const std::filesystem::path& objectFolder,
                               bool& isSelf) const {
    if (!IsSafeRelativePath(asset.path)) return ApplyError::Corrupt;
    const std::filesystem::path object = ObjectPath(objectFolder, asset);
    if (!ObjectExists(object)) return ApplyError::ObjectMissing;

    // Manifest paths are UTF-8; the file system's names are UTF-16.
    const std::filesystem::path destination = installRoot_ / PathFromUtf8(asset.path);
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);  // a failure shows in the stage step

    const std::filesystem::path target = TargetFor(destination, isSelf);
    std::filesystem::path tempPath;
    const ApplyError staged = StageObject(asset, object, target, tempPath);
    if (staged != ApplyError::Ok) return staged;
    if (!StagedFileMatches(asset, tempPath)) {
        RemoveFileQuiet(tempPath);
        return ApplyError::Corrupt;
    }
    return CommitError(CommitTempFile(tempPath, target));
}

// The running launcher cannot be replaced in place: its new image waits under the staged
// name until the next start installs it.
std::filesystem::path Installer::TargetFor(const std::filesystem::path& destination, bool& isSelf) const {
    isSelf = !launcherExePath_.empty() && IsSameExistingFile(destination, launcherExePath_);
    return isSelf ? StagedLauncherPath(launcherExePath_) : destination;
}

}  // namespace launcher
