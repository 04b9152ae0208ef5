// The image search of a look again, on a simulated PC with real ISO images.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "os/known_folders.h"
#include "unit/window/backend_fixture.h"
#include "window/services.h"

namespace uxa::test {

namespace {

namespace fs = std::filesystem;

// An image that the installer check accepts (casper, the EFI loaders, a grub.cfg knowing the door).
std::string installer_image() {
    // A static lambda builds the ISO once per process and caches its bytes; every call returns the
    // same image.
    static std::string bytes = [] {
        std::string dir = make_temp_dir();
        std::map<std::string, std::string> tree = {
            {"casper/vmlinuz", "kernel"},
            {"EFI/BOOT/BOOTX64.EFI", "shim"},
            {"EFI/BOOT/GRUBX64.EFI", "grub"},
            {"EFI/BOOT/MMX64.EFI", "mok manager"},
            {"boot/grub/grub.cfg", "if [ \"${uxa_installed}\" = 1 ]; then configfile /boot/grub/uxa-start.cfg; fi\n"
                                   "source /boot/grub/uxa-setup.cfg\n"},
        };
        for (const auto& [path, content] : tree) {
            // The folders in each path are created first, so the file streams can open.
            fs::create_directories(fs::path(dir + "/tree/" + path).parent_path());
            std::ofstream(dir + "/tree/" + path) << content;
        }
        // xorriso in mkisofs mode with Rock Ridge (-r) and Joliet (-J) names and volume label
        // UXA_2_0; a non-zero exit throws with its error output.
        auto r = run_program({"-as", "mkisofs", "-quiet", "-r", "-J", "-V", "UXA_2_0", "-o", dir + "/uxa.iso", dir + "/tree"},
                             "xorriso");
        if (r.exit_code != 0) throw std::runtime_error("xorriso failed: " + r.err);
        std::ifstream f(dir + "/uxa.iso", std::ios::binary);
        // The whole ISO is read into memory before the temporary folder is removed.
        std::string out((std::istreambuf_iterator<char>(f)), {});
        remove_tree(dir);
        return out;
    }();
    return bytes;
}

// The program sits on the desktop, so images in that folder count as beside it; downloads is the
// known Downloads folder.
class ImageSearch : public BackendTest {
protected:
    void SetUp() override {
        executable = "C:\\Users\\Ana\\Desktop\\UxaSetup.exe";
        downloads = *os::known_folder_path(os::KnownFolder::downloads);
        rebuild();
    }
    // Sets both access and modification time to written, so each test decides which image is
    // newest.
    void put_image(const std::string& path, std::time_t written) {
        pc.put_file(path, installer_image());
        utimbuf times{written, written};
        ::utime(pc.host(path).c_str(), &times);
    }
    std::optional<Services::Found> search(const std::vector<std::string>& rejected = {}) {
        return find_image_on_pc(ctx, rejected);
    }
    std::string downloads;
};

}  // namespace

// The release size is one byte more than the image, so the image in Downloads is refused. The one
// beside the program is taken at any size and isn't wider. With a matching size and the desktop
// image rejected, the Downloads image is found and marked wider.
TEST_F(ImageSearch, WithADownloadAddressOnlyImagesOfTheReleasesSizeCountAwayFromTheProgram) {
    ctx.release.url = "https://example.org/uxa.iso";
    ctx.release.size = installer_image().size() + 1;
    put_image(downloads + "\\uxa.iso", 1000000);
    EXPECT_FALSE(search());

    put_image("C:\\Users\\Ana\\Desktop\\uxa.iso", 1000000);  // beside the program: any size
    auto beside = search();
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->path, "C:\\Users\\Ana\\Desktop\\uxa.iso");
    EXPECT_FALSE(beside->wider);

    ctx.release.size = installer_image().size();
    auto wider = search({"C:\\Users\\Ana\\Desktop\\uxa.iso"});
    ASSERT_TRUE(wider);
    EXPECT_EQ(wider->path, downloads + "\\uxa.iso");
    EXPECT_TRUE(wider->wider);
}

// a-new.iso (time 2000000) comes before b-old.iso (1000000). broken.iso fails the installer check
// and is never returned. Rejected paths are skipped, and with both rejected nothing is found.
TEST_F(ImageSearch, NewestImageFirstAndRejectedOnesNever) {
    put_image(downloads + "\\b-old.iso", 1000000);
    put_image("C:\\a-new.iso", 2000000);
    pc.put_file(downloads + "\\broken.iso", "not an image");
    EXPECT_EQ(search()->path, "C:\\a-new.iso");
    EXPECT_EQ(search({"C:\\a-new.iso"})->path, downloads + "\\b-old.iso");
    EXPECT_FALSE(search({"C:\\a-new.iso", downloads + "\\b-old.iso"}));
}

}  // namespace uxa::test
