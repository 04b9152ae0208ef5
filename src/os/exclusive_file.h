// A file read by the worker alone: while it is open nobody can write, rename
// or delete it (others may still read it), and reads bypass the system's
// cache, so they take whole aligned blocks as a volume does. The window's
// checks read through InputFile instead, which shares the file with writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace uxa::os {

struct ExclusiveFailure {
    bool in_use = false;  // another program holds the file in a way that forbids this open
    std::string detail;   // the system's text
};

class ExclusiveFile {
public:
    ExclusiveFile() = default;
    ExclusiveFile(ExclusiveFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile() { close(); }

    static std::expected<ExclusiveFile, ExclusiveFailure> open(std::string_view path);
    std::expected<std::uint64_t, std::string> size() const;
    // Offset, size and buffer address must be multiples of kVolumeAlign; fewer
    // bytes come back only at the end of the file.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, void* buffer, std::size_t n) const;
    void close();

private:
    explicit ExclusiveFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

inline ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

}  // namespace uxa::os
