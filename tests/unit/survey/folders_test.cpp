// Listing and measuring known folders on real trees of a simulated PC.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/sim_pc.h"
#include "survey/folders.h"

namespace uxa {
namespace {

// Each test sets up a SimPc whose host directory tree stands for the Windows drives; pc.host maps
// a Windows path to its host path, and put_file and empty_folder write into that tree.
// list_folders resolves the known folders into Folder records with zero counts. measure_folder
// walks one folder and fills its counts and done flag, while measure_folders walks a list and
// reports through FolderHooks. Both walks honour the stop flag, and the file_attributes section
// gives entries Windows attributes that the tree itself cannot hold.
const std::string kDocs = "C:\\Users\\Ana\\Documents";

// Ids in list order, so one comparison checks both membership and table order.
std::vector<std::string> ids(const std::vector<Folder>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.id);
    return out;
}

// A bare Folder with only an id and a path, for measuring trees directly without going through
// list_folders.
Folder folder(std::string id, std::string path) {
    Folder f;
    f.id = std::move(id);
    f.path = std::move(path);
    return f;
}

TEST(ListFolders, KnownFoldersInTableOrder) {
    test::SimPc pc;
    // A null known-folder entry and a missing directory both drop the folder, so Music and Videos
    // vanish while the rest keep table order.
    pc.edit([](Json& j) { j["known_folders"]["Videos"] = nullptr; });  // Windows can't place it
    std::filesystem::remove_all(pc.host("C:\\Users\\Ana\\Music"));    // not a folder any more
    auto folders = list_folders(false);
    EXPECT_EQ(ids(folders), (std::vector<std::string>{"documents", "desktop", "pictures", "downloads"}));
    EXPECT_EQ(folders[0].name, "Documents");
    EXPECT_EQ(folders[0].path, kDocs);
    for (const auto& f : folders) {
        // Listed folders start shareable, default and unmeasured; the sum checks that all three
        // counts are zero.
        EXPECT_TRUE(f.shareable && f.default_ && !f.in_onedrive && !f.done) << f.id;
        EXPECT_EQ(f.files + f.bytes + f.entries, 0u);
    }
}

TEST(ListFolders, OneDriveAndNetworkFoldersAreNotShareable) {
    {
        test::SimPc pc("onedrive-documents");
        auto folders = list_folders(false);
        ASSERT_EQ(folders[0].id, "documents");
        EXPECT_EQ(folders[0].path, "C:\\Users\\Ana\\OneDrive\\Documents");
        EXPECT_TRUE(folders[0].in_onedrive);
        EXPECT_FALSE(folders[0].shareable);
        EXPECT_TRUE(folders[1].shareable);  // Desktop stayed
        // Compared component by component: OneDriveX is not inside OneDrive.
        ::setenv("OneDrive", "C:\\Users\\Ana\\OneDrive\\Doc", 1);
        EXPECT_FALSE(list_folders(false)[0].in_onedrive);
        ::setenv("OneDrive", "c:\\users\\ana\\onedrive\\", 1);
        EXPECT_TRUE(list_folders(false)[0].in_onedrive);
        ::unsetenv("OneDrive");
    }
    test::SimPc pc("network-documents");
    auto folders = list_folders(false);
    ASSERT_EQ(folders[0].id, "documents");
    EXPECT_EQ(folders[0].path, "\\\\fileserver\\home\\Ana\\Documents");
    EXPECT_FALSE(folders[0].in_onedrive);
    // A UNC path is neither in OneDrive nor shareable.
    EXPECT_FALSE(folders[0].shareable);
}

TEST(ListFolders, TestModeMakesItsOwnFolder) {
    test::SimPc pc;
    // Test mode lists only its own Music folder under the user's local app data, holding two
    // sample files.
    auto folders = list_folders(true);
    ASSERT_EQ(folders.size(), 1u);
    const Folder& f = folders[0];
    EXPECT_EQ(f.id, "music");
    EXPECT_EQ(f.name, "Music (test)");
    EXPECT_EQ(f.path, "C:\\Users\\Ana\\AppData\\Local\\UxaSetupTest\\Music");
    EXPECT_TRUE(f.shareable);
    Folder measured = f;
    std::atomic<bool> stop = false;
    measure_folder(measured, {}, stop);
    EXPECT_EQ(measured.files, 2u);
    EXPECT_EQ(measured.bytes, 4u + 15u);  // "song", "made in Windows"
    EXPECT_EQ(measured.entries, 3u);
    // A second listing keeps what is there.
    pc.put_file(f.path + "\\extra.txt", "x");
    // The assignment yields the freshly listed folder, so this measures what the second listing
    // left in place: the two sample files plus extra.txt.
    measure_folder(measured = list_folders(true)[0], {}, stop);
    EXPECT_EQ(measured.files, 3u);
}

TEST(MeasureFolder, SkipRulesOnARealTree) {
    test::SimPc pc;
    pc.empty_folder(kDocs);
    pc.put_file(kDocs + "\\a.txt", std::string(4097, 'a'));
    pc.put_file(kDocs + "\\empty.txt", "");
    pc.put_file(kDocs + "\\~", "x");                         // a whole name of ~ is a file like any other
    pc.put_file(kDocs + "\\sub\\b.bin", std::string(10, 'b'));
    // Clutter names are skipped whatever their case and at any depth, and so is any name that
    // starts with ~$.
    for (const char* clutter : {"Thumbs.DB", "desktop.ini", "sub\\.DS_Store", "~$report.docx", "sub\\~$x"})
        pc.put_file(kDocs + "\\" + clutter, "clutter");
    pc.put_file(kDocs + "\\Pictures\\p.jpg", "picture");     // another listed folder
    pc.put_file("C:\\Elsewhere\\big.bin", std::string(5000, 'e'));
    // Links, whether to a folder or to a file, are not followed, so the 5000-byte file outside the
    // folder never counts.
    ASSERT_EQ(::symlink(pc.host("C:\\Elsewhere").c_str(), pc.host(kDocs + "\\junction").c_str()), 0);
    ASSERT_EQ(::symlink(pc.host("C:\\Elsewhere\\big.bin").c_str(), pc.host(kDocs + "\\link.bin").c_str()), 0);
    pc.put_file(kDocs + "\\cloud.docx", "placeholder");
    pc.edit([](Json& j) {
        auto& a = j["file_attributes"];
        // cloud.docx is counted in online_only, not in files or bytes, despite its 7000000-byte
        // size.
        a["C:\\Users\\Ana\\Documents\\cloud.docx"] = {{"attributes", 0x400020}, {"reparse_tag", 0x9000001Au}, {"size", 7000000}};
        a["C:\\Users\\Ana\\Documents\\Only In Cloud"] = {{"attributes", 0x401010}};  // a cloud-only folder
        a["C:\\Users\\Ana\\Documents\\sub\\offline.dat"] = {{"attributes", 0x1020}, {"size", 100}};
    });

    Folder docs = folder("documents", kDocs);
    std::atomic<bool> stop = false;
    // The excluded path is given in lower case, so exclusion ignores case; Pictures and its file
    // are left out.
    measure_folder(docs, {"C:\\Users\\Ana\\Documents\\pictures"}, stop);
    EXPECT_TRUE(docs.done);
    EXPECT_EQ(docs.files, 4u);
    EXPECT_EQ(docs.bytes, 4097u + 0 + 1 + 10);
    // occupied counts whole 4096-byte units, so a.txt's 4097 bytes alone take 8192.
    EXPECT_EQ(docs.occupied, 8192u + 4096 + 4096 + 4096);
    EXPECT_EQ(docs.entries, 5u);  // four files and sub
    EXPECT_EQ(docs.online_only, 3u);

    // Without the nested folder left out, Pictures is counted here too.
    Folder whole = folder("documents", kDocs);
    measure_folder(whole, {}, stop);
    // p.jpg adds one file, and the Pictures folder together with its file adds two entries.
    EXPECT_EQ(whole.files, 5u);
    EXPECT_EQ(whole.entries, 7u);
}

TEST(MeasureFolder, StopsWithoutDoneAndSkipsUnreadableFolders) {
    test::SimPc pc;
    pc.put_file(kDocs + "\\a.txt", "a");
    Folder f = folder("documents", kDocs);
    std::atomic<bool> stop = true;
    // A walk started with stop already set leaves done false and counts nothing, so a partial
    // result never looks finished.
    measure_folder(f, {}, stop);
    EXPECT_FALSE(f.done);
    EXPECT_EQ(f.files, 0u);

    Folder missing = folder("documents", "C:\\Users\\Ana\\Nowhere");
    stop = false;
    // A folder that cannot be read still finishes, with nothing counted.
    measure_folder(missing, {}, stop);
    EXPECT_TRUE(missing.done);
    EXPECT_EQ(missing.entries, 0u);
}

TEST(ReportMeasurement, TellsThePageOnlyOfChanges) {
    test::SimPc pc;
    for (const char* f : {"Documents", "Desktop", "Pictures", "Music", "Videos", "Downloads"})
        pc.empty_folder(std::string("C:\\Users\\Ana\\") + f);
    pc.put_file(kDocs + "\\a.txt", "hello");
    pc.put_file("C:\\Users\\Ana\\Desktop\\b.txt", "hi");
    std::vector<Folder> stored = list_folders(false);
    std::vector<Json> posted;
    std::mutex lock;
    // The first hook runs an edit on the stored list under the lock and the second posts a
    // message; measure_folders goes through them to reach shared state.
    FolderHooks hooks{[&](const std::function<void(std::vector<Folder>&)>& f) {
                          std::lock_guard g(lock);
                          f(stored);
                      },
                      [&](const Json& m) {
                          std::lock_guard g(lock);
                          posted.push_back(m);
                      }};
    std::atomic<bool> stop = false;
    // Measuring a copy shows that the stored records change only through the hook.
    auto listed = stored;
    measure_folders(listed, stop, hooks);
    // On the first pass every folder's result is new, so each one posts one folder message.
    EXPECT_EQ(posted.size(), listed.size());
    for (const auto& m : posted) EXPECT_EQ(m["type"], "folder");
    EXPECT_TRUE(stored[0].done);
    EXPECT_EQ(stored[0].bytes, 5u);

    posted.clear();
    measure_folders(listed, stop, hooks);  // nothing changed
    EXPECT_TRUE(posted.empty());

    pc.put_file(kDocs + "\\c.txt", "more");
    measure_folders(listed, stop, hooks);
    // Only the changed folder is posted, with its new file count.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["folder"]["id"], "documents");
    EXPECT_EQ(posted[0]["folder"]["files"], 2);

    // A folder no longer stored, or a stopped walk, sends nothing.
    stored.erase(stored.begin());
    posted.clear();
    pc.put_file(kDocs + "\\d.txt", "more");
    // Documents has changed, but no stored record carries its id, so nothing is posted.
    measure_folders(listed, stop, hooks);
    EXPECT_TRUE(posted.empty());
    stop = true;
    pc.put_file("C:\\Users\\Ana\\Desktop\\e.txt", "more");
    // A stopped walk posts nothing even though Desktop changed.
    measure_folders(listed, stop, hooks);
    EXPECT_TRUE(posted.empty());
}

TEST(FolderRecords, RoundTrip) {
    Folder f = folder("music", "C:\\M");
    f.files = 3;
    f.occupied = 12288;
    auto back = read_value<Folder>(f.write());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->write(), f.write());
    // The written record starts with id and stores the default_ field under the key default.
    EXPECT_EQ(f.write().begin().key(), "id");
    EXPECT_TRUE(f.write().contains("default"));
}

}  // namespace
}  // namespace uxa
