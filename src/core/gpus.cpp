#include "core/gpus.h"

#include <algorithm>

#include <fmt/format.h>

namespace launcher {

std::string FormatLuid(std::int32_t highPart, std::uint32_t lowPart) {
    const std::uint64_t value = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(highPart)) << 32) | lowPart;
    return fmt::format("{:016x}", value);
}

bool PrepareGpuEntry(const std::vector<GpuInfo>& listed, GpuInfo& entry) {
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const GpuInfo& g) { return g.luid == entry.luid; });
    if (known) return false;
    // A prefix match counts too, so an adapter named like the start of another still
    // gets a name of its own in the list.
    const auto count = std::count_if(listed.begin(), listed.end(), [&](const GpuInfo& g) {
        return g.name.starts_with(entry.name);
    });
    if (count > 0) entry.name += fmt::format(" #{}", count + 1);
    return true;
}

}  // namespace launcher
