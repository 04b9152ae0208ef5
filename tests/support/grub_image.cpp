/*
 * Builds in memory a minimal PE file whose single section holds a small header and four typed
 * objects: filler, a FAT memdisk with the script as grub.cfg, a config line that loads that file,
 * and the prefix with a trailing NUL. grub_efi caches each image per prefix-script pair under a
 * mutex, so the external tools run once per pair however many tests ask.
 */
#include "support/grub_image.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "startup/dispatcher.h"
#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa::test {

namespace {

void put_le(std::string& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Pads the body with zeros to a multiple of 8 and puts the type and total size in front; the
// 26-byte config line becomes 32 bytes of body and a size field of 40.
std::string object(std::uint32_t type, std::string body) {
    body.resize((body.size() + 7) / 8 * 8, '\0');
    std::string o(8, '\0');
    put_le(o, 0, type, 4);
    put_le(o, 4, body.size() + 8, 4);
    return o + body;
}

std::string memdisk(const std::string& script) {
    std::string dir = make_temp_dir();
    std::string fat = dir + "/memdisk", cfg = dir + "/grub.cfg";
    write_bytes(cfg, script);
    auto r = run_program({"-c", "mkfs.vfat -C " + fat + " 64 >/dev/null && mcopy -i " + fat + " " + cfg + " ::/grub.cfg"},
                         "sh");
    std::string bytes = read_bytes(fat);
    // The scratch folder is removed before the exit code is checked, so a failed run cleans up
    // too.
    remove_tree(dir);
    if (r.exit_code != 0) throw std::runtime_error("mkfs.vfat or mcopy failed: " + r.err);
    return bytes;
}

std::string make(const std::string& prefix, const std::string& script) {
    std::string mods = object(0, std::string(64, 'm')) + object(1, memdisk(script)) +
                       object(2, "normal (memdisk)/grub.cfg\n") + object(3, prefix + '\0');
    std::string header(24, '\0');
    put_le(header, 0, 0x676d696d, 4);
    put_le(header, 8, 24, 8);
    put_le(header, 16, 24 + mods.size(), 8);
    mods = header + mods;
    std::string pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    put_le(pe, 0x3c, 0x40, 4);
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    put_le(pe, 0x44, 0x8664, 2);
    put_le(pe, 0x46, 1, 2);  // one section, no optional header
    // With no optional header, the section table follows directly after the 4-byte signature and
    // the 20-byte file header.
    std::size_t s = 0x40 + 24;
    pe.replace(s, 4, "mods");
    put_le(pe, s + 8, mods.size(), 4);
    put_le(pe, s + 12, 0x1000, 4);
    put_le(pe, s + 16, mods.size(), 4);
    // Raw data starts at 0x200, the padded header's size, which is exactly where the block is
    // appended.
    put_le(pe, s + 20, 0x200, 4);
    return pe + mods;
}

}  // namespace

std::string grub_efi(const std::string& prefix) { return grub_efi(prefix, std::string(known_grub_script())); }

std::string grub_efi(const std::string& prefix, const std::string& script) {
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::string> made;
    std::lock_guard hold(lock);
    auto key = std::make_pair(prefix, script);
    auto it = made.find(key);
    // make runs before emplace, so if it throws nothing is cached and a later call tries again.
    if (it == made.end()) it = made.emplace(key, make(prefix, script)).first;
    return it->second;
}

}  // namespace uxa::test
