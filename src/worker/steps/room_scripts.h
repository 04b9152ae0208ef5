// The PowerShell scripts of the room and restore steps. Each takes its values
// already formatted (numbers in decimal, texts through ps_quote), so the
// simulated PC builds its patterns from the very same texts.
#pragma once

#include <string>
#include <string_view>

namespace uxa::room_script {

// Windows' partition, its volume and the smallest size Windows supports for it
// now (a Measure); again=true rereads the disk first.
std::string measure(std::string_view quoted_letter, bool again);
// Resize-Partition, then the partition's record (PartInfo).
std::string shrink(std::string_view disk, std::string_view number, std::string_view size);
// The file Defrag named when it last refused to move one on the volume (a JSON string or null).
std::string blocking_file(std::string_view quoted_since, std::string_view quoted_volume);
std::string remove_item(std::string_view quoted_path);
std::string remove_restore_points(std::string_view quoted_letter);
// The PagingFiles value as a JSON array of texts.
std::string read_paging();
// Whether System Restore is on for Windows' drive (a JSON bool).
std::string restore_protection();
std::string enable_restore(std::string_view quoted_root);
// Makes a restore point with the creation frequency set to 0 meanwhile, and
// answers whether the count of restore points grew (a JSON bool).
std::string checkpoint();

}  // namespace uxa::room_script
