/*
 * Runs PowerShell scripts and System32 tools as hidden child processes and turns what they print
 * into Answer values; it also reads the registry and opens links. A script first goes through
 * encode_script, and start_powershell passes the result to powershell.exe as -EncodedCommand, with
 * an optional time limit. powershell_answer then maps the three outcomes (the process didn't
 * start, it exited nonzero, or it succeeded) to an error or trimmed standard output.
 * run_powershell_within checks for a timeout before that mapping. ps_quote builds single-quoted
 * literals so values can be put into scripts.
 */
#include "runner/runner.h"
#include "runner/limited.h"

#include "os/env.h"
#include "os/files.h"
#include "os/process.h"
#include "util/text.h"

namespace uxa {

std::string system32_path(std::string_view relative) {
    return os::join_path(os::join_path(os::windows_folder(), "System32"), relative);
}

std::size_t ps_quote_char_size(std::string_view text, std::size_t at) {
    // The ASCII ' is one byte. The three-byte check matches E2 80 followed by 98 to 9B; at + 2 <
    // size makes sure all three bytes exist. For example, in "it’s" the ’ is E2 80 99, so the
    // result is 3.
    if (at < text.size() && text[at] == '\'') return 1;
    // U+2018 to U+201B end a single-quoted string too.
    if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' && text[at + 2] >= '\x98' &&
        text[at + 2] <= '\x9B')
        return 3;
    return 0;
}

std::string ps_quote(std::string_view text) {
    std::string out = "'";
    // For example, it's becomes 'it''s'. A three-byte quote is copied twice as a whole sequence,
    // and any other byte, including parts of other multibyte characters, is copied once.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t quote = ps_quote_char_size(text, i);
        std::size_t n = quote ? quote : 1;
        out += text.substr(i, n);
        if (quote) out += text.substr(i, n);  // doubled: PowerShell reads the pair as one
        i += n;
    }
    return out + "'";
}

std::string encode_script(std::string_view script) {
    std::string full = std::string(kPowerShellPreamble) + "\n" + std::string(script);
    std::u16string wide = utf8_to_utf16(full);
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    // Each UTF-16 code unit is written low byte first, giving UTF-16LE: 'A' (0x0041) becomes 41
    // 00. That is the byte form -EncodedCommand decodes from Base64.
    for (char16_t u : wide) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return base64_encode(bytes);
}

std::string powershell_error(std::string_view err_bytes) {
    std::string err = repair_utf8(err_bytes);
    // Standard error may hold serialized records: each piece after this marker is cut at </S>, the
    // encoded CR LF pairs become spaces, and the pieces are joined in order.
    constexpr std::string_view marker = "<S S=\"Error\">";
    std::string joined;
    std::size_t pos = err.find(marker);
    while (pos != std::string::npos) {
        std::size_t start = pos + marker.size();
        std::size_t next = err.find(marker, start);
        std::string piece = err.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (auto end = piece.find("</S>"); end != std::string::npos) piece.resize(end);
        replace_all(piece, "_x000D__x000A_", " ");
        joined += piece;
        pos = next;
    }
    std::string text(trim(joined));
    if (!text.empty()) return text;
    // With no marked pieces, the first non-blank line of standard error is used, and a fixed
    // sentence when there is none.
    for (const auto& line : split(err, '\n'))
        if (auto t = trim(line); !t.empty()) return std::string(t);
    return "PowerShell failed";
}

namespace {

std::expected<os::ChildResult, std::string> start_powershell(std::string_view script,
                                                             std::optional<std::chrono::milliseconds> limit) {
    return os::run_hidden(system32_path("WindowsPowerShell\\v1.0\\powershell.exe"),
                          {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                           encode_script(script)},
                          limit);
}

Answer powershell_answer(const std::expected<os::ChildResult, std::string>& child) {
    // A child that didn't start, one that exited nonzero and one that succeeded each map to their
    // own outcome; only success gives the output, trimmed.
    if (!child) return std::unexpected("PowerShell did not start: " + child.error());
    if (child->exit_code != 0) return std::unexpected(powershell_error(child->err));
    return std::string(trim(repair_utf8(child->out)));
}

}  // namespace

// With no limit, the script may run for as long as it takes.
Answer run_powershell(std::string_view script) { return powershell_answer(start_powershell(script, std::nullopt)); }

std::string too_slow(std::chrono::seconds limit) {
    return "Windows didn't answer within " + std::to_string(limit.count()) +
           " seconds, so Setup stopped waiting. Its storage service may be busy: try again in a moment.";
}

Answer run_powershell_within(std::string_view script, std::chrono::seconds limit) {
    auto child = start_powershell(script, limit);
    // A timeout is checked before the exit code, so a script stopped at the limit reports
    // too_slow's sentence instead of an error read from its output.
    if (child && child->timed_out) return std::unexpected(too_slow(limit));
    return powershell_answer(child);
}

// Unlike run_powershell, success returns the output untrimmed. A failure prefers standard error
// and falls back to standard output when standard error is blank.
Answer run_tool(std::string_view name, const std::vector<std::string>& args) {
    auto child = os::run_hidden(system32_path(name), args);
    if (!child) return std::unexpected(std::string(name) + " did not start: " + child.error());
    if (child->exit_code == 0) return repair_utf8(child->out);
    std::string detail(trim(repair_utf8(child->err)));
    if (detail.empty()) detail = trim(repair_utf8(child->out));
    return std::unexpected(std::string(name) + ": " + detail);
}

std::string unexpected_answer(const std::string& reader_message, std::string_view answer) {
    return "Unexpected answer from Windows (" + reader_message + "): " + first_scalars(trim(answer), 200);
}

std::expected<Json, std::string> read_answer_json(std::string_view script) { return read_answer<Json>(script); }

// A missing value, a read error and a value of another kind all give nullopt.
std::optional<std::uint32_t> reg_dword(os::RegRoot root, std::string_view key, std::string_view name) {
    auto v = os::reg_read(root, key, name);
    if (!v || v->kind != os::RegValue::Kind::dword) return std::nullopt;
    return v->dword;
}

std::expected<std::string, std::string> reg_string(os::RegRoot root, std::string_view key, std::string_view name) {
    auto v = os::reg_read(root, key, name);
    if (!v) return std::unexpected(v.error());
    using Kind = os::RegValue::Kind;
    if (v->kind != Kind::string && v->kind != Kind::expand_string)
        return std::unexpected(std::string("The value is not a string."));
    // The text is cut at the first NUL so any terminators stored with the value are dropped; an
    // expand_string value then has its environment variables expanded.
    std::string text = v->text.substr(0, v->text.find('\0'));
    return v->kind == Kind::expand_string ? os::expand_environment(text) : text;
}

bool reg_key_exists(std::string_view key) { return os::reg_key_opens(os::RegRoot::local_machine, key); }

void reg_delete_user_value(std::string_view key, std::string_view name) {
    (void)os::reg_delete_value(os::RegRoot::current_user, key, name);
}

void open_link(std::string_view link) {
    bool web = link.size() >= 8 && link.starts_with("https://");
    bool settings = link.size() >= 12 && link.starts_with("ms-settings:");
    if (web || settings) os::shell_open(link);
}

}  // namespace uxa
