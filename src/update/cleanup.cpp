// Tidying the installation against the manifest after a run that reached the up-to-date
// state. Removals happen after each listing so the listings are not disturbed.
#include "update/cleanup.h"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/log.h"
#include "core/text.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// These lists are compared byte for byte with lower-cased paths, so their entries must be lower
// case too.
constexpr std::array<std::string_view, 6> kKeptEndings = {".log", ".tmp", ".bad", ".new", ".old", ".pdb"};
constexpr std::array<std::string_view, 7> kKeptNames = {"news.json",    "keymap.json",   "pakstate.bin",
                                                        "settings.json", "apply.journal", "launcher2.exe",
                                                        "scan_cache.bin"};
constexpr std::array<std::string_view, 5> kKeptFolders = {"tmp", "logs", "cache", "crash", "profiles"};

std::string_view NamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWith(std::string_view text, std::string_view ending) {
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

template <std::size_t N>
bool OneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    for (std::string_view item : list)
        if (text == item) return true;
    return false;
}

bool IsExistingFolder(const fs::path& folder) {
    // With the error code passed, a folder that is missing or cannot be queried answers false
    // instead of throwing.
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    // Going byte by byte suits UTF-8, as no byte of a multi-byte character lies in A to Z. Names
    // that differ in the case of a non-ASCII letter stay different.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsNeverRemoved(std::string_view path) {
    if (path.empty()) return true;
    // The endings have four characters, so a path that is nothing but ".log" is not kept by this
    // test.
    if (path.size() >= 5) {
        for (std::string_view ending : kKeptEndings)
            if (EndsWith(path, ending)) return true;
    }
    if (OneOf(NamePart(path), kKeptNames)) return true;
    // Tests each folder part at any depth, but not the part after the last slash:
    // "data/cache/a.bin" tries "data", then matches "cache", while a plain file "data/cache" does
    // not match.
    for (std::size_t start = 0, slash = path.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = path.find('/', start)) {
        if (OneOf(path.substr(start, slash - start), kKeptFolders)) return true;
    }
    return false;
}

std::int32_t RemoveStalePaks(const fs::path& installDir, const std::vector<AssetDesc>& assets) {
    const fs::path folder = installDir / L"assets" / L"base";
    if (!IsExistingFolder(folder)) return 0;
    std::unordered_set<std::string> packs;
    for (const AssetDesc& asset : assets) {
        const std::string lower = LowerAscii(asset.path);
        // The set stores a copy of the name, since NamePart only views into lower, which ends with
        // this pass. The pack's folder is dropped, so a pack listed anywhere in the manifest
        // protects its name here.
        if (lower.size() >= 5 && EndsWith(lower, ".pak")) packs.emplace(NamePart(lower));
    }
    if (packs.empty()) return 0;

    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return 0;
    // The error code covers only the opening; an error while advancing throws, and by then nothing
    // has been removed.
    for (const fs::directory_entry& entry : listing) {
        if (entry.path().extension().native() != L".pak") continue;
        if (!packs.contains(LowerAscii(PathToUtf8Lossy(entry.path().filename())))) stale.push_back(entry.path());
    }
    std::int32_t removed = 0;
    for (const fs::path& file : stale) {
        // A file that is already gone or cannot be deleted is passed over without being counted,
        // and the rest are still tried.
        if (!fs::remove(file, ec) || ec) continue;
        log::Info("stale pak removed: {}", PathForLog(file.filename()));
        ++removed;
    }
    return removed;
}

std::int32_t RemoveOrphans(const fs::path& installDir, const std::vector<AssetDesc>& assets,
                           const FolderListings* listings) {
    std::unordered_set<std::string> paths;
    std::unordered_map<std::string, std::string> folders;  // lower-cased -> as the manifest writes it
    for (const AssetDesc& asset : assets) {
        std::string lower = LowerAscii(asset.path);
        const std::size_t slash = lower.rfind('/');
        if (slash != std::string::npos) folders.emplace(lower.substr(0, slash), asset.path.substr(0, slash));
        paths.insert(std::move(lower));
    }
    if (folders.empty()) return 0;

    // One listing per folder tells each entry's kind; only links are asked about their
    // targets (a link to a folder is a folder).
    std::vector<std::pair<fs::path, std::string>> orphans;  // file, relative path for the log
    std::vector<FolderEntry> entries;
    for (const auto& [lower, written] : folders) {
        const fs::path folder = installDir / PathFromUtf8(written);
        const FolderListings::Listed* kept = listings != nullptr ? listings->Find(folder) : nullptr;
        const FolderListing listing = kept != nullptr ? kept->listing : ListFolder(folder, entries);
        if (listing == FolderListing::Broken)
            throw fs::filesystem_error("directory_iterator::operator++", folder,
                                       std::make_error_code(std::errc::io_error));
        if (listing != FolderListing::Complete) continue;
        for (const FolderEntry& entry : kept != nullptr ? kept->entries : entries) {
            if (entry.folder && !entry.link) continue;
            // The folder is a manifest path's, safe and relative: the names join as they are.
            const std::string relative = written + "/" + WideToUtf8(entry.name);
            const std::string key = LowerAscii(relative);
            if (paths.contains(key) || IsNeverRemoved(key)) continue;
            // A path object only for the few files that may go: making one costs more than
            // the rest of this loop.
            fs::path file = folder / entry.name;
            if (entry.link && !ReadSizeAndTime(file).found) continue;
            orphans.emplace_back(std::move(file), relative);
        }
    }
    std::int32_t removed = 0;
    for (const auto& [file, relative] : orphans) {
        std::error_code ec;
        if (!fs::remove(file, ec) || ec) continue;
        log::Info("orphan removed: {}", PathForLog(PathFromUtf8(relative)));
        ++removed;
    }
    return removed;
}

}  // namespace launcher
