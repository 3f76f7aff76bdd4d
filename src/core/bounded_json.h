#pragma once

// Parsing JSON from outside (files, server bodies) with a bound on its nesting. Copying,
// comparing or writing out a JSON tree recurses once per level, so a document hundreds of
// thousands of levels deep (a few hundred kilobytes of brackets) would exhaust the
// thread's stack long after the parse itself, which does not recurse, has succeeded.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher {

// One JSON value from text, nested at most maxDepth levels (objects and arrays; a flat
// object is one level). strict: the value must be the whole text; otherwise whatever
// follows the first complete value is not read. Nothing on failure, with error set to the
// parser's message or to the depth that was exceeded.
std::optional<nlohmann::json> ParseJsonBounded(std::string_view text, bool strict, int maxDepth,
                                               std::string& error);

}  // namespace launcher
