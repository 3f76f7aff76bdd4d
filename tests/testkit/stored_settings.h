#pragma once

// What settings.json holds for a settings record: the record saved into a file of its own
// with the launcher's save, read back as "/section/key" paths with their values.
#include <nlohmann/json.hpp>

#include "core/game_settings.h"

namespace launcher::test {

// Every key the save writes for the record, flattened ({"/viewport/vsync": false, ...}).
nlohmann::json StoredValues(const GameSettings& settings);

// The keys whose stored values differ between the two records, with the value after (null
// for a key the second record does not write).
nlohmann::json StoredChanges(const GameSettings& before, const GameSettings& after);

}  // namespace launcher::test
