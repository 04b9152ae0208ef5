#include "os/shutdown_time.h"

#include <windows.h>

namespace uxa::os {

std::optional<std::int64_t> last_shutdown_time() {
    unsigned char data[8];
    DWORD size = sizeof data, type = 0;
    LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Windows", L"ShutdownTime",
                              RRF_RT_REG_BINARY, &type, data, &size);
    if (rc != ERROR_SUCCESS || size != 8) return std::nullopt;
    std::uint64_t filetime = 0;
    for (int i = 7; i >= 0; --i) filetime = filetime << 8 | data[i];
    constexpr std::uint64_t k1970 = 116444736000000000ull;  // 100 ns ticks from 1601 to 1970
    if (filetime < k1970) return std::nullopt;
    return static_cast<std::int64_t>((filetime - k1970) / 10000000ull);
}

}  // namespace uxa::os
