/*
 * Keeps a ledger of the simulated PC's changes that are still only in a write cache, so that a
 * simulated power cut can undo them. Writes, deletes and moves under the PC's drives or volumes
 * folders record each file's state before its first cached change, with a copy of its old bytes.
 * Flushes, renames written through and volume flushes make entries durable and drop them.
 * note_hives snapshots what a registry hive holds when a change first touches it. power_cut
 * replays the ledger, then clears it. The ledger, pc.cache.json, is changed only under an
 * exclusive flock on pc.lock.
 */
#include "os/sim/write_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "os/sim/pc.h"
#include "util/text.h"

namespace uxa::sim {

namespace fs = std::filesystem;

namespace {

// Torn files keep whole 512-byte units of their new bytes.
constexpr std::uint64_t kSector = 512;
constexpr const char* kBootStore = "hklm\\bcd00000000";
constexpr const char* kEspType = "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}";

std::string ledger_file(std::string_view dir) { return std::string(dir) + "/pc.cache.json"; }
std::string copies_dir(std::string_view dir) { return std::string(dir) + "/pc.cache"; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first; write errors go unreported.
void spill(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Empty when the path can't be resolved, which every caller treats as outside the PC.
std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The PC's folder and the path inside it, the parent folder's links resolved
// (a drive letter given with mountvol is a link to the volume's folder).
struct Place {
    std::string dir, rel;
};

// Only the parent is resolved, so the file itself may be new or already gone. Each PC folder's
// resolved root is kept for the life of the process. With drive C a link to volumes/<guid>,
// "<pc>/drives/C/a.txt" gives rel "volumes/<guid>/a.txt". Paths outside drives/ and volumes/ give
// nothing.
std::optional<Place> place_of(const std::string& host) {
    auto dir = pc_dir();
    if (!dir) return std::nullopt;
    static std::map<std::string, std::string> roots;
    auto& root = roots[*dir];
    if (root.empty()) root = canonical(*dir);
    fs::path p(host);
    std::string parent = canonical(p.parent_path().string());
    if (root.empty() || parent.empty() || !parent.starts_with(root + "/")) return std::nullopt;
    std::string rel = parent.substr(root.size() + 1) + "/" + p.filename().string();
    if (!rel.starts_with("drives/") && !rel.starts_with("volumes/")) return std::nullopt;
    return Place{*dir, rel};
}

// The volume's folder: "drives/C" or "volumes/<guid>".
std::string volume_of(std::string_view rel) {
    // Keeps the first two parts: "drives/C/Users/a.txt" gives "drives/C". With no second '/', the
    // whole text is kept.
    auto first = rel.find('/');
    auto second = rel.find('/', first + 1);
    return std::string(rel.substr(0, second));
}

// Lower case without braces: "{AB-CD}" gives "ab-cd".
std::string bare(std::string g) {
    g = to_lower_ascii(g);
    if (g.size() > 2 && g.front() == '{') g = g.substr(1, g.size() - 2);
    return g;
}

// A partition counts as FAT if its type is kEspType or its file system starts with "fat". It
// matches "volumes/<bare guid>", or "drives/" plus the first character of its letter, so "C:"
// matches "drives/C".
bool fat_volume(const Json& pc, std::string_view volume) {
    if (!pc.contains("disks") || !pc["disks"].is_array()) return false;
    for (const auto& d : pc["disks"]) {
        if (!d.is_object() || !d.contains("partitions") || !d["partitions"].is_array()) continue;
        for (const auto& p : d["partitions"]) {
            if (!p.is_object()) continue;
            std::string type = p.value("type", ""), file_system = to_lower_ascii(p.value("file_system", ""));
            bool fat = iequals_ascii(type, kEspType) || file_system.starts_with("fat");
            std::string guid = p.contains("guid") && p["guid"].is_string() ? bare(p["guid"].get<std::string>()) : "";
            std::string letter = p.contains("letter") && p["letter"].is_string() ? p["letter"].get<std::string>() : "";
            if (fat && (volume == "volumes/" + guid || (!letter.empty() && volume == "drives/" + letter.substr(0, 1))))
                return true;
        }
    }
    return false;
}

// The ledger, read and written under the PC's lock (held by the caller).
Json read_ledger(std::string_view dir) {
    // A missing or unparsable ledger reads as empty. files maps a path to its entry, hives maps a
    // hive to its snapshot, damaged lists paths, and next is the last number handed out.
    auto parsed = parse_json(slurp(ledger_file(dir)));
    Json l = parsed && parsed->is_object() ? *parsed : Json::object();
    for (const char* key : {"files", "hives"})
        if (!l.contains(key) || !l[key].is_object()) l[key] = Json::object();
    if (!l.contains("damaged") || !l["damaged"].is_array()) l["damaged"] = Json::array();
    if (!l.contains("next") || !l["next"].is_number_unsigned()) l["next"] = 0;
    return l;
}

void write_ledger(std::string_view dir, const Json& l) {
    // Written to a side file and renamed over, so a reader sees the old ledger or the new one,
    // never half of either.
    std::string tmp = ledger_file(dir) + ".tmp";
    spill(tmp, l.dump(1));
    std::error_code ec;
    fs::rename(tmp, ledger_file(dir), ec);
}

template <class F>
void with_ledger(std::string_view dir, F&& f) {
    std::string lock_path = std::string(dir) + "/pc.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    Json l = read_ledger(dir);
    // The ledger is saved only when f returns true; closing the descriptor releases the lock.
    if (f(l)) write_ledger(dir, l);
    ::close(lock);
}

std::uint64_t next_number(Json& l) {
    // The first number handed out is 1, so 0 only marks an entry without a seq.
    std::uint64_t n = l["next"].get<std::uint64_t>() + 1;
    l["next"] = n;
    return n;
}

void undamage(Json& l, const std::string& rel) {
    Json& d = l["damaged"];
    for (auto it = d.begin(); it != d.end(); ++it)
        if (*it == rel) {
            d.erase(it);
            return;
        }
}

// The file's state before its first cached change, kept until it is durable.
Json& remember(Json& l, const Place& at, const char* kind) {
    Json& files = l["files"];
    // Only the first change since the last flush records a state, so later writes don't replace
    // the copy of the durable bytes.
    if (!files.contains(at.rel)) {
        std::string host = at.dir + "/" + at.rel;
        std::error_code ec;
        // in_place says whether a regular file already stood there, so the new bytes overwrite old
        // ones. power_cut splices old bytes into a torn file only when it is set.
        Json e = {{"kind", kind}, {"seq", next_number(l)}, {"in_place", fs::is_regular_file(host, ec)}};
        if (fs::is_regular_file(host, ec)) {
            // The copy is named after the number next_number just gave seq.
            std::string copy = std::to_string(l["next"].get<std::uint64_t>());
            fs::create_directories(copies_dir(at.dir), ec);
            fs::copy_file(host, copies_dir(at.dir) + "/" + copy, fs::copy_options::overwrite_existing, ec);
            e["was"] = "copy:" + copy;
        } else {
            e["was"] = "absent";
        }
        files[at.rel] = e;
    } else if (std::string(kind) == "write") {
        files[at.rel]["kind"] = "write";
    }
    // A new change supersedes any damage a past power cut left on this path.
    undamage(l, at.rel);
    return files[at.rel];
}

void forget(Json& l, const std::string& dir, const std::string& rel) {
    Json& files = l["files"];
    if (!files.contains(rel)) return;
    // Once the entry is dropped, power_cut leaves the file as it stands.
    std::string was = files[rel].value("was", "");
    if (was.starts_with("copy:")) {
        std::error_code ec;
        fs::remove(copies_dir(dir) + "/" + was.substr(5), ec);
    }
    files.erase(rel);
}

// NTFS writes its log in order: a flush or a rename written through on a
// volume makes every earlier change of names there durable, never the bytes
// of other files. FAT has no log.
void commit_log(Json& l, const std::string& dir, const std::string& volume) {
    auto pc = load_pc(dir);
    if (!pc || fat_volume(*pc, volume)) return;
    std::vector<std::string> durable;
    for (auto it = l["files"].begin(); it != l["files"].end(); ++it) {
        if (volume_of(it.key()) != volume) continue;
        // Deletes on the volume become durable and are dropped. Files made since their last flush
        // keep their entry, but a cut now leaves them empty instead of removing them.
        if (it->value("kind", "") == "delete") durable.push_back(it.key());
        else if (it->value("was", "") == "absent") (*it)["was"] = "empty";  // made, its bytes still cached
    }
    // Forgotten after the loop, since erasing during it would break the iteration.
    for (const auto& rel : durable) forget(l, dir, rel);
}

std::string hive_of(std::string_view key) {
    auto parts = split(key, '\\');
    if (parts.empty()) return std::string(key);
    std::string root = to_lower_ascii(parts[0]);
    // HKCU is one hive. Elsewhere the root and first key name the hive, so "HKLM\\SOFTWARE\\X"
    // gives "hklm\\software" and a bare "HKLM" gives "hklm".
    if (root == "hkcu" || parts.size() < 2) return root;
    return root + "\\" + to_lower_ascii(parts[1]);
}

// The members of pc.json a hive holds: its registry keys, and for the
// person's hive the known folders' paths, for the boot store its entries.
Json hive_state(const Json& pc, const std::string& hive) {
    Json s = {{"registry", Json::object()}};
    if (pc.contains("registry") && pc["registry"].is_object())
        for (auto it = pc["registry"].begin(); it != pc["registry"].end(); ++it)
            if (hive_of(it.key()) == hive) s["registry"][it.key()] = it.value();
    // A member pc.json lacks is stored as null, so put_hive_back removes it again.
    auto member = [&](const char* name) { s[name] = pc.contains(name) ? pc[name] : Json(); };
    if (hive == "hkcu") {
        member("known_folders");
        member("known_folders_registered");
    }
    if (hive == kBootStore) member("bcd");
    return s;
}

void put_hive_back(Json& pc, const std::string& hive, const Json& state) {
    Json& reg = pc["registry"];
    std::vector<std::string> gone;
    // Every key of the hive now in pc.json is dropped first, so keys made after the snapshot
    // vanish.
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (hive_of(it.key()) == hive) gone.push_back(it.key());
    for (const auto& k : gone) reg.erase(k);
    for (auto it = state["registry"].begin(); it != state["registry"].end(); ++it) reg[it.key()] = it.value();
    for (auto it = state.begin(); it != state.end(); ++it) {
        if (it.key() == "registry") continue;
        if (it->is_null()) pc.erase(it.key());
        else pc[it.key()] = it.value();
    }
}

bool bcd_cached(const Json& pc) {
    // Boot store changes are tracked only while faults.bcd_cached is true.
    return pc.contains("faults") && pc["faults"].is_object() && pc["faults"].value("bcd_cached", false);
}

std::vector<std::string> hives_in(const Json& pc) {
    // hkcu and the boot store are always compared, since their snapshots hold pc.json members
    // besides registry keys.
    std::vector<std::string> out = {"hkcu"};
    if (pc.contains("registry") && pc["registry"].is_object())
        for (auto it = pc["registry"].begin(); it != pc["registry"].end(); ++it) {
            std::string h = hive_of(it.key());
            if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
        }
    if (std::find(out.begin(), out.end(), kBootStore) == out.end()) out.push_back(kBootStore);
    return out;
}

// splitmix64: the seed's choices, the same on every machine.
struct Dice {
    std::uint64_t state;
    // n must be nonzero; the same seed gives the same sequence of results.
    std::uint64_t roll(std::uint64_t n) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return (z ^ (z >> 31)) % n;
    }
};

}  // namespace

void cached_write(const std::string& host) {
    auto at = place_of(host);
    if (!at) return;
    // The comma makes the lambda return true, so the ledger is always saved.
    with_ledger(at->dir, [&](Json& l) { return remember(l, *at, "write"), true; });
}

void cached_delete(const std::string& host) {
    auto at = place_of(host);
    if (!at) return;
    with_ledger(at->dir, [&](Json& l) { return remember(l, *at, "delete"), true; });
}

void cached_move(const std::string& from, const std::string& to) {
    auto a = place_of(from), b = place_of(to);
    if (!a || !b) return;
    with_ledger(a->dir, [&](Json& l) {
        // Both ends share a group number, so power_cut keeps or loses the move as a whole.
        std::uint64_t group = next_number(l);
        remember(l, *a, "delete")["group"] = group;
        remember(l, *b, "write")["group"] = group;
        return true;
    });
}

void flushed(const std::string& host) {
    auto at = place_of(host);
    if (!at) return;
    with_ledger(at->dir, [&](Json& l) {
        // The file's bytes are durable, and the flush also commits its volume's log.
        forget(l, at->dir, at->rel);
        undamage(l, at->rel);
        commit_log(l, at->dir, volume_of(at->rel));
        return true;
    });
}

void renamed_through(const std::string& from, const std::string& to) {
    auto a = place_of(from), b = place_of(to);
    if (!a || !b) return;
    with_ledger(a->dir, [&](Json& l) {
        Json& files = l["files"];
        // A damaged mark follows the file to its new name.
        bool damaged_before = std::find(l["damaged"].begin(), l["damaged"].end(), a->rel) != l["damaged"].end();
        // Whatever the destination held is replaced durably, so its entry and mark go.
        forget(l, b->dir, b->rel);
        undamage(l, b->rel);
        undamage(l, a->rel);
        if (damaged_before) l["damaged"].push_back(b->rel);
        if (files.contains(a->rel)) {
            Json e = files[a->rel];
            files.erase(a->rel);
            // Under the new name the bytes are still only cached: what was
            // durable of them comes back, or nothing if they were never flushed.
            if (e.value("was", "") == "absent") e["was"] = "empty";
            // The renamed bytes never overwrote the destination's old ones, so a tear keeps no old
            // tail.
            e["in_place"] = false;
            files[b->rel] = e;
        }
        commit_log(l, a->dir, volume_of(b->rel));
        return true;
    });
}

void volume_flushed(const std::string& host) {
    // Any folder of the volume, its root included; a drive letter may be a link to it.
    std::string folder = canonical(host);
    // Appending "/." makes place_of resolve the folder itself as the parent. For "<pc>/drives/C"
    // the rel is "drives/C/.", whose volume is "drives/C".
    auto at = folder.empty() ? std::nullopt : place_of(folder + "/.");
    if (!at) return;
    std::string volume = volume_of(at->rel);
    with_ledger(at->dir, [&](Json& l) {
        std::vector<std::string> rels;
        for (auto it = l["files"].begin(); it != l["files"].end(); ++it)
            if (volume_of(it.key()) == volume) rels.push_back(it.key());
        // Every file entry on the volume is dropped; hive snapshots stay.
        for (const auto& r : rels) forget(l, at->dir, r);
        return true;
    });
}

void hive_flushed(std::string_view key) {
    auto dir = pc_dir();
    if (!dir) return;
    std::string hive = hive_of(key);
    // The ledger is rewritten only if the hive had a snapshot.
    with_ledger(*dir, [&](Json& l) { return l["hives"].erase(hive) > 0; });
}

void everything_flushed(std::string_view dir) {
    std::error_code ec;
    fs::remove_all(copies_dir(dir), ec);
    with_ledger(dir, [&](Json& l) {
        l["files"] = Json::object();
        l["hives"] = Json::object();
        return true;
    });
}

bool on_fat(const std::string& host) {
    auto at = place_of(host);
    if (!at) return false;
    auto pc = load_pc(at->dir);
    return pc && fat_volume(*pc, volume_of(at->rel));
}

void between_write_and_flush(const std::string& host) { write_point(host); }

void note_hives(std::string_view dir, const Json& before, const Json& after) {
    std::vector<std::string> hives = hives_in(before);
    for (const auto& h : hives_in(after))
        if (std::find(hives.begin(), hives.end(), h) == hives.end()) hives.push_back(h);
    std::vector<std::pair<std::string, Json>> changed;
    for (const auto& hive : hives) {
        if (hive == kBootStore && !bcd_cached(after)) continue;
        Json was = hive_state(before, hive);
        if (was != hive_state(after, hive)) changed.emplace_back(hive, std::move(was));
    }
    if (changed.empty()) return;
    // The caller holds the lock.
    Json l = read_ledger(dir);
    std::size_t kept = l["hives"].size();
    for (auto& [hive, was] : changed)
        if (!l["hives"].contains(hive)) l["hives"][hive] = std::move(was);
    if (l["hives"].size() != kept) write_ledger(dir, l);
}

std::vector<std::string> power_cut(std::string_view dir_view, std::optional<std::uint64_t> seed) {
    std::string dir(dir_view);
    std::vector<std::string> lines;
    std::string lock_path = dir + "/pc.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return {"the PC's lock can't be opened"};
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    Json l = read_ledger(dir);
    Dice dice{seed.value_or(0)};
    // Without a seed every choice is 0, so every cached change and hive snapshot is undone. With a
    // seed, the same seed and ledger give the same outcome, since the rolls come in a fixed order.
    auto choose = [&](std::uint64_t n) { return seed ? dice.roll(n) : 0; };  // 0: lost

    // Files, in the order they were first changed; a move's two ends as one.
    std::vector<std::pair<std::uint64_t, std::string>> order;
    for (auto it = l["files"].begin(); it != l["files"].end(); ++it)
        order.emplace_back(it->value("seq", std::uint64_t{0}), it.key());
    std::sort(order.begin(), order.end());
    std::map<std::uint64_t, std::uint64_t> group_choice;
    auto pc = load_pc(dir);
    for (const auto& [seq, rel] : order) {
        const Json& e = l["files"][rel];
        std::string host = dir + "/" + rel, was = e.value("was", "");
        std::error_code ec;
        // A volume removed since (a partition deleted) took its files along, for good.
        if (!fs::is_directory(dir + "/" + volume_of(rel), ec)) continue;
        std::uint64_t pick;
        if (e.contains("group")) {
            auto g = e["group"].get<std::uint64_t>();
            // Grouped entries choose only 0 or 1, so a move is lost or kept, never torn.
            if (!group_choice.count(g)) group_choice[g] = choose(2);
            pick = group_choice[g];
        } else {
            // 0 means lost, 1 means it reached the disk, 2 means partly written.
            pick = choose(3);
        }
        if (pick == 1) continue;  // it had reached the disk after all
        std::string old = was.starts_with("copy:") ? slurp(copies_dir(dir) + "/" + was.substr(5)) : std::string();
        bool now_there = fs::is_regular_file(host, ec);
        // A tear only applies to a write whose file still exists; otherwise a 2 falls through to a
        // full loss.
        if (pick == 2 && e.value("kind", "") == "write" && now_there) {
            // Some sectors reached the disk: a torn file, or on FAT a short one.
            std::string now = slurp(host);
            bool fat = pc && fat_volume(*pc, volume_of(rel));
            std::uint64_t sectors = (now.size() + kSector - 1) / kSector;
            // 1300 new bytes are 3 sectors, so keep is 0, 512 or 1024, never the whole file.
            std::uint64_t keep = sectors ? dice.roll(sectors) * kSector : 0;
            std::string result = now.substr(0, keep);
            // Off FAT, an overwrite in place keeps the old bytes past keep: 2000 old bytes with
            // keep 512 give 512 new bytes, then 1488 old ones. On FAT the file is cut at keep.
            if (!fat && was.starts_with("copy:") && e.value("in_place", false) && old.size() > keep)
                result += old.substr(keep);
            if (result == now) continue;  // every sector had reached the disk
            // A tear that equals the old bytes is reported below as a plain revert.
            if (result != old) {
                spill(host, result);
                l["damaged"].push_back(rel);
                lines.push_back(rel + " torn after " + std::to_string(keep) + " bytes");
                continue;
            }
        }
        if (was == "absent") {
            fs::remove(host, ec);
        } else {
            // A file that was made but never flushed comes back empty and is marked damaged.
            spill(host, was == "empty" ? std::string() : old);
            if (was == "empty") l["damaged"].push_back(rel);
        }
        lines.push_back(rel + " back to " + (was.starts_with("copy:") ? "its bytes before" : was));
    }
    std::vector<std::string> hives;
    for (auto it = l["hives"].begin(); it != l["hives"].end(); ++it)
        if (choose(2) == 0) hives.push_back(it.key());
    if (pc && !hives.empty()) {
        for (const auto& h : hives) {
            put_hive_back(*pc, h, l["hives"][h]);
            lines.push_back("hive " + h + " back to its last flush");
        }
        std::string file = pc_file(dir);
        // pc.json is rewritten whole through a side file and a rename.
        spill(file + ".tmp", pc->dump(2) + "\n");
        std::error_code ec;
        fs::rename(file + ".tmp", file, ec);
    }
    std::error_code ec;
    fs::remove_all(copies_dir(dir), ec);
    // The cache is empty after the cut; damaged marks and the counter remain.
    l["files"] = Json::object();
    l["hives"] = Json::object();
    write_ledger(dir, l);
    ::close(lock);
    return lines;
}

bool damaged(std::string_view dir, const std::string& host) {
    // Builds the relative path as place_of does, but under dir and without its drives/volumes
    // filter.
    std::string root = canonical(std::string(dir)), parent = canonical(fs::path(host).parent_path().string());
    if (root.empty() || parent.empty() || !parent.starts_with(root + "/")) return false;
    std::string rel = parent.substr(root.size() + 1) + "/" + fs::path(host).filename().string();
    // Read without taking pc.lock.
    Json l = read_ledger(dir);
    return std::find(l["damaged"].begin(), l["damaged"].end(), rel) != l["damaged"].end();
}

std::vector<std::string> cached(std::string_view dir) {
    Json l = read_ledger(dir);
    std::vector<std::string> out;
    for (auto it = l["files"].begin(); it != l["files"].end(); ++it)
        out.push_back(it.key() + " (" + it->value("kind", "") + ", was " + it->value("was", "") + ")");
    for (auto it = l["hives"].begin(); it != l["hives"].end(); ++it) out.push_back("hive " + it.key());
    return out;
}

}  // namespace uxa::sim
