#include "update/manifest.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"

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

void ReadHeader(Manifest& out, const json& root) {
    out.manifestVersion = root.value("manifestVersion", std::int32_t{0});
    out.build = root.value("build", std::string());
    out.objectBaseUrl = root.value("objectBaseUrl", std::string());
    out.executable = root.value("executable", std::string());
    out.complete = root.value("complete", false);
}

// No Windows folder can hold two names that differ only in case, nor a file and a folder
// of one name: such a manifest could never be installed, and would flip files between two
// contents run after run. Keys are the paths as the file system compares them. The check
// runs once the list is read, over the keys sorted once: a map of every folder of every
// path would hold each prefix of each path, many times the document's size for deep trees.
// It answers the error that the first asset in document order that cannot join the ones
// before it gives.
class PathCollisions {
public:
    explicit PathCollisions(const std::vector<AssetDesc>& assets) : assets_(assets), keys_(assets.size()) {
        for (std::size_t i = 0; i < assets.size(); ++i) keys_[i] = FoldCaseForFileNames(assets[i].path);
        sorted_.resize(assets.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
        // Equal keys stay in document order, so each run of a key starts with its first asset.
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    }

    // False with the error naming both paths. A path listed twice as it is stays allowed.
    bool Check(std::string& error) const {
        const std::size_t first = FirstConflict();
        if (first == kNone) return true;
        error = Describe(first);
        return false;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The first sorted position whose key is not below key.
    std::size_t LowerBound(std::string_view key) const {
        return static_cast<std::size_t>(
            std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [&](std::size_t i, std::string_view k) { return std::string_view(keys_[i]) < k; }) -
            sorted_.begin());
    }

    // The first asset with exactly this key, or kNone.
    std::size_t FirstWithKey(std::string_view key) const {
        const std::size_t at = LowerBound(key);
        return at < sorted_.size() && keys_[sorted_[at]] == key ? sorted_[at] : kNone;
    }

    // The first asset below key as a folder, or kNone. Such keys follow key + "/" in a row.
    std::size_t FirstBelow(const std::string& key) const {
        const std::string folder = key + '/';
        std::size_t least = kNone;
        for (std::size_t at = LowerBound(folder); at < sorted_.size() && keys_[sorted_[at]].starts_with(folder); ++at)
            least = std::min(least, sorted_[at]);
        return least;
    }

    // The asset in document order at which the first conflict shows: for a key spelt two
    // ways, the first other spelling after the key's first asset; for a file and a folder
    // of one name, whichever of the two came second.
    std::size_t FirstConflict() const {
        std::size_t first = kNone;
        for (std::size_t run = 0; run < sorted_.size();) {
            const std::string& key = keys_[sorted_[run]];
            const std::size_t owner = sorted_[run];
            std::size_t end = run + 1;
            for (; end < sorted_.size() && keys_[sorted_[end]] == key; ++end) {
                if (first > sorted_[end] && assets_[sorted_[end]].path != assets_[owner].path) first = sorted_[end];
            }
            if (const std::size_t below = FirstBelow(key); below != kNone) first = std::min(first, std::max(owner, below));
            run = end;
        }
        return first;
    }

    // The checks in the order an asset meets them when it joins the ones before it.
    std::string Describe(std::size_t index) const {
        const std::string& path = assets_[index].path;
        const std::string& key = keys_[index];
        if (const std::size_t owner = FirstWithKey(key); owner < index && assets_[owner].path != path)
            return "asset paths differ only in case: " + assets_[owner].path + " and " + path;
        if (const std::size_t below = FirstBelow(key); below < index)
            return "asset path is both a file and a folder: " + path + " and " + assets_[below].path;
        for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            if (const std::size_t file = FirstWithKey(std::string_view(key).substr(0, slash)); file < index)
                return "asset path is both a file and a folder: " + assets_[file].path + " and " + path;
        }
        return "asset paths collide: " + path;  // not reached: index is a conflict
    }

    const std::vector<AssetDesc>& assets_;
    std::vector<std::string> keys_;
    std::vector<std::size_t> sorted_;
};

// Reads the document as a stream of parser events and keeps only what the manifest holds:
// the header members, and each asset element while it is read, turned into its record at
// once. Members of other names, and containers where a plain value belongs, are kept as
// empty containers of their kind, so that the library's own reading of the kept tree
// raises the same type errors as on the whole document. Memory follows the assets read,
// not the size or shape of the document.
class ManifestReader {
public:
    bool null() { return Value(json(nullptr)); }
    bool boolean(bool value) { return Value(json(value)); }
    bool number_integer(json::number_integer_t value) { return Value(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Value(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return Value(json(value)); }
    bool string(std::string& value) { return Value(json(std::move(value))); }
    bool binary(json::binary_t& value) { return Value(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& name) {
        if (skipDepth_ == 0) stack_.back().key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        syntaxError_ = e.what();
        return false;
    }

    // Called once the whole document has been read without a syntax error.
    bool Finish(Manifest& out, std::string& error) {
        ReadHeader(out, root_);
        const json& assets = root_.at("assets");
        if (!assets.is_array()) {
            error = "assets is not an array";
            return false;
        }
        if (elementCount_ > kMaxManifestAssets) {
            error = "asset count out of range";
            return false;
        }
        // Every asset before a failed element was read, so a collision among them came first.
        if (!PathCollisions(assets_).Check(error)) return false;
        if (!elementError_.empty()) {
            error = elementError_;
            return false;
        }
        out.assets = std::move(assets_);
        return true;
    }

    const std::string& SyntaxError() const { return syntaxError_; }

private:
    enum class Place {
        Document,  // the root object
        Assets,    // the "assets" array
        Element,   // one asset object
        Object,    // an asset's "object" member
        Skipped,   // a container whose content nothing reads: counted, never stacked
    };
    struct Frame {
        Place place;
        json* node;  // where the kept members go
        std::string key;
        bool endsElement = false;  // closing it completes an asset element
    };

    // Where a value at the current position goes: the kept node and whether its content
    // matters (descend) or only its kind. Null: not kept at all.
    json* Slot(json::value_t kind, Place& inner) {
        inner = Place::Skipped;
        if (stack_.empty()) {
            if (kind == json::value_t::object) inner = Place::Document;
            return &root_;
        }
        Frame& top = stack_.back();
        switch (top.place) {
            case Place::Document:
                if (top.key == "assets") {
                    StartAssets();
                    if (kind == json::value_t::array) inner = Place::Assets;
                    return &(*top.node)[top.key];
                }
                if (top.key == "manifestVersion" || top.key == "build" || top.key == "objectBaseUrl" ||
                    top.key == "executable" || top.key == "complete")
                    return &(*top.node)[top.key];
                return nullptr;
            case Place::Assets:
                if (++elementCount_ > kMaxManifestAssets || !elementError_.empty()) return nullptr;
                element_ = json();
                if (kind == json::value_t::object) inner = Place::Element;
                return &element_;
            case Place::Element:
                if (top.key == "object") {
                    if (kind == json::value_t::object) inner = Place::Object;
                    return &(*top.node)[top.key];
                }
                if (top.key == "path" || top.key == "blake3" || top.key == "size") return &(*top.node)[top.key];
                return nullptr;
            case Place::Object:
                if (top.key == "compressedSize" || top.key == "compression") return &(*top.node)[top.key];
                return nullptr;
            case Place::Skipped:
                return nullptr;
        }
        return nullptr;
    }

    bool Value(json value) {
        if (skipDepth_ > 0) return true;
        const bool inAssets = !stack_.empty() && stack_.back().place == Place::Assets;
        Place inner;
        json* slot = Slot(value.type(), inner);
        if (slot == nullptr) return true;
        *slot = std::move(value);
        if (inAssets) EndElement();
        return true;
    }

    bool Open(json::value_t kind) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        const bool inAssets = !stack_.empty() && stack_.back().place == Place::Assets;
        Place inner;
        json* slot = Slot(kind, inner);
        if (slot != nullptr) *slot = json(kind);
        const bool endsElement = inAssets && slot != nullptr;
        if (inner == Place::Skipped) {
            skipDepth_ = 1;
            skipEndsElement_ = endsElement;
        } else {
            stack_.push_back({inner, slot, {}, endsElement});
        }
        return true;
    }

    bool Close() {
        bool endsElement = false;
        if (skipDepth_ > 0) {
            if (--skipDepth_ > 0) return true;
            endsElement = skipEndsElement_;
        } else {
            endsElement = stack_.back().endsElement;
            stack_.pop_back();
        }
        if (endsElement) EndElement();
        return true;
    }

    // A new "assets" member replaces an earlier one, as it does in the library's tree.
    void StartAssets() {
        assets_.clear();
        elementCount_ = 0;
        elementError_.clear();
    }

    void EndElement() {
        AssetDesc asset;
        try {
            if (!ReadAsset(element_, asset, elementError_)) return;
        } catch (const std::exception& e) {
            elementError_ = e.what();
            return;
        }
        assets_.push_back(std::move(asset));
    }

    std::vector<Frame> stack_;
    std::size_t skipDepth_ = 0;
    bool skipEndsElement_ = false;
    json root_;
    json element_;
    std::vector<AssetDesc> assets_;
    std::size_t elementCount_ = 0;
    std::string elementError_;  // the first element that did not read
    std::string syntaxError_;
};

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
        ManifestReader reader;
        if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader)) {
            error = reader.SyntaxError();
            return false;
        }
        return reader.Finish(out, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace launcher
