// A file opened for reading at any offset, shared with other readers and
// writers (an image may be read while something else holds it open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace uxa::os {

class InputFile {
public:
    InputFile() = default;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The error is the system's text.
    static std::expected<InputFile, std::string> open(std::string_view path);
    std::expected<std::uint64_t, std::string> size() const;
    // Reads up to n bytes at offset; fewer only at the end of the file. Safe
    // to call from several threads at once.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, void* buffer, std::size_t n) const;
    // Asks the system to start reading [offset, offset + n) into its cache in
    // the background, so that a later read_at finds it there. Only a hint.
    void prefetch(std::uint64_t offset, std::uint64_t n) const;
    bool is_open() const { return handle_ != -1; }

private:
    explicit InputFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

}  // namespace uxa::os
