// A few real files in each of the person's folders of a new simulated PC, so
// that a move or a copy has something to carry.
#include "folders_files.h"

#include <filesystem>
#include <fstream>

namespace uxa::sim {

void put_person_files(const std::string& profile) {
    struct File {
        const char* path;
        const char* text;
    };
    static const File files[] = {
        {"Documents/Letter to Rui.txt", "Dear Rui,\nthe garden is doing well.\nAna\n"},
        {"Documents/Budget 2026.csv", "month,rent,food\njanuary,650,310\n"},
        {"Documents/Recipes/Bacalhau.txt", "Soak the cod for two days.\n"},
        {"Desktop/Shopping list.txt", "bread\nolives\ncoffee\n"},
        {"Pictures/Holiday/beach.jpg", "not really a picture\n"},
        {"Pictures/cat.png", "not really a cat\n"},
        {"Music/Playlist.m3u", "#EXTM3U\nfado.mp3\n"},
        {"Videos/Birthday.txt", "the video is on the phone\n"},
        {"Downloads/manual.pdf", "%PDF-1.4 a small manual\n"},
    };
    for (const auto& f : files) {
        std::filesystem::path p = std::filesystem::path(profile) / f.path;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream(p) << f.text;
    }
}

}  // namespace uxa::sim
