// The stand-in for whoami.exe, as the account picture search runs it:
// "whoami /user /fo csv /nh" prints the account and its SID (user.sid in pc.json).
#include "os/sim/pc.h"
#include "standin.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

ToolResult whoami(Json& pc, const std::vector<std::string>& args) {
    if (args != std::vector<std::string>{"/user", "/fo", "csv", "/nh"})
        return {1, "", "whoami: this use is not simulated.\r\n"};
    const Json& user = pc["user"];
    if (!user.is_object() || !user.contains("sid") || !user["sid"].is_string())
        return {1, "", "ERROR: Unable to get user SID.\r\n"};
    const Json& env = pc["environment"];
    std::string account = to_lower_ascii(env.value("COMPUTERNAME", "pc") + "\\" + env.value("USERNAME", "user"));
    return {0, "\"" + account + "\",\"" + user["sid"].get<std::string>() + "\"\r\n", ""};
}

ToolRegistrar tool("whoami.exe", whoami);

}  // namespace

}  // namespace uxa::sim
