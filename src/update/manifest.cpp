#include "update/manifest.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace launcher {
namespace {

using nlohmann::json;

// Fails with the library's own text when a member has the wrong type.
bool ReadAsset(const json& element, AssetDesc& asset, std::string& error) {
    asset.path = NormalizeAssetPath(element.at("path").get<std::string>());
    if (!IsSafeRelativePath(asset.path)) {
        error = "unsafe asset path: " + asset.path;
        return false;
    }
    asset.pathHash = PathHash(asset.path);
    if (!ParseDigestHex(element.at("blake3").get<std::string>(), asset.blake3)) {
        error = "invalid blake3 for " + asset.path;
        return false;
    }
    asset.size = element.value("size", std::uint64_t{0});
    asset.compressedSize = asset.size;
    asset.lz4 = false;
    if (const auto object = element.find("object"); object != element.end()) {
        asset.compressedSize = object->value("compressedSize", asset.size);
        asset.lz4 = object->value("compression", std::string("none")) == "lz4";
    }
    if (asset.size > kMaxAssetSize || asset.compressedSize > kMaxAssetSize) {
        error = "asset size out of range: " + asset.path;
        return false;
    }
    if (asset.compressedSize == 0) asset.compressedSize = asset.size;
    return true;
}

bool ReadDocument(Manifest& out, const json& root, std::string& error) {
    out.manifestVersion = root.value("manifestVersion", std::int32_t{0});
    out.build = root.value("build", std::string());
    out.objectBaseUrl = root.value("objectBaseUrl", std::string());
    out.executable = root.value("executable", std::string());
    out.complete = root.value("complete", false);
    const json& assets = root.at("assets");
    if (!assets.is_array()) {
        error = "assets is not an array";
        return false;
    }
    if (assets.size() > kMaxManifestAssets) {
        error = "asset count out of range";
        return false;
    }
    out.assets.clear();
    out.assets.reserve(assets.size());
    for (const json& element : assets) {
        AssetDesc asset;
        if (!ReadAsset(element, asset, error)) return false;
        out.assets.push_back(std::move(asset));
    }
    return true;
}

}  // namespace

std::uint64_t PathHash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string NormalizeAssetPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const bool separator = c == '/' || c == '\\';
        if (separator && !out.empty() && out.back() == '/') continue;
        out += separator ? '/' : c;
    }
    if (!out.empty() && out.front() == '/') out.erase(0, 1);
    return out;
}

bool ParseManifest(Manifest& out, const std::vector<std::uint8_t>& bytes, std::string& error) {
    try {
        // Strict: no comments, no trailing commas, nothing after the value.
        const json root = json::parse(bytes.begin(), bytes.end());
        return ReadDocument(out, root, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace launcher
