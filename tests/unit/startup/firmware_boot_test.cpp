// The firmware's load options: hand-made bytes (as a firmware stores them)
// and the simulated PC's variables, and which loader a firmware puts first.
#include <gtest/gtest.h>

#include <random>

#include "startup/firmware_boot.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

// The partition GUID in lower case, as a parsed or read option is compared against. The simulated
// firmware below gives one option's partition in upper case and still must equal this.
constexpr const char* kEsp = "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01";

// Two bytes, low one first; only the low 16 bits of v fit. Example: le16(26) gives 0x1A then 0x00.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Widens each ASCII byte to one UTF-16LE unit and adds a zero unit unless nul is false, so "ab"
// becomes 6 bytes, or 4 without the NUL.
std::string utf16(std::string_view ascii, bool nul = true) {
    std::string out;
    for (char c : ascii) out += le16(static_cast<unsigned char>(c));
    return nul ? out + le16(0) : out;
}
// A device-path node is a type byte, a subtype byte, then a 16-bit length that counts the 4-byte
// header too. So node(0x7F, 0xFF, "") is 4 bytes long and its length field is 4.
std::string node(int type, int sub, const std::string& body) {
    return std::string{static_cast<char>(type), static_cast<char>(sub)} + le16(static_cast<unsigned>(body.size() + 4)) + body;
}
// A hard-drive node for partition 1 of a GPT disk; signature bytes in the firmware's mixed-endian order.
std::string hd_node() {
    // The 20 bytes ahead of the signature are all zero here.
    std::string body(20, '\0');
    body += std::string("\x57\x0a\x1e\x5b\x1f\x3c\x0c\x4f\x9d\x4e\x2f\x6f\x0d\x1a\x7e\x01", 16);
    // The last two bytes give the signature's kind. The MBR case below uses 01 01 with a zero
    // signature and expects no partition.
    return node(4, 1, body + "\x02\x02");
}
// The end node; the cases show the walk stops at it and ignores anything after it.
const std::string kEnd = node(0x7F, 0xFF, "");
// Four attribute bytes, the path list's byte length, the NUL-ended UTF-16 description, then the
// list. Example: "u" with a 30-byte list gives 4 + 2 + 4 + 30 = 40 bytes.
std::string option(const std::string& description, const std::string& list) {
    return std::string("\x01\0\0\0", 4) + le16(static_cast<unsigned>(list.size())) + utf16(description) + list;
}

// A header the parser can't use gives nullopt. A broken or cut path list still gives the
// description, with partition and path empty. Pieces of a path are joined with backslashes, and
// their forward slashes become backslashes.
TEST(LoadOption, Parsed) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<BootOption> want;
    };
    // A hard-drive node, a file-path node and the end node, as the Windows entry stores them.
    const std::string win = option("Windows Boot Manager", hd_node() + node(4, 4, utf16("\\EFI\\Microsoft\\Boot\\bootmgfw.efi")) + kEnd);
    const Case cases[] = {
        {"windows", win, BootOption{"Windows Boot Manager", kEsp, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}},
        {"path in pieces with slashes", option("u", node(4, 4, utf16("EFI")) + node(4, 4, utf16("uxa/shimx64.efi")) + kEnd),
         BootOption{"u", std::nullopt, "EFI\\uxa\\shimx64.efi"}},
        {"nothing after the end node counts", option("e", kEnd + node(4, 4, utf16("\\x.efi"))), BootOption{"e", {}, {}}},
        {"MBR signature gives no partition", option("m", node(4, 1, std::string(36, '\0') + "\x01\x01") + kEnd),
         BootOption{"m", {}, {}}},
        {"a node shorter than 4 ends the walk", option("s", std::string("\x04\x04\x02\x00", 4) + node(4, 4, utf16("\\a"))),
         BootOption{"s", {}, {}}},
        {"a node running past the list ends it", option("p", std::string("\x04\x04\x40\x00", 4) + utf16("\\a")),
         BootOption{"p", {}, {}}},
        {"too short", std::string("\x01\0\0\0\0", 5), std::nullopt},
        {"no NUL in the description", std::string("\x01\0\0\0\0\0", 6) + utf16("abc", false), std::nullopt},
        {"list longer than the variable", win.substr(0, win.size() - 1), std::nullopt},
    };
    // The case's name is printed with any failure so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(parse_load_option(c.bytes), c.want) << c.what;
}

// The short pass of the load-option fuzzer (tests/fuzz/build.sh SECONDS load_option runs the long one):
// mutated real options never break the parser's promises.
TEST(LoadOption, MutatedOptionsKeepTheirShape) {
    const std::string seed =
        option("Windows Boot Manager", hd_node() + node(4, 4, utf16("EFI")) + node(4, 4, utf16("uxa/shimx64.efi")) + kEnd);
    // A fixed seed makes all 20000 mutants the same on every run.
    std::mt19937 rng(7);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string b = seed;
        // n starts at 0 to 3 and counts down to 0 inclusive, so 1 to 4 random bytes are
        // overwritten, possibly at the same place.
        for (int n = rng() % 4; n >= 0; --n) b[rng() % b.size()] = static_cast<char>(rng());
        // About one in three is resized to 0 to size+7 bytes. Growing pads the end with zero
        // bytes.
        if (rng() % 3 == 0) b.resize(rng() % (b.size() + 8));
        auto o = parse_load_option(b);
        if (!o) continue;
        ++parsed;
        // Whatever survives must keep the parser's promises: a partition is 36 characters and a
        // path holds no forward slash.
        if (o->partition) EXPECT_EQ(o->partition->size(), 36u);
        if (o->path) EXPECT_EQ(o->path->find('/'), std::string::npos);
    }
    // Requires that enough mutants parse for the checks above to have run on real results.
    EXPECT_GT(parsed, 1000);
}

TEST(WindowsFirst, OnlyAnEfiFileOnThisEspBeforeWindowsWhenWindowsStarted) {
    const BootOption windows{"Windows Boot Manager", kEsp, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"};
    const BootOption vendor{"Vendor", kEsp, "\\EFI\\vendor\\start.efi"};
    struct Case {
        const char* what;
        FirmwareBoot boot;
        std::optional<std::string> loader;
    };
    // A FirmwareBoot is {current, order, options by number}. Here the firmware started entry 0
    // (Windows) while entry 3, on kEsp, is first in the order, so the vendor path is the only
    // non-empty answer.
    const Case cases[] = {
        {"prefers windows", {0, {3, 0}, {{0, windows}, {3, vendor}}}, "\\EFI\\vendor\\start.efi"},
        {"order starts with the current", {0, {0, 3}, {{0, windows}, {3, vendor}}}, std::nullopt},
        {"started something else", {3, {3, 0}, {{0, windows}, {3, vendor}}}, std::nullopt},
        {"first is on another partition",
         {0, {3}, {{0, windows}, {3, {"V", "11111111-2222-3333-4444-555555555555", "\\EFI\\v.efi"}}}}, std::nullopt},
        {"first is no .efi", {0, {3}, {{0, windows}, {3, {"V", kEsp, "\\EFI\\v.bin"}}}}, std::nullopt},
        {"first is windows' loader too", {0, {3}, {{0, windows}, {3, windows}}}, std::nullopt},
        {"first unreadable", {0, {3}, {{0, windows}}}, std::nullopt},
        {"empty order", {0, {}, {{0, windows}}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_first_loader(c.boot, kEsp), c.loader) << c.what;
}

TEST(ReadFirmwareBoot, FromTheSimulatedFirmware) {
    test::SimPc pc;
    // Options are keyed by their number in four hex digits.
    pc.edit([](Json& p) {
        p["firmware"]["boot"] = Json::parse(R"({"current": 1, "order": [2, 1],
            "options": {"0001": {"description": "Windows Boot Manager", "partition": "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01",
                                 "path": "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
                        "0002": {"description": "Vendor", "partition": "5B1E0A57-3C1F-4F0C-9D4E-2F6F0D1A7E01",
                                 "path": "\\EFI\\vendor\\start.efi"}}})");
        p["firmware"]["variables"]["Boot0003"] = "00";  // listed nowhere: never read
    });
    // Reads BootCurrent, BootOrder and each Boot#### that the order names.
    auto boot = read_firmware_boot();
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->current, 1);
    EXPECT_EQ(boot->order, (std::vector<std::uint16_t>{2, 1}));
    ASSERT_EQ(boot->options.size(), 2u);
    EXPECT_EQ(boot->options[2].partition, kEsp);
    // Current is 1 (Windows) and entry 2 is first and on kEsp, so the vendor loader is named.
    EXPECT_EQ(windows_first_loader(*boot, kEsp), "\\EFI\\vendor\\start.efi");

    pc.edit([](Json& p) { p["firmware"]["variables"]["Boot0002"] = "0100000004"; });  // damaged: left out
    // A damaged option drops only that entry; the read itself still succeeds.
    EXPECT_EQ(read_firmware_boot()->options.size(), 1u);
    // Lacking the privilege to read firmware variables fails the whole read.
    pc.edit([](Json& p) { p["faults"]["fail"]["firmware_privilege"] = "not held"; });
    EXPECT_FALSE(read_firmware_boot());
    pc.edit([](Json& p) {
        p["faults"]["fail"] = Json::object();
        p["firmware"]["variables"]["BootCurrent"] = "01";  // one byte
    });
    // BootCurrent needs two bytes, so one byte fails the whole read rather than only that field.
    EXPECT_FALSE(read_firmware_boot());
    // Four upper-case hex digits after "Boot".
    EXPECT_EQ(boot_name(0xA1), "Boot00A1");
}

}  // namespace
}  // namespace uxa
