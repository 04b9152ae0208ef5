// What reached the disk. Windows keeps new bytes, renames and deletes in its
// cache until it writes them out, and a power cut loses what it had not written.
// The simulated PC keeps, beside pc.json, the last durable state of every file
// whose newest change is only cached (pc.cache.json and pc.cache/, under
// pc.lock), and of every registry hive (and the boot store, when it is taken
// as cached) changed since its last flush; power_cut puts those states back.
// Paths outside the PC's folder are not followed. tools/sim/README.md says
// what is taken as durable and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace uxa::sim {

// A file's bytes are about to change in the cache (written, appended, copied
// onto, made): in place when the file is there already, so a cut may tear it.
void cached_write(const std::string& host);
// A file's name is about to go in the cache (a delete).
void cached_delete(const std::string& host);
// One file the folder manager moves: a cut keeps or loses both ends together.
void cached_move(const std::string& from, const std::string& to);
// The file's bytes and name reached the disk (a flush of that file).
void flushed(const std::string& host);
// A rename written through: both names are on disk; the bytes are as durable
// as they were under the old name.
void renamed_through(const std::string& from, const std::string& to);
// Every file of the volume that holds host reached the disk.
void volume_flushed(const std::string& host);
// The hive that holds the key ("HKLM\\SYSTEM\\...", "HKCU\\...",
// "HKLM\\BCD00000000" for the boot store) reached the disk.
void hive_flushed(std::string_view key);
// A clean shutdown or a PC just made: everything is on disk.
void everything_flushed(std::string_view dir);
// Whether host lies on a FAT volume (the EFI partition), where a rename that
// replaces a file isn't atomic.
bool on_fat(const std::string& host);
// A point between a write and its flush: a crash point of its own kind
// ("written"), where only a power cut, never a kill, can stop the program.
void between_write_and_flush(const std::string& host);
// The same point as file_point counts it (os/sim/pc.h), noted in
// pc.points.jsonl; the process dies when faults.written_crash_after equals the
// number of such points it has passed.
void write_point(std::string_view path);

// Called by update_pc under the lock: the hives that differ between before and
// after keep their state from before, unless already kept.
void note_hives(std::string_view dir, const Json& before, const Json& after);

// A power cut: every change only in the cache is lost (seed empty), or each
// kept, lost or (bytes) torn at a 512-byte sector as the seed picks. A file on
// a FAT volume may come back empty or short. Returns one line per file or hive
// put back or torn. Afterwards nothing is cached.
std::vector<std::string> power_cut(std::string_view dir, std::optional<std::uint64_t> seed);
// Whether a cut left the file at this Windows path damaged (short or torn) and
// nothing has written it since; what the firmware starts then fails.
bool damaged(std::string_view dir, const std::string& host);
// What is only cached now, one line each (for tests and failure messages).
std::vector<std::string> cached(std::string_view dir);

}  // namespace uxa::sim
