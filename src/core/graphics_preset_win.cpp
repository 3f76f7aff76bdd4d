/*
 * Gathers the facts for the rating from DXGI and Direct3D 11. ListPresetAdapters walks the
 * adapters, copies what it needs from each description and lets ProbeDevice fill in the device
 * fields; DetectGraphicsPresetTier passes the list to the rating. ComRef releases each interface
 * at the end of its scope, so only plain values leave these functions.
 */
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include "core/com_ref.h"
#include "core/graphics_preset.h"

namespace launcher {
namespace {

// Creates a device on the adapter to learn whether it counts and how its memory is built.
void ProbeDevice(IDXGIAdapter1* adapter, PresetAdapter& facts) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ComRef<ID3D11Device> device;
    // With an adapter given, the driver type must be "unknown".
    const HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                         D3D11_SDK_VERSION, device.out(), nullptr, nullptr);
    // Returning here leaves deviceCreated false, which the rating turns into -1.
    if (FAILED(hr) || device.get() == nullptr) return;
    facts.deviceCreated = true;
    D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
    // When this query fails, the rating goes by dedicated memory alone.
    if (SUCCEEDED(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS2, &options, sizeof(options)))) {
        facts.unifiedMemoryKnown = true;
        facts.unifiedMemory = options.UnifiedMemoryArchitecture != FALSE;
    }
}

}  // namespace

std::vector<PresetAdapter> ListPresetAdapters() {
    std::vector<PresetAdapter> adapters;
    ComRef<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.outVoid()))) return adapters;
    for (UINT index = 0;; ++index) {
        ComRef<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(index, adapter.out()))) break;  // DXGI_ERROR_NOT_FOUND ends the list
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter->GetDesc1(&desc))) continue;
        PresetAdapter facts;
        facts.vendorId = desc.VendorId;
        facts.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        facts.dedicatedVideoMemory = desc.DedicatedVideoMemory;
        // The check reads vendorId and software, so both must be set before it. Adapters that fail
        // it are still listed, just without a device probe.
        if (AdapterCountsForPreset(facts)) ProbeDevice(adapter.get(), facts);
        adapters.push_back(facts);
    }
    return adapters;
}

std::int32_t DetectGraphicsPresetTier() {
    return RatePresetAdapters(ListPresetAdapters());
}

}  // namespace launcher
