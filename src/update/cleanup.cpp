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
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

template <std::size_t N>
bool OneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    for (std::string_view item : list)
        if (text == item) return true;
    return false;
}

bool IsExistingFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// The relative path, worked out from the names alone: a canonical form can leave the
// folder through a junction or link and would then misname valid files. Empty when the
// path would lie outside the installation folder.
std::string LexicalRelativePath(const fs::path& file, const fs::path& installDir) {
    const fs::path relative = file.lexically_normal().lexically_relative(installDir.lexically_normal());
    if (relative.empty() || relative.is_absolute()) return {};
    for (const auto& part : relative)
        if (part == L"..") return {};
    return PathToUtf8Lossy(relative.generic_wstring());
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsNeverRemoved(std::string_view path) {
    if (path.empty()) return true;
    if (path.size() >= 5) {
        for (std::string_view ending : kKeptEndings)
            if (EndsWith(path, ending)) return true;
    }
    if (OneOf(NamePart(path), kKeptNames)) return true;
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
        if (lower.size() >= 5 && EndsWith(lower, ".pak")) packs.emplace(NamePart(lower));
    }
    if (packs.empty()) return 0;

    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return 0;
    for (const fs::directory_entry& entry : listing) {
        if (entry.path().extension().native() != L".pak") continue;
        if (!packs.contains(LowerAscii(PathToUtf8Lossy(entry.path().filename())))) stale.push_back(entry.path());
    }
    std::int32_t removed = 0;
    for (const fs::path& file : stale) {
        if (!fs::remove(file, ec) || ec) continue;
        log::Info("stale pak removed: {}", PathForLog(file.filename()));
        ++removed;
    }
    return removed;
}

std::int32_t RemoveOrphans(const fs::path& installDir, const std::vector<AssetDesc>& assets) {
    std::unordered_set<std::string> paths;
    std::unordered_map<std::string, std::string> folders;  // lower-cased -> as the manifest writes it
    for (const AssetDesc& asset : assets) {
        std::string lower = LowerAscii(asset.path);
        const std::size_t slash = lower.rfind('/');
        if (slash != std::string::npos) folders.emplace(lower.substr(0, slash), asset.path.substr(0, slash));
        paths.insert(std::move(lower));
    }
    if (folders.empty()) return 0;

    std::vector<std::pair<fs::path, std::string>> orphans;  // file, relative path for the log
    for (const auto& [lower, written] : folders) {
        const fs::path folder = installDir / PathFromUtf8(written);
        if (!IsExistingFolder(folder)) continue;
        std::error_code ec;
        fs::directory_iterator listing(folder, ec);
        if (ec) continue;
        for (const fs::directory_entry& entry : listing) {
            std::error_code statusError;
            const fs::file_status status = entry.status(statusError);
            if (statusError || fs::is_directory(status)) continue;
            const std::string relative = LexicalRelativePath(entry.path(), installDir);
            const std::string key = LowerAscii(relative);
            if (paths.contains(key) || IsNeverRemoved(key)) continue;
            orphans.emplace_back(entry.path(), relative);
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
