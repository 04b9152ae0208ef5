// `--undo {dir}`: puts the PC back from the journal, unless Uxa is installed.
#include "records/journal.h"
#include "worker/run.h"
#include "worker/undo.h"

namespace uxa {

int run_undo_mode(const std::string& state_dir) {
    auto events = ipc::open_events(state_dir);
    if (!events) return kExitNoEvents;
    StayAwake awake;
    // A journal that can't be trusted is refused by the undo itself.
    auto journal = load_trusted_journal(state_dir);
    if (journal && *journal && installer_has_run(**journal)) {
        events->emit({{"type", "failed"},
                      {"message", "Uxa is installed on this PC, so Setup won't undo it from here."},
                      {"undone", false}});
        return kExitFailed;
    }
    auto result = undo(state_dir, *events);
    if (!result) {
        events->emit({{"type", "failed"}, {"message", result.error()}, {"undone", false}});
    } else {
        events->emit({{"type", "undone"}, {"note", *result ? Json(**result) : Json(nullptr)}});
    }
    return kExitOk;
}

}  // namespace uxa
