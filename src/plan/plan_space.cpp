// The page's `plan` request answered from the stored survey, folders and profiles.
#include <cmath>
#include <set>

#include "plan/plan.h"

namespace uxa {

namespace {

std::uint64_t up_mib(std::uint64_t v) { return v % kMiB ? (v > UINT64_MAX - kMiB ? UINT64_MAX : v / kMiB * kMiB + kMiB) : v; }
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; }
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A JSON number as a byte count: negatives are 0, fractions are cut, huge values saturate.
std::optional<std::uint64_t> size_value(const Json& request, const char* key) {
    if (!request.is_object()) return std::nullopt;
    auto it = request.find(key);
    if (it == request.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) return std::uint64_t{0};  // a negative integer
    double d = it->get<double>();
    if (!(d > 0)) return std::uint64_t{0};
    if (d >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(d);
}

const Json* list_value(const Json& request, const char* key) {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it != request.end() && it->is_array() ? &*it : nullptr;
}

struct Shared {
    std::uint64_t with_growth, base, grow, moving;
};

Shared shared_size(const std::vector<Folder>& folders, const std::vector<ProfileSize>& profiles, const Json& request) {
    // The page's choices: folder id -> mode; malformed entries are left out.
    std::vector<Choice> choices;
    if (const Json* list = list_value(request, "folders"))
        for (const auto& c : *list)
            if (auto choice = read_value<Choice>(c)) choices.push_back(*choice);
    std::set<std::string> browsers;
    if (const Json* list = list_value(request, "browsers"))
        for (const auto& b : *list)
            if (b.is_string()) browsers.insert(b.get<std::string>());

    std::uint64_t data = 64 * kMiB, entries = 0, moving = 0;
    for (const auto& f : folders) {
        const Choice* choice = nullptr;
        for (const auto& c : choices)
            if (c.id == f.id) choice = &c;
        if (!choice) continue;
        data = plus(data, f.occupied);
        entries = plus(entries, f.entries);
        if (f.shareable && choice->mode == "share") moving = plus(moving, f.bytes);
    }
    for (const auto& p : profiles) {
        if (!browsers.count(p.id)) continue;
        data = plus(data, std::max(p.estimate, kMiB));
        entries = plus(entries, 10000);
    }
    // Room for the file system's own records, per entry and in proportion.
    std::uint64_t b = plus(data, times(1024, entries));
    b = plus(plus(b, plus(b, 256 * kMiB) / 50), 256 * kMiB);
    b = up_mib(b);
    std::uint64_t grow = size_value(request, "shared_grow").value_or(32 * kGiB);
    return {std::max(plus(b, up_mib(grow)), kGiB), std::max(b, kGiB), grow, moving};
}

Json failure(std::string message) { return {{"type", "plan"}, {"ok", false}, {"message", std::move(message)}}; }

}  // namespace

Json plan_space(const std::optional<Survey>& survey, const std::vector<Folder>& folders,
                const std::vector<ProfileSize>& profiles, std::uint64_t image_size, const Json& request) {
    if (!survey) return failure("Still looking at this PC.");
    auto windows = find_windows_partition(survey->disk, survey->windows_letter);
    if (!windows) return failure("Setup couldn't read the disk.");
    const Disk& disk = *survey->disk;

    Shared shared = shared_size(folders, profiles, request);
    std::uint64_t shrink_limit = minus(survey->windows_free, 22 * kGiB);
    if (auto asked = size_value(request, "shrink_limit"); asked && *asked < shrink_limit) shrink_limit = *asked;

    std::uint64_t grow_max = 0;
    if (auto base = uxa_range(disk, windows->offset, windows->size, shrink_limit, shared.base, image_size))
        grow_max = minus(base->first, kUxaMin);
    auto range = uxa_range(disk, windows->offset, windows->size, shrink_limit, shared.with_growth, image_size);
    std::uint64_t uxa_size = size_value(request, "uxa_size").value_or(range ? range->second : 128 * kGiB);
    auto layout = lay_out(disk, *windows, shrink_limit, uxa_size, shared.with_growth, image_size);

    Json out = {{"type", "plan"}};
    if (range && layout) {
        out["ok"] = true;
        out["max"] = range->first;
        out["default"] = range->second;
        out["min"] = kUxaMin;
        out["layout"] = layout->write();
        std::uint64_t given_up = layout->windows_size_before - layout->windows_size_after;
        out["windows_free_after"] = plus(minus(survey->windows_free, given_up), shared.moving);
        out["windows_size_after"] = layout->windows_size_after;
    } else {
        out["ok"] = false;
        out["message"] = !layout ? room_error_text(layout.error())
                                 : "There isn't room for Uxa with these folders. Bring fewer, give Shared less room "
                                   "to grow, or free up space in Windows.";
    }
    out["shared"] = shared.with_growth;
    out["grow"] = shared.grow;
    out["grow_max"] = grow_max;
    out["moving"] = shared.moving;
    out["image"] = image_size;
    return out;
}

}  // namespace uxa
