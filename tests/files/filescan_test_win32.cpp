// CFileScan's network name space and shell information under Wine, whose
// network neighbourhood is empty and which knows no shares: the rules that
// need no network, and the icons and type names of real files.
#include "common/tempfolder.h"
#include "files/filescan.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

using testing_support::TempFolder;

namespace {

// The shell's calls need COM on the calling thread.
class ShellTest : public ::testing::Test {
protected:
    // SUCCEEDED also accepts S_FALSE, which COM returns when the thread is already initialised;
    // that result needs its own CoUninitialize too, so TearDown calls it without a condition.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// Runs one normalisation and folds both outcomes into a string: a negative length becomes
// "<refused>", otherwise the text in the buffer is returned. On the way it checks that the
// reported length agrees with the text.
std::string Normalised(const char *path, int size = FS_SEARCH_PATH_SIZE)
{
    // Filled with '#' rather than zeros, so a terminator found inside the buffer must have been
    // written by the call.
    std::vector<char> buffer((size_t)size + 1, '#');
    const int length = CFileScan::NormaliseNetworkPath(path, buffer.data(), size);
    // A refusal counts as length 0 here, so a refused path must leave an empty string behind and
    // not a truncated one.
    EXPECT_EQ(length < 0 ? 0 : length, (int)strlen(buffer.data()));
    return length < 0 ? "<refused>" : std::string(buffer.data());
}

}  // namespace

TEST_F(ShellTest, NetworkPathsStayAsTypedOrBecomeTheNetworkRoot)
{
    // 609 characters: 9 for the server prefix and 600 for the name.
    const std::string deep = "\\\\server\\" + std::string(600, 'x');
    struct {
        const char *label;
        std::string path;
        // The size includes the terminator: "\\server\share" has 14 characters, so 15 bytes hold
        // it and 14 are refused.
        int size;
        std::string result;
    } cases[] = {
        {"plain share", "\\\\server\\share", FS_SEARCH_PATH_SIZE, "\\\\server\\share"},
        {"slashes", "//server/share/Work", FS_SEARCH_PATH_SIZE, "\\\\server\\share\\Work"},
        {"mixed separators", "\\/server\\share/", FS_SEARCH_PATH_SIZE, "\\\\server\\share\\"},
        {"the network root", "\\\\", FS_SEARCH_PATH_SIZE, "\\\\"},
        {"the neighbourhood by name", "\\\\Netzwerksumgebung", FS_SEARCH_PATH_SIZE, "\\\\"},
        {"its name in other case, a separator", "//NETZWERKSUMGEBUNG/", FS_SEARCH_PATH_SIZE, "\\\\"},
        {"its name and *", "\\\\Netzwerksumgebung\\*", FS_SEARCH_PATH_SIZE, "\\\\"},
        {"its name and *.*", "\\\\Netzwerksumgebung\\*.*", FS_SEARCH_PATH_SIZE, "\\\\"},
        {"a place below it that the name space does not know", "\\\\Netzwerksumgebung\\Server", FS_SEARCH_PATH_SIZE,
         "\\\\Netzwerksumgebung\\Server"},
        {"a longer name", "\\\\Netzwerksumgebungen", FS_SEARCH_PATH_SIZE, "\\\\Netzwerksumgebungen"},
        {"no network path: only copied", "C:/Work/Demo", FS_SEARCH_PATH_SIZE, "C:\\Work\\Demo"},
        {"just fits", "\\\\server\\share", 15, "\\\\server\\share"},
        {"one byte short", "\\\\server\\share", 14, "<refused>"},
        {"longer than the search path", deep, FS_SEARCH_PATH_SIZE, "<refused>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.result, Normalised(c.path.c_str(), c.size));
    }
}

TEST_F(ShellTest, RootViewEndsWithTheNetworkEntry)
{
    CFileScan scan;
    // Counts the drives alone, as the baseline for the searches below, which must find exactly one
    // entry more.
    const int drives = scan.Search(":", FS_FOLDERS);
    ASSERT_GE(drives, 2);
    for (uint32_t flags : {0x8400u, 0x8500u}) {
        SCOPED_TRACE(flags);
        // Sorted insertion under the name key: drives still come first.
        scan.Sort(SK_NAME, 0);
        // The sort key was set before this search, so entries are placed as they are found. By
        // name alone a drive such as Z: would land behind the network entry, yet that entry is
        // expected last.
        ASSERT_EQ(drives + 1, scan.Search(":", flags));
        const int last = scan.GetCount() - 1;
        EXPECT_STREQ("Netzwerksumgebung", scan.GetPath(last));
        const ScanEntry *entry = scan.GetEntry(last);
        // Compared for equality and not by mask, so an additional attribute bit fails the test as
        // well.
        EXPECT_EQ(SA_NETWORK | SA_DRIVE | SA_FOLDER, entry->attributes);
        EXPECT_GE(entry->netIndex, 0);
        EXPECT_EQ(nullptr, scan.GetNetName(entry, nullptr)) << "not a link";
        EXPECT_GE(scan.GetIconIndex(scan.GetEntry(last), FS_ICON_SMALL), 0);
        EXPECT_STREQ("C:", scan.GetPath(0));
        // Entries outside the network carry -1, which is why 0 already counts as a valid netIndex
        // above.
        EXPECT_EQ(-1, scan.GetEntry(0)->netIndex);
    }
}

TEST_F(ShellTest, NetworkFoldersWithoutANetworkListNothingAndEndAtOnce)
{
    // One scanner serves all twelve searches, so a folder or status left over from the search
    // before would show up.
    CFileScan scan;
    struct {
        const char *label;
        const char *path;
        // The folder is expected with a closing separator, even where the path was typed without
        // one; the network root already ends in one.
        const char *folder;
    } cases[] = {
        {"the network root", "\\\\", "\\\\"},
        {"the neighbourhood by name", "\\\\Netzwerksumgebung", "\\\\"},
        {"a server: its shares", "\\\\server", "\\\\server\\"},
        {"a share", "//server/share", "\\\\server\\share\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (uint32_t flags : {0x8400u, 0x8500u, 0x4400u}) {
            EXPECT_EQ(0, scan.Search(c.path, flags));
            EXPECT_EQ(FS_STATUS_DONE, scan.GetStatus());
            EXPECT_STREQ(c.folder, scan.GetFolder(nullptr));
        }
    }
    // Without FS_NETWORK a server is just a folder that cannot be listed.
    EXPECT_EQ(0, scan.Search("\\\\server", FS_FOLDERS));
}

TEST_F(ShellTest, IconsAndTypeNamesOfFilesFoldersAndDrives)
{
    TempFolder dir;
    // Empty files will do, since the checks below depend on names and on being a folder. The two
    // .cpp files differ in case, and sub.cpp is a folder with a file's extension.
    dir.Write("a.cpp", "");
    dir.Write("B.CPP", "");
    dir.Write("tool.exe", "");
    dir.Write("noextension", "");
    dir.MakeFolder("sub.cpp");
    dir.MakeFolder("plain");
    CFileScan scan;
    ASSERT_EQ(6, scan.Search(dir.Path().c_str(), 0x5000));
    // Sorting comes before any entry is fetched by index. The expected order ignores case, as byte
    // order would put "B.CPP" before "a.cpp", and it mixes folders with files.
    scan.Sort(SK_NAME, SK_MIXED);
    const char *order[] = {"a.cpp", "B.CPP", "noextension", "plain", "sub.cpp", "tool.exe"};
    for (int i = 0; i < 6; ++i)
        ASSERT_STREQ(order[i], strrchr(scan.GetPath(i), '\\') + 1);
    ScanEntry *cpp = scan.GetEntry(0), *upperCpp = scan.GetEntry(1), *plain = scan.GetEntry(3),
              *folderCpp = scan.GetEntry(4), *exe = scan.GetEntry(5);

    // These calls also fill the icon fields of cpp, which the checks below read directly, so the
    // loop has to run first.
    for (uint32_t flags : {0x11u, 0x10u, 0x1u}) {
        SCOPED_TRACE(flags);
        EXPECT_GE(scan.GetIconIndex(cpp, flags), 0);
    }
    EXPECT_EQ(cpp->smallIcon, scan.GetIconIndex(upperCpp, FS_ICON_SMALL | FS_ICON_BY_NAME))
        << "one extension, whatever its case";
    EXPECT_GE(cpp->largeIcon, 0) << "each size cached in the entry";
    const int folderIcon = scan.GetIconIndex(plain, FS_ICON_SMALL | FS_ICON_BY_NAME);
    EXPECT_GE(folderIcon, 0);
    EXPECT_EQ(folderIcon, scan.GetIconIndex(folderCpp, FS_ICON_SMALL | FS_ICON_BY_NAME))
        << "a folder's icon does not follow its name";
    EXPECT_EQ(cpp->smallIcon, scan.GetIconIndex(upperCpp, FS_ICON_SMALL | FS_ICON_BY_NAME))
        << "nor did it change the cache of its extension";
    // Without this difference the comparisons above would also pass if each lookup returned one
    // and the same icon.
    EXPECT_NE(folderIcon, cpp->smallIcon);
    EXPECT_GE(scan.GetIconIndex(exe, FS_ICON_SMALL | FS_ICON_BY_NAME), 0);

    const char *cppType = scan.GetTypeName(cpp, 0);
    ASSERT_NE(nullptr, cppType);
    // Both sides are char pointers, so this compares addresses and not text: equal names in
    // separate buffers would fail.
    EXPECT_EQ(cppType, scan.GetTypeName(upperCpp, 0)) << "type names are kept once";
    EXPECT_EQ(cppType, cpp->typeName);
    const char *folderType = scan.GetTypeName(plain, 0);
    ASSERT_NE(nullptr, folderType);
    EXPECT_EQ(folderType, scan.GetTypeName(folderCpp, 0)) << "a folder is a folder, whatever its extension";
    EXPECT_NE(cppType, folderType);
    EXPECT_NE(nullptr, scan.GetTypeName(scan.GetEntry(2), 0)) << "a name without extension";

    // Another scanner shares the process-wide cache.
    CFileScan other;
    ASSERT_EQ(1, other.Search((dir / "a.cpp").c_str(), 0));
    // The same address from a second scanner shows that the name is not held per scanner.
    EXPECT_EQ(cppType, other.GetTypeName(other.GetEntry(0), 0));
    EXPECT_EQ(nullptr, other.GetNetName(other.GetEntry(0), nullptr));

    // Drives: the icon of the drive; the type name lives in the scanner's ring.
    ASSERT_GE(scan.Search(":", FS_FOLDERS), 1);
    EXPECT_GE(scan.GetIconIndex(scan.GetEntry(0), FS_ICON_SMALL), 0);
    const char *driveType = scan.GetTypeName(scan.GetEntry(0), 0);
    ASSERT_NE(nullptr, driveType);
    EXPECT_NE('\0', driveType[0]);
    // Copied, because later calls may reuse the storage behind driveType.
    std::string first = driveType;
    // Many calls in a row make the ring hand out its slots again. Comparing with a std::string
    // checks the text, so the address is free to change from call to call.
    for (int i = 0; i < 100; ++i) {
        const char *again = scan.GetTypeName(scan.GetEntry(0), 0);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(first, again);
    }
}
