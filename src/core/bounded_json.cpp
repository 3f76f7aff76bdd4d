#include "core/bounded_json.h"

#include <exception>
#include <sstream>

#include <fmt/format.h>

namespace launcher {
namespace {

using Json = nlohmann::json;

// Counts nesting while the parser reads; stops the parse past the bound and keeps the
// parser's own message when the text is not JSON.
class DepthGuard {
public:
    explicit DepthGuard(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool key(Json::string_t&) { return true; }
    bool start_object(std::size_t) { return Enter(); }
    bool end_object() { return Leave(); }
    bool start_array(std::size_t) { return Enter(); }
    bool end_array() { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool Enter() {
        if (++depth_ <= maxDepth_) return true;
        error_ = fmt::format("document nested deeper than {} levels", maxDepth_);
        return false;
    }
    bool Leave() {
        --depth_;
        return true;
    }

    int maxDepth_;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

std::optional<Json> ParseJsonBounded(std::string_view text, bool strict, int maxDepth, std::string& error) {
    // The bound is checked on a pass that builds nothing; only a document within it is
    // then built as a tree.
    DepthGuard guard(maxDepth);
    if (!Json::sax_parse(text, &guard, Json::input_format_t::json, strict)) {
        error = guard.error().empty() ? "not a JSON document" : guard.error();
        return std::nullopt;
    }
    try {
        if (strict) return Json::parse(text);
        std::istringstream in{std::string(text)};
        Json value;
        in >> value;  // stops after the first complete value
        return value;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace launcher
