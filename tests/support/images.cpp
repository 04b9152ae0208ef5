/*
 * Produces test inputs on disk: an installer-like file map, raw byte reads and writes, and ISO
 * images. An image is built by writing a map into a scratch folder and running xorriso on it with
 * a fixed volume id and dates. installer_tree embeds the cached GRUB image from grub_efi.
 */
#include "support/images.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/grub_image.h"
#include "support/sim_pc.h"

namespace uxa::test {

namespace fs = std::filesystem;

Tree installer_tree(std::size_t big_bytes) {
    Tree t = {
        {"casper/vmlinuz", "kernel"},
        {"EFI/BOOT/BOOTX64.EFI", "shim"},
        {"EFI/BOOT/GRUBX64.EFI", grub_efi("/EFI/debian")},
        {"EFI/BOOT/MMX64.EFI", "mok manager"},
        {"boot/grub/grub.cfg",
         "if [ \"${uxa_installed}\" = 1 ]; then configfile /boot/grub/uxa-start.cfg; fi\n"
         "source /boot/grub/uxa-setup.cfg\nmenuentry 'Install Uxa' { linux /casper/vmlinuz }\n"},
    };
    if (big_bytes) {
        std::string big(big_bytes, '\0');
        // The fixed seed gives the same padding on every run; only whole 8-byte words are filled,
        // so with 20 bytes the last 4 stay zero.
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
            auto v = rng();
            std::memcpy(big.data() + i, &v, 8);
        }
        t["casper/filesystem.squashfs"] = big;
    }
    return t;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // Parent folders are created so nested tree paths such as casper/vmlinuz can be written
    // directly.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string make_iso(const std::string& dir, const std::string& name, const Tree& tree, const std::string& created) {
    std::string src = dir + "/tree-" + name;
    // Leftovers from an earlier call with the same name are removed first, so only this tree goes
    // into the image.
    fs::remove_all(src);
    fs::create_directories(src);
    for (const auto& [path, bytes] : tree) write_bytes(src + "/" + path, bytes);
    std::string out = dir + "/" + name;
    fs::remove(out);
    auto r = run_program({"-outdev", out, "-map", src, "/", "-rockridge", "on", "-joliet", "on", "-compliance",
                          "iso_9660_level=3", "-volid", "UXA_2_0", "-volume_date", "c",
                          created.empty() ? "2026042310154200" : created, "-volume_date", "m", "2026042310154200",
                          "-commit"},
                         "xorriso");
    // On failure the source folder stays in place; it is removed only after xorriso succeeds.
    if (r.exit_code != 0) throw std::runtime_error("xorriso failed: " + r.err);
    fs::remove_all(src);
    return out;
}

}  // namespace uxa::test
