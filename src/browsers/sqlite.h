// Reading SQLite databases through the system's library: open, run a
// statement with 64-bit integer parameters, read each row.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace uxa {

inline constexpr int kSqliteReadOnly = 0x01;
inline constexpr int kSqliteReadWrite = 0x02;
inline constexpr int kSqliteCreate = 0x04;
inline constexpr int kSqliteUri = 0x40;

inline constexpr int kSqliteInteger = 1;
inline constexpr int kSqliteNull = 5;

extern const char* const kNoSqlite;

// One row of a running statement; valid only inside the row callback.
class Row {
public:
    explicit Row(void* stmt) : stmt_(stmt) {}
    int type(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string_view blob(int column) const;

private:
    void* stmt_;
};

class Database {
public:
    Database() = default;
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // A Windows path, or with kSqliteUri a "file:" URI made by in_place_uri.
    static std::expected<Database, std::string> open(std::string_view path, int flags);
    // Binds ?1, ?2... and calls each for every row; any end but "done" is the library's error.
    std::expected<void, std::string> run(std::string_view sql, std::initializer_list<std::int64_t> params,
                                         const std::function<void(const Row&)>& each = {}) const;
    // The first column of the first row as a number (0 when there is no row).
    std::expected<std::int64_t, std::string> number(std::string_view sql,
                                                    std::initializer_list<std::int64_t> params = {}) const;

private:
    explicit Database(void* db) : db_(db) {}
    void* db_ = nullptr;
};

// "file:///C:/path/to/db?immutable=1": read in place, read-only, with no lock
// and no journal, so a running browser's files are never touched.
std::string in_place_uri(std::string_view path);

}  // namespace uxa
