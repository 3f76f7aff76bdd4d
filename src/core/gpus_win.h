#pragma once

#include <windows.h>

#include <d3d12.h>

namespace launcher {

// D3D12CreateDevice from the system's own d3d12.dll, or null when the system has none.
// Looked up once per process; the library stays loaded.
PFN_D3D12_CREATE_DEVICE LoadD3D12CreateDevice();

}  // namespace launcher
