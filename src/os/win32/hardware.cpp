/*
 * Surveys the machine: firmware type, memory, power state and graphics adapters, each answer being
 * nullopt when Windows gives none. The two kernel32 functions that may be absent are found at run
 * time through kernel32_function, and DXGI is loaded from System32 only while adapters are listed,
 * then unloaded.
 */
#include "os/hardware.h"

#include <windows.h>
#include <dxgi.h>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

template <class F>
F kernel32_function(const char* name) {
    HMODULE k = GetModuleHandleW(L"kernel32.dll");
    // Null when kernel32 isn't found or lacks the export; callers then return nullopt.
    return k ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(k, name))) : nullptr;
}

}  // namespace

std::optional<std::uint32_t> firmware_type() {
    // Missing from some Windows 10 builds and from Wine: looked up at run time.
    using Fn = BOOL(WINAPI*)(FIRMWARE_TYPE*);
    auto get = kernel32_function<Fn>("GetFirmwareType");
    FIRMWARE_TYPE type{};
    if (!get || !get(&type)) return std::nullopt;
    return static_cast<std::uint32_t>(type);
}

std::optional<std::uint64_t> installed_memory_kib() {
    using Fn = BOOL(WINAPI*)(PULONGLONG);
    auto get = kernel32_function<Fn>("GetPhysicallyInstalledSystemMemory");
    ULONGLONG kib = 0;
    if (!get || !get(&kib)) return std::nullopt;
    // In KiB, as GetPhysicallyInstalledSystemMemory reports it.
    return kib;
}

std::optional<std::uint64_t> total_physical_memory() {
    MEMORYSTATUSEX st{};
    st.dwLength = sizeof st;
    if (!GlobalMemoryStatusEx(&st)) return std::nullopt;
    // In bytes, the memory Windows reports as physical, unlike installed_memory_kib's KiB.
    return st.ullTotalPhys;
}

std::optional<PowerStatus> power_status() {
    SYSTEM_POWER_STATUS st{};
    if (!GetSystemPowerStatus(&st)) return std::nullopt;
    return PowerStatus{st.ACLineStatus, st.BatteryFlag, st.BatteryLifePercent};
}

std::optional<std::vector<GraphicsAdapter>> graphics_adapters() {
    // dxgi.dll is loaded only when the survey asks, so the program starts where it is missing.
    HMODULE dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dxgi) return std::nullopt;
    using Create = HRESULT(WINAPI*)(REFIID, void**);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    IDXGIFactory1* factory = nullptr;
    if (!create || FAILED(create(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))) || !factory) {
        FreeLibrary(dxgi);
        return std::nullopt;
    }
    std::vector<GraphicsAdapter> out;
    IDXGIAdapter1* adapter = nullptr;
    // Stops at the first index that doesn't give S_OK, which is how the end of the adapter list
    // shows.
    for (UINT i = 0; factory->EnumAdapters1(i, &adapter) == S_OK && adapter; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc))) {
            std::size_t n = 0;
            while (n < 128 && desc.Description[n]) ++n;
            out.push_back({win::narrow(std::wstring_view(desc.Description, n)), static_cast<std::uint32_t>(desc.Flags)});
        }
        adapter->Release();
        adapter = nullptr;
    }
    factory->Release();
    // The factory is released before the DLL is unloaded, since its code lives in that DLL.
    FreeLibrary(dxgi);
    return out;
}

}  // namespace uxa::os
