/*
 * Builds and runs the PowerShell that writes the PagingFiles multi-string, and uses it to put back
 * the page-file setting saved in the journal before switching hibernation back on.
 */
#include "worker/steps/paging.h"

#include "runner/runner.h"

namespace uxa {

std::string paging_files_script(const std::vector<std::string>& values) {
    std::string list;
    for (const auto& v : values) {
        if (!list.empty()) list += ",";
        // Each entry is quoted separately; an empty list yields @(), which writes an empty
        // PagingFiles value.
        list += ps_quote(v);
    }
    return "[Microsoft.Win32.Registry]::SetValue(" + ps_quote(kMemoryManagementKey) + ", 'PagingFiles', [string[]]@(" +
           list + "), [Microsoft.Win32.RegistryValueKind]::MultiString)";
}

std::expected<void, std::string> restore_paging(Journal& journal) {
    if (journal.pagefile) {
        auto r = run_powershell(paging_files_script(*journal.pagefile));
        if (!r) return std::unexpected("Couldn't turn Windows' page file back on: " + r.error());
        // Cleared only after the script succeeds, so a failure keeps the saved setting for another
        // try.
        journal.pagefile.reset();
    }
    if (journal.hibernation_off) {
        // Hibernation is a convenience; failing to turn it back on harms nothing.
        (void)run_tool("powercfg.exe", {"/hibernate", "on"});
        journal.hibernation_off = false;
    }
    return {};
}

}  // namespace uxa
