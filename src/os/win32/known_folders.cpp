// Known folders through the shell: SHGetKnownFolderPath for paths, the
// known-folder manager (COM, single-threaded apartment) for the rest. Every
// call makes its own manager and releases it.
#include "os/known_folders.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Class and interface ids handed to CoCreateInstance; the object is kept as an
// IKnownFolderManager.
const CLSID kManagerClass = {0x4df0c730, 0xdf9d, 0x4ae3, {0x91, 0x53, 0xaa, 0x6b, 0x82, 0xe9, 0x79, 0x5a}};
const IID kManagerInterface = {0x8be2d872, 0x86aa, 0x4d47, {0xb7, 0x76, 0x32, 0xcc, 0xa4, 0x0c, 0x70, 0x18}};

// Accepts the braced text form CLSIDFromString reads; anything else gives no id.
std::optional<GUID> parse_guid(std::string_view text) {
    GUID id;
    std::wstring w = win::wide(text);
    if (FAILED(CLSIDFromString(w.c_str(), &id))) return std::nullopt;
    return id;
}

std::string hresult_text(HRESULT hr) { return win::error_text(static_cast<DWORD>(hr)); }

// Releases the manager, if one was made, when the call ends.
struct Manager {
    IKnownFolderManager* p = nullptr;
    ~Manager() {
        if (p) p->Release();
    }
};

// COM's initialisation result is ignored and COM is left initialised: the
// thread may already be in an apartment, and other calls rely on it.
std::expected<void, std::string> open_folder_manager(Manager& m) {
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // An in-process instance; a failure or a null pointer gives the manager-unavailable message.
    HRESULT hr = CoCreateInstance(kManagerClass, nullptr, CLSCTX_INPROC_SERVER, kManagerInterface,
                                  reinterpret_cast<void**>(&m.p));
    if (FAILED(hr) || !m.p) return std::unexpected(folder_manager_unavailable(hresult_text(hr)));
    return {};
}

}  // namespace

std::optional<std::string> known_folder_path(std::string_view guid) {
    auto id = parse_guid(guid);
    if (!id) return std::nullopt;
    PWSTR path = nullptr;
    // The shell allocates the path; it is freed whether or not the call succeeded.
    HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && path) out = win::narrow(path);
    CoTaskMemFree(path);
    return out;
}

std::expected<void, std::string> redirect_known_folder(std::string_view guid, std::string_view target,
                                                       std::uint32_t flags) {
    auto id = parse_guid(guid);
    if (!id) return std::unexpected(redirect_error("The folder id is not valid", static_cast<std::uint32_t>(E_INVALIDARG)));
    Manager m;
    if (auto opened = open_folder_manager(m); !opened) return opened;
    std::wstring to = win::wide(target);
    LPWSTR error = nullptr;
    // The shell may return its own error text, which is preferred over the HRESULT's text.
    HRESULT hr = m.p->Redirect(*id, nullptr, static_cast<KF_REDIRECT_FLAGS>(flags), to.c_str(), 0, nullptr, &error);
    // The text is copied and trimmed before the shell's buffer is freed.
    std::string text = error ? std::string(trim(win::narrow(error))) : std::string();
    CoTaskMemFree(error);
    if (SUCCEEDED(hr)) return {};
    if (text.empty()) text = hresult_text(hr);
    return std::unexpected(redirect_error(text, static_cast<std::uint32_t>(hr)));
}

// The folder and its parent ids must both parse. The new folder is per-user, named and placed at a
// relative path under the parent.
std::expected<void, std::string> register_known_folder(std::string_view guid, const FolderDefinition& definition) {
    auto id = parse_guid(guid);
    auto parent = parse_guid(definition.parent);
    if (!id || !parent) return std::unexpected(std::string("the folder id is not valid"));
    Manager m;
    if (auto opened = open_folder_manager(m); !opened) return opened;
    std::wstring name = win::wide(definition.name), relative = win::wide(definition.relative_path);
    KNOWNFOLDER_DEFINITION def{};
    def.category = KF_CATEGORY_PERUSER;
    def.pszName = name.data();
    def.fidParent = *parent;
    def.pszRelativePath = relative.data();
    HRESULT hr = m.p->RegisterFolder(*id, &def);
    if (FAILED(hr)) return std::unexpected(redirect_error(hresult_text(hr), static_cast<std::uint32_t>(hr)));
    return {};
}

// Best effort: a bad id or no manager does nothing, and the unregister result is ignored.
void unregister_known_folder(std::string_view guid) {
    auto id = parse_guid(guid);
    Manager m;
    if (!id || !open_folder_manager(m)) return;
    (void)m.p->UnregisterFolder(*id);
}

}  // namespace uxa::os
