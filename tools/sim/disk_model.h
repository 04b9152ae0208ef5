// The disks of pc.json as the disk stand-ins change them: lookups by disk
// number, partition number and GUID, and where a partition's files and raw
// bytes live in the PC's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace uxa::sim::disk_model {

std::string text_of(const Json& o, const char* key);
std::uint64_t number_of(const Json& o, const char* key);

Json* disk_by_number(Json& pc, std::string_view number);
// Windows numbers partitions for good: every partition gets its number before the list changes.
void freeze_numbers(Json& disk);
std::uint64_t partition_number(const Json& disk, std::size_t position);
std::optional<std::size_t> find_by_guid(const Json& disk, std::string_view guid);
std::optional<std::size_t> find_by_number(const Json& disk, std::string_view number);
// The lettered partition, on any disk.
Json* partition_by_letter(Json& pc, char letter);

// "{...}" -> "..." in lower case, as the folders under volumes/ and raw/ are named.
std::string bare_guid(std::string_view guid);
std::string volume_files(std::string_view guid);  // <pc>/volumes/<guid>
std::string raw_file(std::string_view guid);      // <pc>/raw/<guid>.img
// A new partition GUID, "{xxxxxxxx-...}" in lower case.
std::string new_guid();
// Windows' volume path of a partition that holds a volume.
std::string volume_path(std::string_view guid);

// Gives the partition the letter: drives/<L> leads to its files.
void add_letter(Json& part, char letter);

}  // namespace uxa::sim::disk_model
