// SQLite's C interface, taken from the system's own library at first use:
// winsqlite3.dll from System32 on Windows, libsqlite3 on the simulated PC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace uxa::os {

struct SqliteApi {
    int (*open_v2)(const char* name, void** db, int flags, const char* vfs);
    int (*close_v2)(void* db);
    int (*prepare_v2)(void* db, const char* sql, int bytes, void** stmt, const char** tail);
    int (*step)(void* stmt);
    int (*finalize)(void* stmt);
    int (*bind_int64)(void* stmt, int index, std::int64_t value);
    int (*column_type)(void* stmt, int column);
    std::int64_t (*column_int64)(void* stmt, int column);
    const unsigned char* (*column_text)(void* stmt, int column);
    const void* (*column_blob)(void* stmt, int column);
    int (*column_bytes)(void* stmt, int column);
    const char* (*errmsg)(void* db);
};

// Nothing when the library or any of these functions is missing. Loaded once
// (safe from several threads) and kept for the life of the process.
const SqliteApi* sqlite_api();

// Fills api with the functions find names in the loaded library; false when one is missing.
bool fill_sqlite_api(SqliteApi& api, const std::function<void*(const char*)>& find);

// The file name SQLite is given for a Windows path, with "/" separators.
std::string sqlite_file_name(std::string_view path);

}  // namespace uxa::os
