/*
 * Converts the planned disk layout to and from JSON: Layout::read and Layout::write handle the
 * Windows partition number, its size before and after, and the uxa, setup and shared extents, each
 * nested as an object that Extent's own read and write handle with the same offset and size keys.
 */
#include "plan/plan.h"

namespace uxa {

Extent Extent::read(const Fields& f) { return {f.get<std::uint64_t>("offset"), f.get<std::uint64_t>("size")}; }

Json Extent::write() const { return {{"offset", offset}, {"size", size}}; }

Layout Layout::read(const Fields& f) {
    return {f.get<std::int32_t>("windows_partition"), f.get<std::uint64_t>("windows_size_before"),
            f.get<std::uint64_t>("windows_size_after"), f.get<Extent>("uxa"), f.get<Extent>("setup"),
            f.get<Extent>("shared")};
}

Json Layout::write() const {
    return {{"windows_partition", windows_partition},
            {"windows_size_before", windows_size_before},
            {"windows_size_after", windows_size_after},
            {"uxa", uxa.write()},
            {"setup", setup.write()},
            {"shared", shared.write()}};
}

}  // namespace uxa
