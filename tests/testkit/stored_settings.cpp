/*
 * Saves a settings record into a scratch file, reads it back as flattened JSON, and compares two
 * such readings key by key.
 */
#include "testkit/stored_settings.h"

#include "testkit/testkit.h"

namespace launcher::test {

using nlohmann::json;

json StoredValues(const GameSettings& settings) {
    ScratchDir dir("stored-settings");
    SaveSettings(dir / L"settings.json", settings);
    return json::parse(ReadFile(dir / L"settings.json"), nullptr, false).flatten();
}

json StoredChanges(const GameSettings& before, const GameSettings& after) {
    const json from = StoredValues(before);
    const json to = StoredValues(after);
    json changes = json::object();
    for (const auto& [key, value] : to.items())
        if (!from.contains(key) || from[key] != value) changes[key] = value;
    // Keys that only the first record writes never turn up in the loop above, so they need this
    // second pass.
    for (const auto& [key, value] : from.items())
        if (!to.contains(key)) changes[key] = nullptr;
    return changes;
}

}  // namespace launcher::test
