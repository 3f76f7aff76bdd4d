#pragma once

// Sizing the game's graphics options to the machine on a first start: the hardware is
// rated low (0), medium (1) or high (2) and the tier's options overwrite the record's.
#include <cstdint>
#include <vector>

#include "core/game_settings.h"

namespace launcher {

// What the rating needs to know of one adapter.
struct PresetAdapter {
    std::uint32_t vendorId = 0;
    bool software = false;        // flagged by the system as a software adapter
    bool deviceCreated = false;   // a Direct3D 11 device of feature level 11_0 could be made
    std::uint64_t dedicatedVideoMemory = 0;
    bool unifiedMemoryKnown = false;  // the options-2 feature query succeeded
    bool unifiedMemory = false;       // memory shared with the processor
};

constexpr std::uint32_t kMicrosoftVendorId = 0x1414;

// False for adapters that never count (software, Microsoft's): no device is tried on them.
bool AdapterCountsForPreset(const PresetAdapter& adapter);

// The adapter's tier, or -1 when it does not count.
std::int32_t RatePresetAdapter(const PresetAdapter& adapter);

// The highest tier among the adapters; 0 when none counts.
std::int32_t RatePresetAdapters(const std::vector<PresetAdapter>& adapters);

// What the rating learns of this machine's adapters, in the system's order; a device is
// created and released on each adapter that counts.
std::vector<PresetAdapter> ListPresetAdapters();

// Rates this machine's adapters (creates and releases a Direct3D 11 device per adapter).
// Never fails: a machine on which nothing can be rated gets 0.
std::int32_t DetectGraphicsPresetTier();

// Overwrites the fields that the tier sets; any tier other than 0, 1, 2 changes nothing.
void ApplyGraphicsPreset(GameSettings& settings, std::int32_t tier);

}  // namespace launcher
