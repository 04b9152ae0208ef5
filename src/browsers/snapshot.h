// Private copies of a browser's databases, so that nothing of the browser's
// own is ever written, and a running browser's newest pages come along.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "browsers/sqlite.h"

namespace uxa {

// A fresh folder under the system's temporary folder, removed with everything
// in it when this goes.
class WorkFolder {
public:
    WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder();
    static std::expected<WorkFolder, std::string> make();
    const std::string& path() const { return path_; }

private:
    explicit WorkFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// A copy of the database with its -wal and -journal, opened once SQLite finds
// it consistent; three tries while the browser keeps writing.
std::expected<Database, std::string> snapshot_database(const std::string& profile_dir, std::string_view name,
                                                       const std::string& work);

}  // namespace uxa
