#include "core/gpus_win.h"

#include <dxgi.h>

#include <cwchar>

#include "core/com_ref.h"
#include "core/gpus.h"
#include "core/text.h"

namespace launcher {
namespace {

bool SupportsD3D12(IDXGIAdapter1* adapter) {
    const PFN_D3D12_CREATE_DEVICE create = LoadD3D12CreateDevice();
    if (create == nullptr) return false;
    // No output pointer: the call only tests whether a device could be made.
    return SUCCEEDED(create(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr));
}

std::string AdapterName(const DXGI_ADAPTER_DESC1& desc) {
    const std::size_t length = wcsnlen(desc.Description, sizeof(desc.Description) / sizeof(desc.Description[0]));
    return WideToUtf8(std::wstring_view(desc.Description, length));
}

}  // namespace

PFN_D3D12_CREATE_DEVICE LoadD3D12CreateDevice() {
    static const PFN_D3D12_CREATE_DEVICE create = []() -> PFN_D3D12_CREATE_DEVICE {
        // The system folder only: the game folder is writable by the user, and a d3d12.dll
        // placed there must never be loaded into the launcher.
        HMODULE library = LoadLibraryExW(L"d3d12.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr) return nullptr;
        FARPROC proc = GetProcAddress(library, "D3D12CreateDevice");
        return reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(reinterpret_cast<void*>(proc));
    }();
    return create;
}

std::vector<GpuInfo> ListGpus() {
    std::vector<GpuInfo> gpus;
    ComRef<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.outVoid()))) return gpus;
    for (UINT index = 0;; ++index) {
        ComRef<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(index, adapter.out()))) break;  // DXGI_ERROR_NOT_FOUND ends the list
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter->GetDesc1(&desc))) continue;
        if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) continue;
        GpuInfo entry;
        entry.name = AdapterName(desc);
        entry.luid = FormatLuid(desc.AdapterLuid.HighPart, desc.AdapterLuid.LowPart);
        entry.vendorId = desc.VendorId;
        if (!PrepareGpuEntry(gpus, entry)) continue;
        entry.supportsD3D12 = SupportsD3D12(adapter.get());
        gpus.push_back(std::move(entry));
    }
    return gpus;
}

}  // namespace launcher
