// The one place where child processes are started and Windows' answers read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry.h"
#include "util/json.h"

namespace uxa {

using Answer = std::expected<std::string, std::string>;

inline constexpr std::string_view kPowerShellPreamble =
    "$ErrorActionPreference='Stop';$ProgressPreference='SilentlyContinue';"
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8";

// Standard output trimmed, or the error text taken from standard error.
Answer run_powershell(std::string_view script);
// Standard output untrimmed, or "{name}: {detail}".
Answer run_tool(std::string_view name, const std::vector<std::string>& args);

std::string system32_path(std::string_view relative);
// A PowerShell single-quoted string: every character that ends one (' and
// U+2018 to U+201B) is doubled, which PowerShell reads as that character.
std::string ps_quote(std::string_view text);
// The length in bytes of a single-quote character at `at` (0 when there is none).
std::size_t ps_quote_char_size(std::string_view text, std::size_t at);
// The -EncodedCommand text for a script: preamble, LF, script; UTF-16LE; Base64.
std::string encode_script(std::string_view script);
// The error text of a failed PowerShell run, from its standard error.
std::string powershell_error(std::string_view err);

// Runs the script and reads its answer as one value of type T.
std::expected<Json, std::string> read_answer_json(std::string_view script);
std::string unexpected_answer(const std::string& reader_message, std::string_view answer);

template <class T>
std::expected<T, std::string> read_answer(std::string_view script) {
    auto answer = run_powershell(script);
    if (!answer) return std::unexpected(answer.error());
    auto value = read_record<T>(*answer);
    if (!value) return std::unexpected(unexpected_answer(value.error(), *answer));
    return value;
}

std::optional<std::uint32_t> reg_dword(os::RegRoot root, std::string_view key, std::string_view name);
std::expected<std::string, std::string> reg_string(os::RegRoot root, std::string_view key, std::string_view name);
bool reg_key_exists(std::string_view key);
void reg_delete_user_value(std::string_view key, std::string_view name);

// Opens https:// links and ms-settings: pages; ignores anything else.
void open_link(std::string_view link);

}  // namespace uxa
