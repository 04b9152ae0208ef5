// The stand-ins for Windows' PowerShell and console tools on a simulated PC.
// Each area of the program registers the scripts and tool uses it relies on,
// in a file of its own, through the registrars below.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace uxa::sim {

struct ToolResult {
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Success: the value as compressed JSON, as ConvertTo-Json -Compress prints it.
ToolResult ps_json(const Json& value);
ToolResult ps_text(std::string text);
// Failure as Windows PowerShell reports it with redirected output: exit 1 and
// the error in CLIXML on standard error.
ToolResult ps_fail(std::string_view message);

// Values captured from a script: {{q:name}} captures a single-quoted literal
// (unquoted), {{n:name}} a run of digits, {{w:name}} a word (letters, digits, -_{}:.).
using Captures = std::map<std::string, std::string>;
// The PC is loaded before and, if the handler changed it, saved after, under the PC's lock.
using ScriptHandler = std::function<ToolResult(Json& pc, const Captures&)>;
using ToolHandler = std::function<ToolResult(Json& pc, const std::vector<std::string>& args)>;

struct ScriptRegistrar {
    ScriptRegistrar(std::string name, std::string pattern, ScriptHandler handler);
};
struct ToolRegistrar {
    ToolRegistrar(std::string exe_name, ToolHandler handler);
};

// A registry key of pc.json, found whatever its case; made empty if missing.
Json& registry_key(Json& pc, const std::string& name);
void remove_registry_key(Json& pc, const std::string& name);

// Matching, for tests of the machinery itself.
bool match_template(std::string_view pattern, std::string_view script, Captures& out);

int run_powershell_standin(const std::vector<std::string>& args);
int run_tool_standin(const std::string& exe_name, const std::vector<std::string>& args);
std::vector<std::string> registered_tools();

}  // namespace uxa::sim
