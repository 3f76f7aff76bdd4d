/*
 * Turns adapter facts into a tier, and a tier into option values. RatePresetAdapter scores one
 * adapter, RatePresetAdapters keeps the best score, and ApplyGraphicsPreset picks the function
 * that writes that tier into the caller's record. Fields a tier does not assign keep their values,
 * so the result also depends on the record passed in.
 */
#include "core/graphics_preset.h"

#include <algorithm>

namespace launcher {
namespace {

constexpr std::uint64_t kOneGiB = 1073741824ull;
constexpr std::uint64_t kFourGiB = 4294967296ull;

void ApplyLowTier(GameSettings& s) {
    s.shadowQuality = 0;
    s.terrainQuality = 0;
    s.anisotropy = 4;
    s.postprocessEnable = false;
    s.hdr = false;
    s.volumetricLight = false;
    s.msaa = 0;
    s.smaa = 0;
    s.waterReflection = false;
    s.viewDistance = 256;
    s.grass = false;
    s.objectRange = 70;
    s.objectDensity = 70;
    s.characterRange = 70;
}

void ApplyMediumTier(GameSettings& s) {
    s.shadowQuality = 2;
    s.anisotropy = 8;
    s.postprocessEnable = true;
    s.volumetricLight = false;
    s.viewDistance = 320;
}

void ApplyHighTier(GameSettings& s) {
    s.postprocessEnable = true;
}

}  // namespace

bool AdapterCountsForPreset(const PresetAdapter& adapter) {
    return !adapter.software && adapter.vendorId != kMicrosoftVendorId;
}

std::int32_t RatePresetAdapter(const PresetAdapter& adapter) {
    if (!AdapterCountsForPreset(adapter) || !adapter.deviceCreated) return -1;
    // Integrated graphics may report plenty of "dedicated" memory carved from system memory.
    if (adapter.unifiedMemoryKnown && adapter.unifiedMemory) return 0;
    // Both limits are exclusive: exactly 1 GiB rates 1 and exactly 4 GiB rates 2.
    if (adapter.dedicatedVideoMemory < kOneGiB) return 0;
    if (adapter.dedicatedVideoMemory < kFourGiB) return 1;
    return 2;
}

std::int32_t RatePresetAdapters(const std::vector<PresetAdapter>& adapters) {
    // Starting at 0 absorbs the -1 of adapters that do not count, so an empty list also gives 0.
    std::int32_t tier = 0;
    for (const PresetAdapter& adapter : adapters) tier = std::max(tier, RatePresetAdapter(adapter));
    return tier;
}

void ApplyGraphicsPreset(GameSettings& settings, std::int32_t tier) {
    switch (tier) {
        case 0: ApplyLowTier(settings); break;
        case 1: ApplyMediumTier(settings); break;
        case 2: ApplyHighTier(settings); break;
        default: break;
    }
}

}  // namespace launcher
