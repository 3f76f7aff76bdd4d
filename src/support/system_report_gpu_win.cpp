// [GPU] of the system report: DXGI's adapters with a Direct3D 11 feature-level probe each.
// Its factory and devices are its own, made and released within the section.
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include <cwchar>

#include "core/com_ref.h"
#include "core/text.h"
#include "support/system_report.h"

namespace launcher {
namespace {

// N is deduced from the array, so a fixed DXGI text field that fills its whole array without a NUL
// is read up to N and no further.
template <std::size_t N>
std::string TextOf(const wchar_t (&text)[N]) {
    return WideToUtf8(std::wstring_view(text, wcsnlen(text, N)));
}

// The lambda is the one place that calls Direct3D for the probe; ProbeFeatureLevel sees levels and
// results as plain integers.
FeatureLevelProbe ProbeAdapter(IDXGIAdapter1* adapter) {
    return ProbeFeatureLevel([adapter](const std::uint32_t* levels, std::uint32_t count, std::uint32_t& obtained) {
        D3D_FEATURE_LEVEL requested[6] = {};
        for (std::uint32_t i = 0; i < count && i < 6; ++i) requested[i] = static_cast<D3D_FEATURE_LEVEL>(levels[i]);
        // Zero until the call writes a level. With an explicit adapter the driver type has to be
        // UNKNOWN, since Direct3D rejects any other type beside an adapter.
        D3D_FEATURE_LEVEL level{};
        // No device is asked for: the call only reports the level the adapter reaches.
        const HRESULT result = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, requested, count,
                                                 D3D11_SDK_VERSION, nullptr, &level, nullptr);
        obtained = static_cast<std::uint32_t>(level);
        return static_cast<std::int32_t>(result);
    });
}

// The first index that EnumOutputs refuses ends the list, while an output whose description can't
// be read is only skipped. An adapter with no monitor attached gives an empty list.
std::vector<GpuOutputFacts> ListOutputs(IDXGIAdapter1* adapter) {
    std::vector<GpuOutputFacts> outputs;
    for (UINT j = 0;; ++j) {
        ComRef<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(j, output.out()))) break;
        DXGI_OUTPUT_DESC desc{};
        if (FAILED(output->GetDesc(&desc))) continue;
        GpuOutputFacts facts;
        facts.deviceName = TextOf(desc.DeviceName);
        // Virtual desktop coordinates: a monitor left of the primary one has negative values, and
        // right and bottom lie one past the last pixel, so right minus left is the width.
        facts.left = desc.DesktopCoordinates.left;
        facts.top = desc.DesktopCoordinates.top;
        facts.right = desc.DesktopCoordinates.right;
        facts.bottom = desc.DesktopCoordinates.bottom;
        outputs.push_back(std::move(facts));
    }
    return outputs;
}

// The index is DXGI's enumeration number, not the position in the adapter list; the two differ
// once an adapter has been skipped.
GpuAdapterFacts DescribeAdapter(UINT index, IDXGIAdapter1* adapter, const DXGI_ADAPTER_DESC1& desc) {
    GpuAdapterFacts a;
    a.index = index;
    a.description = TextOf(desc.Description);
    a.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
    a.vendorId = desc.VendorId;
    a.deviceId = desc.DeviceId;
    a.subSysId = desc.SubSysId;
    a.revision = desc.Revision;
    a.dedicatedVideoMemory = desc.DedicatedVideoMemory;
    a.sharedSystemMemory = desc.SharedSystemMemory;
    a.luidHigh = desc.AdapterLuid.HighPart;
    a.luidLow = desc.AdapterLuid.LowPart;
    LARGE_INTEGER driver{};
    // The version packs four 16-bit parts, highest first: 31.0.15.3623 arrives as 31, 0, 15 and
    // 3623. The flag tells a failed query from a version of zero.
    if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driver))) {
        a.hasDriverVersion = true;
        a.driverVersion = static_cast<std::uint64_t>(driver.QuadPart);
    }
    a.featureLevel = ProbeAdapter(adapter);
    a.outputs = ListOutputs(adapter);
    return a;
}

}  // namespace

// A false factory flag means DXGI itself was unavailable; a true one with an empty list means that
// no adapter could be described.
GpuFacts QueryGpus() {
    GpuFacts gpus;
    ComRef<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.outVoid())) || factory.get() == nullptr) return gpus;
    gpus.factory = true;
    for (UINT i = 0;; ++i) {
        ComRef<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(i, adapter.out()))) break;  // DXGI_ERROR_NOT_FOUND ends the list
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter->GetDesc1(&desc))) continue;  // the index is used up all the same
        gpus.adapters.push_back(DescribeAdapter(i, adapter.get(), desc));
    }
    return gpus;
}

}  // namespace launcher
