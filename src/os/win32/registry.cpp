/*
 * Wraps registry access under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, converting names and values
 * between UTF-8 and UTF-16 and each failing status into error text. Reading sizes the value first,
 * then reads it and sorts it into DWORD or string kinds. Writing, deleting and flushing each map a
 * status to an expected result. Environment expansion is kept separate, so callers expand
 * REG_EXPAND_SZ text only when they choose to.
 */
#include "os/registry.h"

#include <cstring>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Any root other than local_machine means HKEY_CURRENT_USER.
HKEY root_key(RegRoot root) { return root == RegRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

std::expected<RegValue, std::string> reg_read(RegRoot root, std::string_view key, std::string_view name) {
    std::wstring k = win::wide(key), n = win::wide(name);
    DWORD type = 0, size = 0;
    // RRF_NOEXPAND: expansion is ours, after the value is cut at its first NUL.
    LSTATUS rc = RegGetValueW(root_key(root), k.c_str(), n.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    std::string data(size, '\0');
    rc = RegGetValueW(root_key(root), k.c_str(), n.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    // The second read may return fewer bytes than the first reported, so the buffer is trimmed to
    // match.
    data.resize(size);
    RegValue v;
    // The size check keeps the four-byte copy inside the data read.
    if (type == REG_DWORD && size == 4) {
        v.kind = RegValue::Kind::dword;
        std::memcpy(&v.dword, data.data(), 4);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Values of any other type return RegValue as default-constructed.
        v.kind = type == REG_SZ ? RegValue::Kind::string : RegValue::Kind::expand_string;
        // size counts bytes, so halving gives UTF-16 units; an odd last byte is dropped.
        v.text = win::narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(data.data()), size / 2));
    }
    return v;
}

bool reg_key_opens(RegRoot root, std::string_view key) {
    HKEY h;
    // Opening the key for reading and closing it right away only tests that it opens.
    if (RegOpenKeyExW(root_key(root), win::wide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::expected<void, std::string> reg_write_string(RegRoot root, std::string_view key, std::string_view name,
                                                  std::string_view value) {
    std::wstring v = win::wide(value);
    // The byte count includes the terminator: "ab" becomes 3 wide characters, or 6 bytes.
    LSTATUS rc = RegSetKeyValueW(root_key(root), win::wide(key).c_str(), win::wide(name).c_str(), REG_SZ, v.c_str(),
                                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    return {};
}

std::expected<void, std::string> reg_delete_value(RegRoot root, std::string_view key, std::string_view name) {
    // Only the named value is removed; the key itself stays.
    LSTATUS rc = RegDeleteKeyValueW(root_key(root), win::wide(key).c_str(), win::wide(name).c_str());
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    return {};
}

std::expected<void, std::string> reg_flush(RegRoot root, std::string_view key) {
    HKEY h = nullptr;
    LSTATUS rc = RegOpenKeyExW(root_key(root), win::wide(key).c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    // RegFlushKey returns once the key's changes have been written to disk.
    rc = RegFlushKey(h);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(rc)));
    return {};
}

std::string expand_environment(std::string_view text) {
    std::wstring in = win::wide(text);
    // The first call returns the needed length with the terminator: "%A%" with A set to "xyz"
    // gives 4, and the resize drops the terminator.
    DWORD n = ExpandEnvironmentStringsW(in.c_str(), nullptr, 0);
    // On failure the input comes back unchanged.
    if (n == 0) return std::string(text);
    std::wstring out(n, L'\0');
    n = ExpandEnvironmentStringsW(in.c_str(), out.data(), n);
    if (n == 0) return std::string(text);
    out.resize(n - 1);
    return win::narrow(out);
}

}  // namespace uxa::os
