/*
 * Flushes four registry hives, three under the local machine and the person's Software key, then
 * each named volume. It stops at the first failure with a sentence naming what couldn't be
 * written. The hives always go before the volumes, and an empty volume list flushes only the
 * hives.
 */
#include "worker/settle.h"

#include "os/files.h"
#include "os/registry.h"

namespace uxa {

std::expected<void, std::string> settle(const std::vector<std::string>& volumes) {
    struct Hive {
        os::RegRoot root;
        const char* key;
    };
    static constexpr Hive kHives[] = {{os::RegRoot::local_machine, "SYSTEM"},
                                      {os::RegRoot::local_machine, "SOFTWARE"},
                                      {os::RegRoot::local_machine, "BCD00000000"},
                                      {os::RegRoot::current_user, "Software"}};
    for (const auto& h : kHives)
        if (auto r = os::reg_flush(h.root, h.key); !r)
            return std::unexpected("Windows couldn't write its settings to the disk (" + r.error() + ").");
    for (const auto& v : volumes)
        if (auto r = os::flush_volume(v); !r)
            return std::unexpected("Windows couldn't write " + v + " to the disk (" + r.error() + ").");
    return {};
}

}  // namespace uxa
