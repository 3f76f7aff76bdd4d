/*
 * Checks the choice of a graphics preset in two halves: rating adapters into a tier, and applying
 * a tier to a settings record. Small builders make the adapter records, and tables pair them with
 * an expected rating, where -1 marks an adapter that does not count and 0 to 2 rise with dedicated
 * memory. The second half applies a tier to one record, edits another by hand and compares the two
 * as a whole, then checks the stored keys. The last test queries the real machine, so it bounds
 * the tier instead of naming it.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "core/graphics_preset.h"
#include "testkit/stored_settings.h"

using launcher::GameSettings;
using launcher::PresetAdapter;

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024ull;
// Needs 64 bits: 8 * kGiB is 8,589,934,592, more than a 32-bit integer holds.
constexpr std::uint64_t kGiB = 1024ull * kMiB;

// The baseline that counts: a device was created and the unified memory query is marked as
// answered. Other cases start here and change a field or two, so a different rating comes from
// that change.
PresetAdapter Discrete(std::uint64_t memory, std::uint32_t vendor = 0x10de) {
    PresetAdapter a;
    a.vendorId = vendor;
    a.deviceCreated = true;
    a.dedicatedVideoMemory = memory;
    a.unifiedMemoryKnown = true;
    return a;
}

PresetAdapter Integrated(std::uint64_t memory) {
    // Keeps unifiedMemoryKnown set by Discrete; without it the flag below would be ignored, as the
    // "options query failed" row shows.
    PresetAdapter a = Discrete(memory, 0x8086);
    a.unifiedMemory = true;
    return a;
}

PresetAdapter Software() {
    // The 8 GiB would reach tier 2 by size, so a rating of -1 cannot come from too little memory.
    PresetAdapter a = Discrete(8 * kGiB, 0x1414);
    a.software = true;
    return a;
}

// A record with no field at its default, so that "unchanged" is seen as such.
GameSettings Unusual() {
    GameSettings s;
    s.shadowQuality = 4;
    s.terrainQuality = 3;
    s.anisotropy = 2;
    // Already the value that tier 0 sets, so applying tier 0 leaves no difference here; tiers 1
    // and 2 do change it.
    s.postprocessEnable = false;
    s.hdr = true;
    s.volumetricLight = true;
    s.sharpenEnable = true;
    s.msaa = 2;
    s.smaa = 3;
    s.fsr = 5;
    s.waterReflection = true;
    s.viewDistance = 100;
    s.grass = true;
    s.objectQuality = 2;
    s.objectRange = 31;
    s.objectDensity = 41;
    s.characterRange = 51;
    s.musicVolume = 3;
    s.windowMode = 2;
    s.downloadKbps = 9;
    return s;
}

}  // namespace

struct RateCase {
    const char* name;
    PresetAdapter adapter;
    std::int32_t expected;
};

TEST(GraphicsPreset, RatesOneAdapter) {
    PresetAdapter noQuery = Discrete(8 * kGiB);
    noQuery.unifiedMemoryKnown = false;
    noQuery.unifiedMemory = true;  // not trusted without a successful query
    PresetAdapter noDevice = Discrete(8 * kGiB);
    noDevice.deviceCreated = false;
    // Software() carries both the software flag and the Microsoft vendor id. This adapter and the
    // next carry one each, to show that either is enough for -1.
    PresetAdapter microsoftHardware = Discrete(8 * kGiB, launcher::kMicrosoftVendorId);
    PresetAdapter softwareOtherVendor = Discrete(8 * kGiB, 0x1002);
    softwareOtherVendor.software = true;
    // Lower bounds are inclusive: 1 GiB less a byte rates 0 and 1 GiB rates 1; 4 GiB less a byte
    // rates 1 and 4 GiB rates 2. Known unified memory rates 0 even with 8 GiB reported.
    const RateCase cases[] = {
        {"512 MiB", Discrete(512 * kMiB), 0},
        {"1 GiB less a byte", Discrete(kGiB - 1), 0},
        {"1 GiB exactly", Discrete(kGiB), 1},
        {"2 GiB", Discrete(2 * kGiB), 1},
        {"4 GiB less a byte", Discrete(4 * kGiB - 1), 1},
        {"4 GiB exactly", Discrete(4 * kGiB), 2},
        {"16 GiB", Discrete(16 * kGiB), 2},
        {"no memory", Discrete(0), 0},
        {"unified memory, 8 GiB reported", Integrated(8 * kGiB), 0},
        {"options query failed", noQuery, 2},
        {"no device", noDevice, -1},
        {"software rasteriser", Software(), -1},
        {"software flag, other vendor", softwareOtherVendor, -1},
        {"Microsoft adapter", microsoftHardware, -1},
    };
    for (const RateCase& c : cases) EXPECT_EQ(launcher::RatePresetAdapter(c.adapter), c.expected) << c.name;
}

struct MachineCase {
    const char* name;
    std::vector<PresetAdapter> adapters;
    std::int32_t expected;
};

TEST(GraphicsPreset, RatesTheMachineByItsBestAdapter) {
    PresetAdapter failing = Discrete(8 * kGiB);
    failing.deviceCreated = false;
    // The best rating wins, in whatever order the adapters come, and the result is 0 when none
    // counts, though Software() alone rates -1. Memory is not added up: 3 GiB and 2 GiB stay at
    // tier 1, while a sum of 5 GiB would give 2.
    const MachineCase cases[] = {
        {"no adapter", {}, 0},
        {"integrated beside 8 GiB discrete", {Integrated(2 * kGiB), Discrete(8 * kGiB)}, 2},
        {"discrete before integrated", {Discrete(2 * kGiB), Integrated(8 * kGiB)}, 1},
        {"software rasteriser only", {Software()}, 0},
        {"Microsoft adapters only", {Discrete(8 * kGiB, 0x1414), Discrete(4 * kGiB, 0x1414)}, 0},
        {"software and small card", {Software(), Discrete(512 * kMiB)}, 0},
        {"device failed on the big card", {failing, Discrete(kGiB)}, 1},
        {"two medium cards", {Discrete(3 * kGiB), Discrete(2 * kGiB)}, 1},
    };
    for (const MachineCase& c : cases) EXPECT_EQ(launcher::RatePresetAdapters(c.adapters), c.expected) << c.name;
}

TEST(GraphicsPreset, NoDeviceIsTriedOnAdaptersThatNeverCount) {
    EXPECT_FALSE(launcher::AdapterCountsForPreset(Software()));
    // Differs from the next adapter in the vendor id alone, so the vendor decides.
    EXPECT_FALSE(launcher::AdapterCountsForPreset(Discrete(kGiB, 0x1414)));
    EXPECT_TRUE(launcher::AdapterCountsForPreset(Discrete(kGiB, 0x1002)));
}

TEST(GraphicsPreset, HighTierOnDefaultsTurnsOnPostProcessingOnly) {
    GameSettings s;
    launcher::ApplyGraphicsPreset(s, 2);
    // Both records start from the defaults, so a changed default does not break this test unless a
    // tier's own values change.
    GameSettings expected;
    expected.postprocessEnable = true;
    EXPECT_EQ(s, expected);
}

TEST(GraphicsPreset, LowTierOnDefaults) {
    GameSettings s;
    launcher::ApplyGraphicsPreset(s, 0);
    // A write that equals a default goes unseen here; the test that starts from Unusual() brings
    // it to light.
    GameSettings expected;
    expected.shadowQuality = 0;
    expected.terrainQuality = 0;
    expected.anisotropy = 4;
    expected.postprocessEnable = false;
    expected.hdr = false;
    expected.volumetricLight = false;
    expected.msaa = 0;
    expected.smaa = 0;
    expected.waterReflection = false;
    expected.viewDistance = 256;
    expected.grass = false;
    expected.objectRange = 70;
    expected.objectDensity = 70;
    expected.characterRange = 70;
    EXPECT_EQ(s, expected);
}

struct TierCase {
    std::int32_t tier;
    // Edits the expected record in place; a plain function pointer suffices because the lambdas
    // capture nothing.
    void (*expect)(GameSettings&);
};

TEST(GraphicsPreset, EachTierTouchesOnlyItsFields) {
    // Tiers 3 and -1 lie outside 0 to 2 and must change nothing, rather than be taken as the
    // nearest tier.
    const TierCase cases[] = {
        {0,
         [](GameSettings& s) {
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
         }},
        {1,
         [](GameSettings& s) {
             s.shadowQuality = 2;
             s.anisotropy = 8;
             s.postprocessEnable = true;
             s.volumetricLight = false;
             s.viewDistance = 320;
         }},
        {2, [](GameSettings& s) { s.postprocessEnable = true; }},
        {3, [](GameSettings&) {}},
        {-1, [](GameSettings&) {}},
    };
    for (const TierCase& c : cases) {
        GameSettings s = Unusual();
        launcher::ApplyGraphicsPreset(s, c.tier);
        GameSettings expected = Unusual();
        c.expect(expected);
        EXPECT_EQ(s, expected) << "tier " << c.tier;
    }
}

TEST(GraphicsPreset, EachTierIsStoredUnderItsFieldsKeys) {
    using nlohmann::json;
    const struct {
        std::int32_t tier;
        // A braced list of pairs that each begin with a string becomes a JSON object. Tier 0 sets
        // 14 fields but lists 13 keys, since Unusual() already has post-processing off.
        json stored;
    } cases[] = {
        {0,
         {{"/graphics/shadow_quality", 0}, {"/graphics/terrain_quality", 0}, {"/graphics/anisotropy", 4},
          {"/postprocess/hdr", false}, {"/postprocess/volumetric_light", false}, {"/graphics/msaa", 0},
          {"/graphics/smaa", 0}, {"/graphics/water_reflection", false}, {"/viewport/distance", 256},
          {"/graphics/grass", false}, {"/graphics/object_range", 70}, {"/graphics/object_density", 70},
          {"/graphics/character_range", 70}}},
        {1,
         {{"/graphics/shadow_quality", 2}, {"/graphics/anisotropy", 8}, {"/postprocess/enable", true},
          {"/postprocess/volumetric_light", false}, {"/viewport/distance", 320}}},
        {2, {{"/postprocess/enable", true}}},
    };
    for (const auto& c : cases) {
        GameSettings s = Unusual();
        launcher::ApplyGraphicsPreset(s, c.tier);
        EXPECT_EQ(launcher::test::StoredChanges(Unusual(), s), c.stored) << "tier " << c.tier;
    }
}

TEST(GraphicsPreset, DetectsATierOnThisMachine) {
    for (const PresetAdapter& a : launcher::ListPresetAdapters()) {
        // std::hex stays in force on the stream, so std::dec must follow the vendor id or the
        // memory size would print in hexadecimal.
        std::cout << "adapter vendor 0x" << std::hex << a.vendorId << std::dec << " software " << a.software
                  << " device " << a.deviceCreated << " dedicated " << a.dedicatedVideoMemory / kMiB << " MiB"
                  << " unified " << (a.unifiedMemoryKnown ? (a.unifiedMemory ? "yes" : "no") : "unknown")
                  << " tier " << launcher::RatePresetAdapter(a) << "\n";
    }
    const std::int32_t tier = launcher::DetectGraphicsPresetTier();
    std::cout << "tier detected here: " << tier << "\n";
    // Holds even on a machine without a usable adapter, where the rating falls back to 0 and not
    // to -1.
    EXPECT_GE(tier, 0);
    EXPECT_LE(tier, 2);
    EXPECT_EQ(launcher::DetectGraphicsPresetTier(), tier);
}
