#include "update/installer.h"

#include <blake3.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/self_update.h"
#include "core/text.h"
#include "update/atomic_write.h"
#include "update/file_identity.h"
#include "update/hashing.h"
#include "update/object_store.h"
#include "update/worker_pool.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kIoBlock = 1u << 20;
// Flushing files one after another is much cheaper than alternating write, flush and
// rename per file; a batch bounds how much is staged before it is committed.
constexpr std::size_t kBatchFiles = 256;
constexpr std::uint64_t kBatchBytes = 256ULL << 20;
// Opening, writing and flushing files under Wine waits mostly on calls that several
// threads can make at once; a few threads stage a batch.
constexpr std::size_t kStageThreads = 4;
constexpr std::uint32_t kNotRenamed = std::numeric_limits<std::uint32_t>::max();

enum class StagedKind {
    Written,  // a temporary file beside the target, written and checked
    Taken,    // the verified object itself, renamed into place
    Present,  // the target holds the content already
};

struct StagedFile {
    std::size_t index = 0;
    StagedKind kind = StagedKind::Written;
    fs::path source;  // the temporary file, or the object
    fs::path target;
    FileHandle file;  // open until its rename, which goes through it
    bool isSelf = false;
    bool targetAbsent = false;  // nothing had the target's name when the file was staged
};

std::string_view NameAfterLastSlash(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder part of a manifest path; empty for a file of the installation folder.
std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool PathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

enum class Content {
    Holds,       // the file holds the asset's content
    Other,       // it does not, or there is no such file
    Unreadable,  // it exists but cannot be read now: held by another process
};

Content ContentOf(const fs::path& file, const AssetDesc& asset) {
    Digest digest{};
    if (HashFileBlake3(file, digest)) return digest == asset.blake3 ? Content::Holds : Content::Other;
    return IsAbsentPath(file) || IsExistingFolder(file) ? Content::Other : Content::Unreadable;
}

bool EndsWithTmp(std::wstring_view name) {
    if (name.size() < 4) return false;
    const std::wstring_view tail = name.substr(name.size() - 4);
    return tail[0] == L'.' && (tail[1] | 0x20) == L't' && (tail[2] | 0x20) == L'm' && (tail[3] | 0x20) == L'p';
}

// One object file, by its name.
std::uint64_t ObjectIdentity(const AssetDesc& asset) { return PathHash(ObjectKey(asset)); }

// A target as the file system compares names.
std::uint64_t TargetIdentity(std::string_view path) { return PathHash(FoldCaseForFileNames(path)); }

// Which assets may have their plain object moved into place rather than copied. A
// recovery after a kill at any moment must find every asset not yet known to be committed
// with either its object or its content at its target: so never an object that another
// asset of the list uses too (the first to take it would leave the other with neither),
// never a target that another asset names as well (the later one overwrites the content
// that stood for the moved object), and never the launcher's files (a start installs the
// staged launcher, name and all, before the journal is finished). Objects and targets are
// told apart by hashes of their names: two that hash alike only make copies of both.
std::vector<bool> FindMovableObjects(const std::vector<AssetDesc>& assets, const std::vector<bool>& launcherFiles) {
    std::unordered_map<std::uint64_t, std::uint32_t> objectUsers;
    std::unordered_map<std::uint64_t, std::uint32_t> targetUsers;
    objectUsers.reserve(assets.size());
    targetUsers.reserve(assets.size());
    std::vector<std::uint64_t> objects(assets.size());
    std::vector<std::uint64_t> targets(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        objects[i] = ObjectIdentity(assets[i]);
        targets[i] = TargetIdentity(assets[i].path);
        ++objectUsers[objects[i]];
        ++targetUsers[targets[i]];
    }
    std::vector<bool> movable(assets.size(), false);
    for (std::size_t i = 0; i < assets.size(); ++i)
        movable[i] = !assets[i].lz4 && !launcherFiles[i] && objectUsers[objects[i]] == 1 && targetUsers[targets[i]] == 1;
    return movable;
}

ApplyError CommitError(std::int32_t commit) {
    if (commit == kCommitDone) return ApplyError::Ok;
    return commit == kCommitInUse ? ApplyError::InUse : ApplyError::WriteFailed;
}

}  // namespace

// The state of one Apply call.
struct Installer::Run {
    Run(const Installer& owner, const std::vector<AssetDesc>& list, const fs::path& objects,
        const ApplyProgress& report, bool take)
        : installer(owner), assets(list), objectFolder(objects), progress(report), takeObjects(take) {}

    const Installer& installer;
    const std::vector<AssetDesc>& assets;
    const fs::path& objectFolder;
    const ApplyProgress& progress;
    bool takeObjects;

    ApplyResult result;
    std::vector<bool> own;        // the launcher's own file, by index
    std::vector<bool> bound;      // the launcher's own file or the staged launcher's name
    std::vector<bool> movable;    // the object may go into place itself
    std::vector<StagedFile> batch;
    std::vector<ApplyError> staging;  // per batch entry
    std::vector<std::vector<std::uint8_t>> buffers;  // one per worker
    std::mutex foldersMutex;
    std::unordered_set<std::wstring> folders;  // parent folders made already

    ApplyResult Execute();
    std::size_t FillBatch(std::size_t first);
    bool TakesObject(std::size_t index) const;
    ApplyError Stage(StagedFile& staged, std::vector<std::uint8_t>& buffer);
    ApplyError StageLz4(const AssetDesc& asset, const fs::path& object, StagedFile& staged);
    ApplyError StageCopy(const AssetDesc& asset, const fs::path& object, StagedFile& staged,
                         std::vector<std::uint8_t>& buffer);
    ApplyError StageMissingObject(const AssetDesc& asset, StagedFile& staged);
    bool LauncherInPlace(const AssetDesc& asset, StagedFile& staged);
    ApplyError CommitStaged(std::size_t count, WorkerPool& pool);
    ApplyError Commit(StagedFile& staged);
    void RenameBack(const std::vector<std::uint32_t>& early, std::size_t first);
    static std::uint32_t Rename(StagedFile& staged, const fs::path& from, const fs::path& to, bool replace);
    void DiscardFrom(std::size_t first);
    void EnsureParentFolder(const fs::path& target);
};

Installer::Installer(fs::path installRoot, fs::path launcherExePath)
    : installRoot_(std::move(installRoot)), launcherExePath_(std::move(launcherExePath)) {}

ApplyResult Installer::Apply(const std::vector<AssetDesc>& assets, const fs::path& objectFolder,
                             const ApplyProgress& progress, bool takeObjects) const {
    Run run(*this, assets, objectFolder, progress, takeObjects);
    return run.Execute();
}

bool Installer::IsBlockedForGood(std::string_view path) const {
    if (!IsSafeRelativePath(path)) return false;
    const fs::path destination = installRoot_ / PathFromUtf8(path);
    if (IsExistingFolder(destination)) return true;
    std::error_code ec;
    for (fs::path folder = destination.parent_path(); folder != installRoot_ && folder.has_relative_path();
         folder = folder.parent_path()) {
        const fs::file_status status = fs::status(folder, ec);
        if (fs::exists(status) && !fs::is_directory(status)) return true;
    }
    return false;
}

// The manifest's order keeps a folder's files together (mostly: a subfolder's files may
// come between), so the list goes by runs of one folder, each looked at once. Only the
// names of folders that hold a file ending in ".tmp" are compared with the assets'
// temporary names, which keeps this cheap for a list of a whole installation.
void Installer::RemoveTemporaryFiles(const std::vector<AssetDesc>& assets, const FolderListings* listings) const {
    std::vector<bool> own;  // worked out once a folder holds a temporary file
    std::vector<FolderEntry> entries;
    for (std::size_t first = 0; first < assets.size();) {
        const std::string_view relative = FolderOf(assets[first].path);
        std::size_t end = first + 1;
        while (end < assets.size() && FolderOf(assets[end].path) == relative) ++end;
        const fs::path folder = relative.empty() ? installRoot_ : installRoot_ / PathFromUtf8(relative);
        const FolderListings::Listed* kept = listings != nullptr ? listings->Find(folder) : nullptr;
        if (kept == nullptr) ListFolder(folder, entries);
        std::vector<const FolderEntry*> temporary;
        for (const FolderEntry& entry : kept != nullptr ? kept->entries : entries)
            if (!entry.folder && !entry.link && EndsWithTmp(entry.name)) temporary.push_back(&entry);
        if (!temporary.empty()) {
            if (own.empty()) own = FindOwnExecutable(assets);
            std::unordered_set<std::string> names;
            for (std::size_t i = first; i < end; ++i) {
                // The launcher's own file is staged under another name, below.
                if (own[i] || !IsSafeRelativePath(assets[i].path)) continue;
                names.insert(FoldCaseForFileNames(
                    PathToUtf8Lossy(TempPathFor(installRoot_ / PathFromUtf8(assets[i].path)).filename())));
            }
            for (const FolderEntry* entry : temporary)
                if (names.contains(FoldCaseForFileNames(WideToUtf8(entry->name)))) RemoveFileQuiet(folder / entry->name);
        }
        first = end;
    }
    if (launcherExePath_.empty()) return;
    const fs::path stagedTemp = TempPathFor(StagedLauncherPath(launcherExePath_));
    if (IsAbsentPath(stagedTemp)) return;
    if (own.empty()) own = FindOwnExecutable(assets);
    if (std::find(own.begin(), own.end(), true) != own.end()) RemoveFileQuiet(stagedTemp);
}

// The running launcher cannot be replaced in place: its new image waits under the staged
// name until the next start installs it. Identity decides, not spelling, but only files
// of the launcher's name (or a short form) are asked, once per call.
std::vector<bool> Installer::FindOwnExecutable(const std::vector<AssetDesc>& assets) const {
    std::vector<bool> own(assets.size(), false);
    if (launcherExePath_.empty()) return own;
    const std::string given = FoldCaseForFileNames(PathToUtf8Lossy(launcherExePath_.filename()));
    const std::string real = FoldCaseForFileNames(PathToUtf8Lossy(LongFileName(launcherExePath_)));
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (!IsSafeRelativePath(assets[i].path)) continue;  // refused before it reaches the file system
        const std::string_view name = NameAfterLastSlash(assets[i].path);
        const std::string key = FoldCaseForFileNames(name);
        if (key != given && key != real && name.find('~') == std::string_view::npos) continue;
        own[i] = IsSameExistingFile(installRoot_ / PathFromUtf8(assets[i].path), launcherExePath_);
    }
    return own;
}

// The staged launcher's name may come in the manifest too; after a start has installed
// it, the running launcher holds its content.
std::vector<bool> Installer::FindLauncherFiles(const std::vector<AssetDesc>& assets, const std::vector<bool>& own) const {
    std::vector<bool> bound = own;
    if (launcherExePath_.empty()) return bound;
    const fs::path staged = StagedLauncherPath(launcherExePath_);
    const std::string relative = FoldCaseForFileNames(PathToUtf8Lossy(staged.lexically_relative(installRoot_).generic_wstring()));
    const std::string_view name = NameAfterLastSlash(relative);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (bound[i] || NameAfterLastSlash(assets[i].path).size() != name.size()) continue;
        bound[i] = FoldCaseForFileNames(assets[i].path) == relative;
    }
    return bound;
}

ApplyResult Installer::Run::Execute() {
    if (assets.empty()) return result;
    if (installer.hooks_.started) installer.hooks_.started(assets.size());
    own = installer.FindOwnExecutable(assets);
    bound = installer.FindLauncherFiles(assets, own);
    if (takeObjects) movable = FindMovableObjects(assets, bound);
    WorkerPool pool(std::min(kStageThreads, assets.size()));
    buffers.assign(pool.Size(), std::vector<std::uint8_t>(kIoBlock));
    for (std::size_t first = 0; first < assets.size();) {
        const std::size_t count = FillBatch(first);
        staging.assign(count, ApplyError::Ok);
        // Each file is flushed as soon as it is staged (one worker's wait on the disk while
        // the others open and write), and stays open until its rename, which goes through
        // the open file.
        pool.ForEach(count, [&](std::size_t worker, std::size_t k) {
            staging[k] = Stage(batch[k], buffers[worker]);
            if (staging[k] != ApplyError::Ok || batch[k].kind == StagedKind::Present) return;
            if (batch[k].file.IsOpen()) batch[k].file.Flush();  // a failed flush is not detected; the rename goes ahead
            batch[k].targetAbsent = IsAbsentPath(batch[k].target);
        });
        // Everything before the first failure is committed, as if one file went at a time.
        std::size_t staged = 0;
        while (staged < count && staging[staged] == ApplyError::Ok) ++staged;
        DiscardFrom(staged);
        if (CommitStaged(staged, pool) != ApplyError::Ok) return result;
        if (staged < count) {
            result.code = staging[staged];
            result.currentPath = assets[first + staged].path;
            return result;
        }
        first += count;
    }
    result.currentPath.clear();
    return result;
}

// The next batch from first on: at most kBatchFiles files and about kBatchBytes written,
// and never one file twice (a list may name a file twice; the second waits for the next
// batch, so that the first is committed before it).
std::size_t Installer::Run::FillBatch(std::size_t first) {
    batch.clear();
    std::unordered_set<std::string> targets;  // as the file system compares names
    std::uint64_t bytes = 0;
    for (std::size_t i = first; i < assets.size() && batch.size() < kBatchFiles && bytes < kBatchBytes; ++i) {
        StagedFile staged;
        staged.index = i;
        staged.isSelf = own[i];
        // Manifest paths are UTF-8; the file system's names are UTF-16.
        staged.target = staged.isSelf ? StagedLauncherPath(installer.launcherExePath_)
                                      : installer.installRoot_ / PathFromUtf8(assets[i].path);
        if (!targets.insert(FoldCaseForFileNames(PathToUtf8Lossy(staged.target))).second) break;
        if (!TakesObject(i)) bytes += assets[i].size;
        batch.push_back(std::move(staged));
    }
    return batch.size();
}

bool Installer::Run::TakesObject(std::size_t index) const { return !movable.empty() && movable[index]; }

// Index and target are set; the rest is made here. Runs on several threads at once, each
// with its own entry and buffer.
ApplyError Installer::Run::Stage(StagedFile& staged, std::vector<std::uint8_t>& buffer) {
    const AssetDesc& asset = assets[staged.index];
    if (!IsSafeRelativePath(asset.path)) return ApplyError::Corrupt;
    if (bound[staged.index] && LauncherInPlace(asset, staged)) return ApplyError::Ok;
    const fs::path object = ObjectPath(objectFolder, asset);
    if (asset.lz4) {
        if (!PathExists(object)) return StageMissingObject(asset, staged);
        EnsureParentFolder(staged.target);
        return StageLz4(asset, object, staged);
    }
    if (!TakesObject(staged.index)) {
        const ApplyError copied = StageCopy(asset, object, staged, buffer);
        return copied == ApplyError::ObjectMissing ? StageMissingObject(asset, staged) : copied;
    }
    // The object goes into place as it is; it is flushed with the batch.
    staged.file = FileHandle::OpenExisting(object, true);
    if (!staged.file.IsOpen()) return PathExists(object) ? ApplyError::WriteFailed : StageMissingObject(asset, staged);
    EnsureParentFolder(staged.target);
    staged.kind = StagedKind::Taken;
    staged.source = object;
    return ApplyError::Ok;
}

// An apply cut short after the file's rename, whose object went into place with it.
ApplyError Installer::Run::StageMissingObject(const AssetDesc& asset, StagedFile& staged) {
    switch (ContentOf(staged.target, asset)) {
        case Content::Holds: staged.kind = StagedKind::Present; return ApplyError::Ok;
        case Content::Unreadable: return ApplyError::InUse;  // the journal waits for it
        case Content::Other: break;
    }
    return ApplyError::ObjectMissing;
}

// As the scan decides: a launcher staged and not yet installed stands for the installed
// one; without one, the running launcher does (a start installs the staged file in its
// place before the journal is finished). True when that file holds the content already.
bool Installer::Run::LauncherInPlace(const AssetDesc& asset, StagedFile& staged) {
    const bool stagedPresent = !IsAbsentPath(staged.target);
    if (ContentOf(stagedPresent ? staged.target : installer.launcherExePath_, asset) != Content::Holds) return false;
    staged.kind = StagedKind::Present;
    // Only a file waiting under the staged name makes a new launcher staged.
    staged.isSelf = staged.isSelf && stagedPresent;
    return true;
}

// Decoded in memory, where size and digest are checked; written in one call. Decodes on
// several threads share the process's one bound for LZ4 decodes (Lz4DecodeBudget).
ApplyError Installer::Run::StageLz4(const AssetDesc& asset, const fs::path& object, StagedFile& staged) {
    std::vector<std::uint8_t> bytes;
    if (!LoadObjectBytes(object, asset, bytes)) return ApplyError::Corrupt;
    staged.source = TempPathFor(staged.target);
    staged.file = FileHandle::CreateForWriting(staged.source);
    if (!staged.file.IsOpen()) return ApplyError::WriteFailed;
    if (!staged.file.Write(bytes.data(), bytes.size())) {
        staged.file.Close();
        RemoveFileQuiet(staged.source);
        return ApplyError::WriteFailed;
    }
    return ApplyError::Ok;
}

// Copied into the temporary file and hashed on the way, in one pass over the object: the
// digest is of the very bytes written.
ApplyError Installer::Run::StageCopy(const AssetDesc& asset, const fs::path& object, StagedFile& staged,
                                     std::vector<std::uint8_t>& buffer) {
    FileHandle in = FileHandle::OpenExisting(object, false);
    if (!in.IsOpen()) return PathExists(object) ? ApplyError::WriteFailed : ApplyError::ObjectMissing;
    EnsureParentFolder(staged.target);
    staged.source = TempPathFor(staged.target);
    staged.file = FileHandle::CreateForWriting(staged.source);
    if (!staged.file.IsOpen()) return ApplyError::WriteFailed;
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    ApplyError error = ApplyError::Ok;
    for (std::size_t got = 0;;) {
        if (!in.Read(buffer.data(), buffer.size(), got) || (got > 0 && !staged.file.Write(buffer.data(), got))) {
            error = ApplyError::WriteFailed;
            break;
        }
        if (got == 0) break;
        blake3_hasher_update(&hasher, buffer.data(), got);
    }
    if (error == ApplyError::Ok) {
        Digest digest{};
        blake3_hasher_finalize(&hasher, digest.data(), digest.size());
        if (digest != asset.blake3) error = ApplyError::Corrupt;
    }
    if (error != ApplyError::Ok) {
        staged.file.Close();
        RemoveFileQuiet(staged.source);
    }
    return error;
}

// Renames the first count staged files of the batch as if one went at a time in list
// order. One rename after another is most of an apply's time under Wine, so the files whose
// targets did not exist are renamed first, a few at once and never over anything; should
// an earlier file then fail, those after it are renamed back and stay untouched.
ApplyError Installer::Run::CommitStaged(std::size_t count, WorkerPool& pool) {
    std::vector<std::uint32_t> early(count, kNotRenamed);
    const ApplyTestHooks& hooks = installer.hooks_;
    pool.ForEach(count, [&](std::size_t, std::size_t k) {
        if (batch[k].targetAbsent) early[k] = Rename(batch[k], batch[k].source, batch[k].target, false);
        if (early[k] == 0 && hooks.renamed) hooks.renamed(assets[batch[k].index], true);
    });
    if (hooks.renamedAhead) hooks.renamedAhead();
    const auto total = static_cast<std::uint32_t>(assets.size());
    for (std::size_t k = 0; k < count; ++k) {
        StagedFile& staged = batch[k];
        result.currentPath = assets[staged.index].path;
        const ApplyError error = early[k] == 0 ? ApplyError::Ok : Commit(staged);
        staged.file.Close();
        if (early[k] != 0 && error == ApplyError::Ok && staged.kind != StagedKind::Present && hooks.renamed)
            hooks.renamed(assets[staged.index], false);
        if (error != ApplyError::Ok) {
            result.code = error;
            RenameBack(early, k + 1);
            DiscardFrom(k + 1);
            return error;
        }
        if (staged.isSelf) result.selfPath = assets[staged.index].path;
        ++result.applied;
        if (progress) progress(static_cast<std::uint32_t>(staged.index + 1), total);
    }
    return ApplyError::Ok;
}

ApplyError Installer::Run::Commit(StagedFile& staged) {
    if (staged.kind == StagedKind::Present) return ApplyError::Ok;
    std::uint32_t error = 0;
    if (staged.kind == StagedKind::Taken) {
        error = Rename(staged, staged.source, staged.target, true);
        if (error == kErrorNotSameDevice) {
            // The object folder lies on another volume: the object is copied after all.
            staged.file.Close();
            StagedFile copy;
            copy.target = staged.target;
            const ApplyError copied = StageCopy(assets[staged.index], staged.source, copy, buffers[0]);
            if (copied != ApplyError::Ok) return copied;
            copy.file.Flush();
            copy.file.Close();
            staged.kind = StagedKind::Written;
            staged.source = copy.source;
            error = MoveFileReplacing(staged.source, staged.target);
        }
    } else {
        error = staged.file.IsOpen() ? staged.file.RenameTo(staged.target, true)
                                     : MoveFileReplacing(staged.source, staged.target);
    }
    if (error == 0) return ApplyError::Ok;
    staged.file.Close();
    if (staged.kind == StagedKind::Written) RemoveFileQuiet(staged.source);
    // A folder in the target's place refuses the rename as if the file were in use, but
    // no closing of the game will ever let it through.
    const ApplyError code = CommitError(CommitResultForError(error));
    return code == ApplyError::InUse && IsExistingFolder(staged.target) ? ApplyError::WriteFailed : code;
}

// Files renamed ahead of a failure go back to their staged names. One that cannot stays
// in place with its new content, which the journal's next run finds there: it counts as
// committed, so that the journal is kept for the files around it.
void Installer::Run::RenameBack(const std::vector<std::uint32_t>& early, std::size_t first) {
    for (std::size_t k = first; k < early.size(); ++k)
        if (early[k] == 0 && Rename(batch[k], batch[k].target, batch[k].source, false) != 0) ++result.applied;
}

// Through the staged file while it is open, else by name within the volume.
std::uint32_t Installer::Run::Rename(StagedFile& staged, const fs::path& from, const fs::path& to, bool replace) {
    if (staged.file.IsOpen()) return staged.file.RenameTo(to, replace);
    return replace ? RenameReplacing(from, to) : RenameIfAbsent(from, to);
}

// The staged files from first on are given up: temporary files removed (a taken object
// simply stays in the object folder).
void Installer::Run::DiscardFrom(std::size_t first) {
    for (std::size_t k = first; k < batch.size(); ++k) {
        batch[k].file.Close();
        if (batch[k].kind == StagedKind::Written && !batch[k].source.empty()) RemoveFileQuiet(batch[k].source);
        batch[k].source.clear();
        batch[k].kind = StagedKind::Present;
    }
}

// Errors are ignored: a missing folder shows when the file is written or renamed. Made
// under the lock, so that no thread writes into a folder another is still making.
void Installer::Run::EnsureParentFolder(const fs::path& target) {
    std::lock_guard lock(foldersMutex);
    if (!folders.insert(target.parent_path().native()).second) return;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
}

}  // namespace launcher
