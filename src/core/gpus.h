#pragma once

// The graphics adapters the player can choose for the game client.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct GpuInfo {
    std::string name;  // the adapter's description; " #2", " #3"... when the name repeats
    std::string luid;  // 16 lowercase hexadecimal digits; unique within the list
    std::uint32_t vendorId = 0;
    bool supportsD3D12 = false;  // a Direct3D 12 device of feature level 11_0 can be made
};

// The hardware adapters in the system's order (software rasterisers left out); empty
// when nothing can be listed. Creates a test device per adapter: slow, call it once.
std::vector<GpuInfo> ListGpus();

// The LUID (high part times 2^32 plus low part) as "%016llx".
std::string FormatLuid(std::int32_t highPart, std::uint32_t lowPart);

// Readies an adapter for the list: false when an entry with its LUID text is already
// listed; else its name gets " #" and n + 1 appended when n listed names begin with it.
bool PrepareGpuEntry(const std::vector<GpuInfo>& listed, GpuInfo& entry);

}  // namespace launcher
