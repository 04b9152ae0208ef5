#include "browsers/snapshot.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "browsers/text_file.h"
#include "os/drives.h"
#include "os/files.h"
#include "os/input_file.h"
#include "os/temp.h"

namespace uxa {

namespace {

// Shared by every make call in the process; being atomic, concurrent calls still get distinct
// numbers.
std::atomic<unsigned> work_counter{0};

// Read with sharing (the browser keeps its files open), written in 8 KiB pieces.
std::expected<void, std::string> copy_shared(const std::string& from, const std::string& to) {
    auto in = os::InputFile::open(from);
    if (!in) return std::unexpected(in.error());
    if (auto made = os::create_empty(to); !made) return made;
    auto out = os::AppendFile::open(to);
    if (!out) return std::unexpected(out.error());
    char buf[8192];
    // Reads go by offset and stop at the first zero-length read; a short write ends the copy with
    // a message of its own.
    for (std::uint64_t at = 0;;) {
        auto n = in->read_at(at, buf, sizeof buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        if (!out->append(std::string_view(buf, *n))) return std::unexpected(std::string("the copy couldn't be written"));
        at += *n;
    }
}

}  // namespace

WorkFolder::~WorkFolder() {
    // A moved-from WorkFolder has an empty path, so only the current owner deletes; a failed
    // delete is ignored.
    if (!path_.empty()) (void)os::delete_tree(path_);
}

std::expected<WorkFolder, std::string> WorkFolder::make() {
    // E.g. process 4120 makes "uxa-setup-browser-4120-0", then "uxa-setup-browser-4120-1".
    std::string path = os::join_path(os::temp_folder(), "uxa-setup-browser-" + std::to_string(os::process_id()) + "-" +
                                                            std::to_string(work_counter++));
    // A folder left by an earlier process with the same id holds nothing of ours.
    if (os::directory_exists(path)) (void)os::delete_tree(path);
    if (auto made = os::create_directories(path); !made)
        return std::unexpected("Setup couldn't make a temporary folder (" + made.error() + ")");
    return WorkFolder(std::move(path));
}

namespace {

// One attempt: copies the database's files under prefix, then opens the copy
// once SQLite finds it consistent.
std::expected<Database, std::string> try_snapshot(const std::string& profile_dir, const std::string& file,
                                                  const std::string& work, const std::string& prefix) {
    // A companion file that doesn't exist is skipped; only the main file is required.
    for (const std::string& part : {file + "-wal", file + "-journal", file}) {
        std::string from = os::join_path(profile_dir, part);
        if (!os::file_exists(from)) continue;
        if (auto c = copy_shared(from, os::join_path(work, prefix + part)); !c) return std::unexpected(c.error());
    }
    // The copy, never the original, is opened read-write, so SQLite may bring the copied -wal or
    // -journal into it while opening.
    auto db = Database::open(os::join_path(work, prefix + file), kSqliteReadWrite);
    if (!db) return std::unexpected(db.error());
    std::string check;
    bool first = true;
    // quick_check's first row is "ok" for a sound file; otherwise only that first row is kept as
    // the reason.
    auto ran = db->run("PRAGMA quick_check", {}, [&](const Row& row) {
        if (first) check = row.text(0);
        first = false;
    });
    if (ran && check == "ok") return std::move(*db);
    // The error is the first line of the check, or the library's error when the check couldn't
    // run.
    return std::unexpected(ran ? check : ran.error());
}

}  // namespace

std::expected<Database, std::string> snapshot_database(const std::string& profile_dir, std::string_view name,
                                                       const std::string& work) {
    std::string file(name);
    // plain_file_in accepts only a non-directory, non-reparse-point entry of that name.
    if (!plain_file_in(profile_dir, file)) return std::unexpected("there's no " + file);
    std::string detail;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The 700 ms pause before the second and third tries gives at most 1.4 s of waiting in
        // all.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Each try writes its own files, e.g. "0-History", then "1-History".
        std::string prefix = std::to_string(attempt) + "-";
        auto db = try_snapshot(profile_dir, file, work, prefix);
        if (db) return db;
        detail = db.error();
        // A failed attempt's copies go at once: a large database is not kept three times over.
        for (const std::string& part : {file + "-wal", file + "-journal", file, file + "-shm"})
            (void)os::delete_file(os::join_path(work, prefix + part));
        // A missing SQLite library won't change between tries, so the loop stops at once.
        if (detail == kNoSqlite) return std::unexpected(detail);
    }
    return std::unexpected(file + " kept changing while Setup read it (" + detail + ")");
}

}  // namespace uxa
