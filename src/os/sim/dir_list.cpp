// Directory listings on the simulated PC. Host files give the attributes a
// Windows listing would: folders, plain files, and host symbolic links as
// reparse points (junctions when they point at a folder). pc.json can give
// any entry Windows' own attributes, such as a cloud-only file:
//   "file_attributes": {"C:\\Users\\Ana\\OneDrive\\big.mp4":
//                       {"attributes": 4195360, "reparse_tag": 2415919130, "size": 7340032}}
// An entry named there that has no host file is listed all the same.
#include "os/dir_list.h"
#include "os/sim/open_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os/sim/pc.h"
#include "util/text.h"

namespace uxa::os {

namespace {

constexpr std::uint32_t kAttrArchive = 0x20;

struct Override {
    std::string name;  // as written in pc.json
    std::optional<std::uint32_t> attributes, reparse_tag;
    std::optional<std::uint64_t> size;
};
// Lower-cased folder path -> lower-cased entry name -> override.
using OverrideIndex = std::unordered_map<std::string, std::map<std::string, Override>>;

std::string folder_key(std::string_view windows_path) {
    std::string p = to_lower_ascii(windows_path);
    replace_all(p, "/", "\\");
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
}

template <class T>
std::optional<T> number(const Json& o, const char* key) {
    if (!o.contains(key) || !o[key].is_number_unsigned()) return std::nullopt;
    return static_cast<T>(o[key].get<std::uint64_t>());
}

OverrideIndex build_index(const Json& pc) {
    OverrideIndex index;
    auto it = pc.find("file_attributes");
    if (it == pc.end() || !it->is_object()) return index;
    for (auto e = it->begin(); e != it->end(); ++e) {
        if (!e->is_object()) continue;
        std::string path = e.key();
        replace_all(path, "/", "\\");
        auto cut = path.find_last_of('\\');
        if (cut == std::string::npos || cut + 1 >= path.size()) continue;
        Override o{path.substr(cut + 1), number<std::uint32_t>(*e, "attributes"),
                   number<std::uint32_t>(*e, "reparse_tag"), number<std::uint64_t>(*e, "size")};
        index[folder_key(path.substr(0, cut == 2 ? 3 : cut))][to_lower_ascii(o.name)] = o;
    }
    return index;
}

// The index is rebuilt only when pc.json changes, so a walk pays one stat per folder for it.
std::shared_ptr<const OverrideIndex> overrides() {
    static std::mutex lock;
    static std::shared_ptr<const OverrideIndex> cached;
    static std::string cached_stamp;
    auto dir = sim::pc_dir();
    if (!dir) return std::make_shared<OverrideIndex>();
    struct stat st;
    std::string stamp;
    if (::stat(sim::pc_file(*dir).c_str(), &st) == 0)
        stamp = *dir + "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "|" +
                std::to_string(st.st_size) + "|" + std::to_string(st.st_ino);
    std::lock_guard guard(lock);
    if (!cached || stamp != cached_stamp) {
        auto pc = sim::load_pc(*dir);
        cached = std::make_shared<OverrideIndex>(pc ? build_index(*pc) : OverrideIndex());
        cached_stamp = stamp;
    }
    return cached;
}

DirEntry host_entry(int dir_fd, const char* name, unsigned char d_type) {
    DirEntry e;
    e.name = name;
    struct stat st;
    // Folders need no stat: their size is not counted and d_type tells what they are.
    if (d_type == DT_DIR) {
        e.attributes = kAttrDirectory;
        return e;
    }
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        e.attributes = kAttrInvalid;
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        e.attributes = kAttrDirectory;
    } else if (S_ISLNK(st.st_mode)) {
        struct stat target;
        bool to_dir = ::fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        e.attributes = kAttrReparsePoint | (to_dir ? kAttrDirectory : kAttrArchive);
        e.reparse_tag = to_dir ? kReparseMountPoint : kReparseSymlink;
    } else {
        e.attributes = kAttrArchive;
        e.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    return e;
}

void apply(DirEntry& e, const Override& o) {
    if (o.attributes) e.attributes = *o.attributes;
    if (o.reparse_tag) e.reparse_tag = *o.reparse_tag;
    if (o.size) e.size = *o.size;
}

}  // namespace

}  // namespace uxa::os

namespace uxa::sim {

bool list_directory_fd(int dir_fd, std::string_view path, const std::function<void(const os::DirEntry&)>& each) {
    using namespace os;
    int own = ::dup(dir_fd);
    DIR* d = own < 0 ? nullptr : ::fdopendir(own);
    if (!d) {
        if (own >= 0) ::close(own);
        return false;
    }
    ::rewinddir(d);
    auto index = overrides();
    const std::map<std::string, Override>* here = nullptr;
    if (!index->empty())
        if (auto it = index->find(folder_key(path)); it != index->end()) here = &it->second;
    std::map<std::string, bool> seen;  // overrides met on the host
    int fd = ::dirfd(d);
    while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        DirEntry e = host_entry(fd, ent->d_name, ent->d_type);
        if (here) {
            if (auto o = here->find(to_lower_ascii(name)); o != here->end()) {
                apply(e, o->second);
                seen[o->first] = true;
            }
        }
        each(e);
    }
    ::closedir(d);
    if (here)
        for (const auto& [key, o] : *here) {
            if (seen.count(key)) continue;
            DirEntry e;
            e.name = o.name;
            e.attributes = kAttrArchive;
            apply(e, o);
            each(e);
        }
    return true;
}

}  // namespace uxa::sim

namespace uxa::os {

bool list_directory(std::string_view path, const std::function<void(const DirEntry&)>& each) {
    int fd = ::open(sim::host_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = sim::list_directory_fd(fd, path, each);
    ::close(fd);
    return ok;
}

}  // namespace uxa::os
