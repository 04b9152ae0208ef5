/*
 * Answers the program's PowerShell and tool calls against the simulated PC kept in a folder on
 * disk. PowerShell calls are decoded from Base64 UTF-16, stripped of the program's preamble and
 * matched against registered script templates in registration order; tools are looked up by
 * lower-cased executable name. Both paths record what was sent in pc.sent.jsonl and check the PC's
 * faults before a handler runs. Handlers run inside with_pc, so the PC is written back only when
 * it changed. finish then writes stdout and stderr and returns the exit code.
 */
#include "standin.h"

#include <unistd.h>

#include <cstdio>

#include "os/sim/pc.h"
#include "runner/runner.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

// name is what record_sent and the ps: fault keys use; pattern is literal script text with
// {{kind:name}} holes.
struct Script {
    std::string name, pattern;
    ScriptHandler handler;
};

std::vector<Script>& scripts() {
    static std::vector<Script> s;
    return s;
}

// ToolRegistrar lower-cases keys and lookups lower-case too, so executable names match whatever
// their case.
std::map<std::string, ToolHandler>& tools() {
    static std::map<std::string, ToolHandler> t;
    return t;
}

// Escapes text for the CLIXML error stream: LF becomes PowerShell's encoded CR LF and a bare CR is
// dropped, so "a\r\nb" and "a\nb" both become "a_x000D__x000A_b".
std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '\n': out += "_x000D__x000A_"; break;
            case '\r': break;
            default: out += c;
        }
    }
    return out;
}

// Loops because write may write fewer bytes than asked; an error or a zero return stops it,
// leaving the rest unwritten.
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Writes stdout before stderr.
int finish(const ToolResult& r) {
    write_all(1, r.out);
    write_all(2, r.err);
    return r.exit_code;
}

// Runs a handler against the PC; saves the PC only when the handler changed it.
ToolResult with_pc(const std::function<ToolResult(Json&)>& handler) {
    auto dir = pc_dir();
    if (!dir) return ps_fail("No simulated PC: UXA_SIM is not set.");
    ToolResult result;
    bool changed = false;
    auto saved = update_pc(*dir, [&](Json& pc) -> std::expected<void, std::string> {
        // A copy taken before the handler runs, so any change anywhere in the PC is detected by
        // comparing against it.
        Json before = pc;
        result = handler(pc);
        changed = pc != before;
        // An error result tells update_pc not to write; the empty message marks it as the
        // no-change case rather than a real failure.
        if (!changed) return std::unexpected(std::string());  // nothing to write
        return {};
    });
    // An update_pc error is reported only when there was something to save; otherwise it is the
    // no-change signal from above and the handler's result stands.
    if (!saved && changed) return ps_fail(saved.error());
    return result;
}

// What the program sent, one JSON line each in pc.sent.jsonl, so tests check
// the program's own words rather than what the stand-in made of them.
void record_sent(const Json& line) {
    auto dir = pc_dir();
    if (!dir) return;
    std::string text = dump_compact(line) + "\n";
    // Append mode with glibc's 'e' flag (close-on-exec), one compact JSON line per call. A missing
    // PC folder or a failed open drops the record without an error.
    if (FILE* f = std::fopen((*dir + "/pc.sent.jsonl").c_str(), "ae")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Characters a w: hole accepts: letters, digits and - _ { } : ., enough for braced GUIDs and roots
// like C:.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '{' || c == '}' ||
           c == ':' || c == '.';
}

}  // namespace

// Success output ends in CR LF like a PowerShell output line.
ToolResult ps_json(const Json& value) { return {0, dump_compact(value) + "\r\n", ""}; }

ToolResult ps_text(std::string text) { return {0, std::move(text), ""}; }

// Failure puts an error record in CLIXML form on stderr with exit code 1 and empty stdout.
ToolResult ps_fail(std::string_view message) {
    std::string err = "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
                      "<S S=\"Error\">" +
                      xml_escape(message) + "_x000D__x000A_</S></Objs>";
    return {1, "", err};
}

ScriptRegistrar::ScriptRegistrar(std::string name, std::string pattern, ScriptHandler handler) {
    scripts().push_back({std::move(name), std::move(pattern), std::move(handler)});
}

ToolRegistrar::ToolRegistrar(std::string exe_name, ToolHandler handler) {
    tools()[to_lower_ascii(exe_name)] = std::move(handler);
}

// Names compare ignoring ASCII case. With no match the key is created empty under the given
// spelling, so callers always get a writable object.
Json& registry_key(Json& pc, const std::string& name) {
    Json& reg = pc["registry"];
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (iequals_ascii(it.key(), name)) return *it;
    return reg[name] = Json::object();
}

// Removes only the first case-insensitive match; nothing happens when there is none.
void remove_registry_key(Json& pc, const std::string& name) {
    Json& reg = pc["registry"];
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (iequals_ascii(it.key(), name)) {
            reg.erase(it);
            return;
        }
}

bool match_template(std::string_view pattern, std::string_view script, Captures& out) {
    std::size_t p = 0, s = 0;
    while (p < pattern.size()) {
        if (pattern.substr(p, 2) == "{{") {
            auto close = pattern.find("}}", p);
            if (close == std::string_view::npos) return false;
            std::string kind_name(pattern.substr(p + 2, close - p - 2));
            p = close + 2;
            // A hole must read kind, colon, then a non-empty name, e.g. q:letter; anything else
            // fails the whole match.
            if (kind_name.size() < 3 || kind_name[1] != ':') return false;
            std::string name = kind_name.substr(2), value;
            if (kind_name[0] == 'q') {
                // A q: hole needs an opening quote at this point in the script.
                if (s >= script.size() || script[s] != '\'') return false;
                ++s;
                // As PowerShell reads it: any single-quote character ends the
                // string, unless another follows, which stands for itself.
                for (;;) {
                    if (s >= script.size()) return false;
                    // Nonzero when a quote character starts here, giving its byte length. Traced
                    // on 'it''s': i and t are copied, the doubled quote adds one quote character,
                    // s is copied, and the lone closing quote ends the value as it's.
                    std::size_t q = ps_quote_char_size(script, s);
                    if (!q) {
                        value += script[s++];
                        continue;
                    }
                    std::size_t next = ps_quote_char_size(script, s + q);
                    if (!next) {
                        s += q;
                        break;
                    }
                    value += script.substr(s + q, next);
                    s += q + next;
                }
            } else if (kind_name[0] == 'n' || kind_name[0] == 'w') {
                // n: and w: holes are greedy and need at least one character, so {{n:disk}}
                // against "12 " captures 12 and leaves the space for the literal text after it.
                while (s < script.size() &&
                       (kind_name[0] == 'n' ? std::isdigit(static_cast<unsigned char>(script[s])) != 0 : word_char(script[s])))
                    value += script[s++];
                if (value.empty()) return false;
            } else {
                return false;
            }
            // A name used twice keeps only the later capture.
            out[name] = value;
        } else {
            // Outside holes, each byte of the pattern must equal the script's byte at that point.
            if (s >= script.size() || script[s] != pattern[p]) return false;
            ++p, ++s;
        }
    }
    // The whole script must be consumed; extra trailing text fails the match.
    return s == script.size();
}

int run_powershell_standin(const std::vector<std::string>& args) {
    const std::vector<std::string> expected = {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                               "Bypass", "-EncodedCommand"};
    // Exactly these six arguments in this order, then the encoded command as the seventh.
    if (args.size() != expected.size() + 1 || !std::equal(expected.begin(), expected.end(), args.begin()))
        return finish(ps_fail("The simulated PowerShell takes only the program's own arguments."));
    auto bytes = base64_decode(args.back());
    // An odd byte count cannot be UTF-16 text.
    if (!bytes || bytes->size() % 2 != 0)
        return finish(ps_fail("Cannot process the command because the value of -EncodedCommand is not valid Base64."));
    std::u16string wide;
    // Bytes pair up little-endian into UTF-16 code units, as -EncodedCommand carries them.
    for (std::size_t i = 0; i < bytes->size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                      (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
    std::string full = utf16_to_utf8(wide);
    std::string preamble = std::string(kPowerShellPreamble) + "\n";
    // A script lacking the program's preamble is refused before any template is tried.
    if (!full.starts_with(preamble)) return finish(ps_fail("The script does not begin with the program's preamble."));
    std::string script = full.substr(preamble.size());

    for (const auto& t : scripts()) {
        Captures captures;
        if (!match_template(t.pattern, script, captures)) continue;
        // Recorded before the handler runs, so a faulted call is logged as well.
        record_sent(Json{{"script", t.name}, {"text", script}, {"values", captures}});
        return finish(with_pc([&](Json& pc) {
            // A fault set for ps:NAME fails the call before the handler runs, leaving the PC
            // unchanged.
            if (auto f = fault(pc, "ps:" + t.name)) return ps_fail(*f);
            ToolResult r = t.handler(pc, captures);
            // faults.answer["ps:NAME"]: Windows did the work but answered this text.
            const Json* answers = pc.contains("faults") && pc["faults"].is_object() && pc["faults"].contains("answer")
                                      ? &pc["faults"]["answer"]
                                      : nullptr;
            // Only a successful answer is replaced, and whatever the handler changed in the PC is
            // still saved.
            if (r.exit_code == 0 && answers && answers->is_object() && answers->contains("ps:" + t.name) &&
                (*answers)["ps:" + t.name].is_string())
                r.out = (*answers)["ps:" + t.name].get<std::string>() + "\r\n";
            return r;
        }));
    }
    // A script no template matches is still recorded, with a null name.
    record_sent(Json{{"script", nullptr}, {"text", script}});
    return finish(ps_fail("The simulated PC does not know this script: " + script));
}

int run_tool_standin(const std::string& exe_name, const std::vector<std::string>& args) {
    // Every call is recorded, whether the tool is simulated or not.
    record_sent(Json{{"tool", to_lower_ascii(exe_name)}, {"args", args}});
    auto it = tools().find(to_lower_ascii(exe_name));
    if (it == tools().end()) return finish({1, "", exe_name + " is not simulated.\n"});
    return finish(with_pc([&](Json& pc) -> ToolResult {
        std::string key = to_lower_ascii(exe_name);
        // A fault keyed by tool and first argument wins over one keyed by the tool alone; for
        // example, tool "bcdedit.exe" with args ["/set"] checks "bcdedit.exe /set" first, then
        // "bcdedit.exe".
        auto f = args.empty() ? fault(pc, key) : fault(pc, key + " " + args[0]);
        if (!f) f = fault(pc, key);
        if (f) return {1, "", *f + "\n"};
        return it->second(pc, args);
    }));
}

// Names come out lower-cased and in the map's sorted order.
std::vector<std::string> registered_tools() {
    std::vector<std::string> names;
    for (const auto& [name, handler] : tools()) names.push_back(name);
    return names;
}

}  // namespace uxa::sim
