// A volume of the simulated PC: its raw bytes are raw/<guid>.img in the PC's
// folder, its length the partition's size in pc.json. Transfers bypass the
// host's cache where its file system allows, and unaligned ones are refused
// as Windows refuses them on a volume opened without buffering.
#include "os/volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "os/sim/pc.h"
#include "os/trace.h"
#include "util/text.h"

namespace uxa::os {

namespace {

constexpr int kCrashExitCode = 70;
const char* const kBadParameter = "The parameter is incorrect.";

// The GUID inside "\\?\Volume{guid}", lower case, without braces.
std::optional<std::string> volume_guid(std::string_view device) {
    auto at = device.find("Volume{");
    auto end = device.find('}', at == std::string_view::npos ? 0 : at);
    if (at == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
    return to_lower_ascii(device.substr(at + 7, end - at - 7));
}

std::optional<std::uint64_t> partition_size(const Json& pc, std::string_view guid) {
    if (!pc.contains("disks") || !pc["disks"].is_array()) return std::nullopt;
    for (const auto& d : pc["disks"]) {
        if (!d.is_object() || !d.contains("partitions") || !d["partitions"].is_array()) continue;
        for (const auto& p : d["partitions"])
            if (p.is_object() && p.contains("guid") && p["guid"].is_string() &&
                iequals_ascii(p["guid"].get<std::string>(), "{" + std::string(guid) + "}"))
                return p.value("size", std::uint64_t{0});
    }
    return std::nullopt;
}

bool aligned(std::uint64_t offset, const void* p, std::size_t n) {
    return offset % kVolumeAlign == 0 && n % kVolumeAlign == 0 &&
           reinterpret_cast<std::uintptr_t>(p) % kVolumeAlign == 0;
}

// What the PC's faults say of raw transfers, read once when a volume opens:
// transfers run on several threads, and pc.json is not read for each chunk.
struct TransferFaults {
    std::optional<std::string> write, read;
    bool read_short = false;                   // faults.fail.volume_read_short
    std::optional<std::uint64_t> crash_after;  // faults.image_crash_after
};
std::mutex g_faults_mutex;
std::map<int, TransferFaults> g_faults;  // by open descriptor

TransferFaults transfer_faults(int fd) {
    std::lock_guard lock(g_faults_mutex);
    auto it = g_faults.find(fd);
    return it == g_faults.end() ? TransferFaults{} : it->second;
}

// faults.image_crash_after: this process dies right after its n-th transfer
// to or from a raw volume (a chunk written, or read back).
void crash_point(const TransferFaults& faults) {
    static std::atomic<std::uint64_t> transfers{0};
    std::uint64_t n = ++transfers;
    if (faults.crash_after == n) ::_exit(kCrashExitCode);
}

}  // namespace

std::expected<Volume, VolumeFailure> Volume::open(std::string_view device, bool write) {
    using Stage = VolumeFailure::Stage;
    auto start = TraceTime::clock::now();
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(VolumeFailure{Stage::open, pc.error()});
    if (auto f = sim::fault(*pc, "volume_open")) return std::unexpected(VolumeFailure{Stage::open, *f});
    auto guid = volume_guid(device);
    auto size = guid ? partition_size(*pc, *guid) : std::nullopt;
    if (!size) return std::unexpected(VolumeFailure{Stage::open, "The system cannot find the file specified."});
    if (auto f = sim::fault(*pc, "FSCTL_LOCK_VOLUME")) return std::unexpected(VolumeFailure{Stage::lock, *f});

    std::string dir = *sim::pc_dir() + "/raw";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string file = dir + "/" + *guid + ".img";
    int flags = (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    int fd = ::open(file.c_str(), flags | O_DIRECT, 0644);
    if (fd < 0 && errno == EINVAL) fd = ::open(file.c_str(), flags, 0644);  // tmpfs and the like
    if (fd < 0 && errno == ENOENT && !write) fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);  // never written: zeros
    if (fd < 0) return std::unexpected(VolumeFailure{Stage::open, std::strerror(errno)});
    TransferFaults faults{sim::fault(*pc, "volume_write"), sim::fault(*pc, "volume_read"),
                          sim::fault(*pc, "volume_read_short").has_value(), std::nullopt};
    const Json& f = pc->contains("faults") ? (*pc)["faults"] : Json();
    if (f.is_object() && f.contains("image_crash_after") && f["image_crash_after"].is_number_unsigned())
        faults.crash_after = f["image_crash_after"].get<std::uint64_t>();
    {
        std::lock_guard lock(g_faults_mutex);
        g_faults[fd] = std::move(faults);
    }
    Volume v(fd);
    v.length_ = *size;
    v.write_ = write;
    trace("volume.open", write, start, TraceTime::clock::now());  // pc.json read and parsed once
    return v;
}

std::expected<std::uint64_t, std::string> Volume::length() const {
    if (auto f = sim::fault("IOCTL_DISK_GET_LENGTH_INFO")) return std::unexpected(*f);
    return length_;
}

std::expected<std::size_t, std::string> Volume::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    if (!write_) return std::unexpected(std::string("Access is denied."));
    if (!aligned(offset, data, n) || offset + n > length_) return std::unexpected(std::string(kBadParameter));
    auto faults = transfer_faults(static_cast<int>(handle_));
    if (faults.write) return std::unexpected(*faults.write);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(static_cast<int>(handle_), static_cast<const char*>(data) + done, n - done,
                             static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return std::unexpected(std::string(std::strerror(errno)));
        done += static_cast<std::size_t>(w);
    }
    crash_point(faults);
    return done;
}

std::expected<std::size_t, std::string> Volume::read_at(std::uint64_t offset, void* buffer, std::size_t n) {
    if (!aligned(offset, buffer, n)) return std::unexpected(std::string(kBadParameter));
    auto faults = transfer_faults(static_cast<int>(handle_));
    if (faults.read) return std::unexpected(*faults.read);
    if (offset >= length_) return std::size_t{0};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    // faults.fail.volume_read_short: the volume hands back one block less than asked.
    if (faults.read_short && n > kVolumeAlign) n -= kVolumeAlign;
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(static_cast<int>(handle_), static_cast<char*>(buffer) + done, n - done,
                            static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(std::string(std::strerror(errno)));
        if (r == 0) break;  // never written: reads as zeros, as a fresh partition would
        done += static_cast<std::size_t>(r);
    }
    std::memset(static_cast<char*>(buffer) + done, 0, n - done);
    crash_point(faults);
    return n;
}

void Volume::close() {
    if (handle_ == -1) return;
    {
        std::lock_guard lock(g_faults_mutex);
        g_faults.erase(static_cast<int>(handle_));
    }
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace uxa::os
