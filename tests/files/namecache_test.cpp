// Paths looked up with letter case ignored, on a real tree: from the disk,
// and from what one walk of the tree listed.
#include "common/tempfolder.h"
#include "files/filescan.h"
#include "files/namecache.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::TempFolder;

namespace {

// The tree below root as one walk lists it, a folder at a time.
void Walk(const std::string &root, CListedTree &tree)
{
    CFileScan scan;
    scan.SetNameListener(&tree);
    const uint32_t flags = FS_ALL_FOLDERS | FS_DESCEND | FS_LITERAL_PATH | FS_FOLDERS_ALWAYS | FS_FOLDER_STEPS;
    int missed = 0;
    // The pattern lets no file be a result: the listing holds every name all the same.
    ASSERT_GE(scan.Search(root.c_str(), flags, "*.none", nullptr), 0);
    do {
        tree.EndFolder(scan.GetMissedCount() == missed);
        missed = scan.GetMissedCount();
        scan.RemoveResults();
    } while (scan.Search(nullptr, 0) >= 0);
}

}  // namespace

TEST(NameCache, FindsPathsAsWindowsResolvesThem)
{
    TempFolder dir;
    dir.Write("SharedPCH/SharedPCH.vcxproj", "x");
    dir.Write("Console/main.cpp", "x");
    const std::string base = dir.Path() + "\\";
    // A code page 1252 name, made through the OS layer that stores it as the platform does.
    int fd = OsOpen((base + "SharedPCH\\\xC4nderung.h").c_str(), OS_WRITE_NEW);
    ASSERT_GE(fd, 0);
    OsClose(fd);
#ifndef _WIN32
    std::filesystem::create_directory_symlink(dir.Path() + "/SharedPCH", dir.Path() + "/Linked");
#endif

    CNameCache cache;
    CListedTree tree(dir.Path());
    Walk(dir.Path(), tree);
    struct Case {
        const char *label;
        std::string path;
        bool exists;
        bool told = true;  // by the walk's listing, for a path below its folder
    } cases[] = {
        {"as on disk", base + "SharedPCH\\SharedPCH.vcxproj", true},
        {"other letter case", base + "sharedpch\\SHAREDPCH.VCXPROJ", true},
        {"accented letter in other case", base + "SharedPCH\\\xE4NDERUNG.H", true},
        {"slashes", base + "sharedPCH/SharedPCH.vcxproj", true},
        {"a folder", base + "SHAREDPCH", true},
        {"dot and dot-dot as text, through a missing folder", base + "Console\\.\\Missing\\..\\..\\SharedPCH", true},
        {"trailing dots and blanks dropped", base + "SharedPCH. \\SharedPCH.vcxproj.", true},
        {"doubled separators", base + "SharedPCH\\\\SharedPCH.vcxproj", true},
        {"missing", base + "SharedPCH\\CommonPch.vcxproj", false},
        {"a file as a folder", base + "Console\\main.cpp\\x", false, false},
#ifndef _WIN32
        {"through a link, which the walk does not enter", base + "linked\\SharedPCH.vcxproj", true, false},
#endif
        {"relative", "SharedPCH\\SharedPCH.vcxproj", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.exists, cache.Exists(c.path)) << c.path;
        const std::string normal = NormalizePath(c.path);
        const int listed = tree.Exists(FoldPath(normal));
        if (c.told && FoldPath(normal).compare(0, base.size(), FoldPath(base)) == 0 && normal.size() > base.size())
            EXPECT_EQ(c.exists ? 1 : 0, listed) << c.path;
        else
            EXPECT_EQ(-1, listed) << c.path;
    }
    // Outside the walk's folder, and the folder itself, the disk tells.
    EXPECT_EQ(-1, tree.Exists(FoldPath(NormalizePath(dir.Path()))));
    EXPECT_EQ(-1, tree.Exists(FoldPath(NormalizePath(base + "..\\x"))));
    tree.Release();
    EXPECT_EQ(-1, tree.Exists(FoldPath(NormalizePath(base + "SharedPCH"))));

    // A listing is kept: what changes afterwards is seen by a new cache only.
    dir.Write("SharedPCH/CommonPch.vcxproj", "x");
    EXPECT_FALSE(cache.Exists(base + "SharedPCH\\CommonPch.vcxproj"));
    EXPECT_TRUE(CNameCache().Exists(base + "SharedPCH\\commonpch.vcxproj"));
}

TEST(NameCache, PathsNormalizedAsWindowsReadsThem)
{
    struct Case {
        const char *path, *normal;
    } cases[] = {
        {"C:\\Work\\.\\A\\..\\B\\", "C:\\Work\\B"},
        {"C:/Work//B. \\c.h", "C:\\Work\\B\\c.h"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"\\\\server\\share\\A\\..\\B", "\\\\server\\share\\B"},
        {"/tmp/x\\y", "\\tmp\\x\\y"},
        {"C:\\", "C:\\"},
        // Normal already but for one place: none of them is taken as it stands.
        {"C:\\Work\\B", "C:\\Work\\B"},
        {"C:\\Work\\B.", "C:\\Work\\B"},
        {"C:\\Work\\B \\c", "C:\\Work\\B\\c"},
        {"C:\\Work\\..", "C:\\"},
        {"C:\\Work\\B/c", "C:\\Work\\B\\c"},
        {"C:\\Work\\\\B", "C:\\Work\\B"},
        {"C:/Work", "C:\\Work"},
        {"\\\\server\\share\\B.", "\\\\server\\share\\B"},
        {"Work\\B", ""},
        {"C:Work", ""},
        {"\\\\server", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.normal, NormalizePath(c.path)) << c.path;
    EXPECT_EQ("C:\\WORK\\\xC4RGER.H", FoldPath("c:/Work/\xE4rger.h"));
}

TEST(NameCache, ListedTreeNamesTheWalksItemsByTheirPlace)
{
    CListedTree tree("C:\\Work");
    tree.OnFolder(0);
    tree.OnName("Sub", 3, 1);
    tree.OnName("b.h", 3, -1);
    tree.EndFolder(true);
    tree.OnFolder(1);
    tree.OnName("B.h", 3, -1);
    tree.OnName("a.h", 3, -1);
    tree.EndFolder(true);

    struct Case {
        int folder;
        const char *name;
    } cases[] = {{0, "b.h"}, {0, "Sub"}, {1, "a.h"}, {1, "B.h"}, {1, "c.h"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t item = tree.Hold(c.folder, c.name, 3);
        EXPECT_STREQ(c.name, tree.GetName(item));
        EXPECT_EQ(c.folder, tree.GetFolder(item));
    }
    EXPECT_EQ(1, tree.Exists("C:\\WORK\\SUB\\A.H"));
    // A name the listing was not told is held, and not taken for one it lists.
    EXPECT_EQ(0, tree.Exists("C:\\WORK\\SUB\\C.H"));
}

TEST(NameCache, ListedTreeStartsWhereTheLastLookUpLeftOffUntilAListingChanges)
{
    CListedTree tree("C:\\Work");
    tree.OnFolder(0);
    tree.OnName("Sub", 3, 1);
    tree.OnName("Subx", 4, 2);
    tree.EndFolder(true);
    tree.OnFolder(1);
    tree.OnName("a.h", 3, -1);
    tree.EndFolder(true);
    tree.OnFolder(2);
    tree.OnName("b.h", 3, -1);
    tree.EndFolder(false);

    // Each path in turn, the hint left by the one before: the answers are those without it.
    CListedTree::Hint hint;
    const char *paths[] = {"C:\\WORK\\SUB\\A.H",  "C:\\WORK\\SUB\\B.H", "C:\\WORK\\SUBX\\A.H", "C:\\WORK\\SUBX\\B.H",
                           "C:\\WORK\\SUB\\A.H",  "C:\\WORK\\SUB",      "C:\\WORK\\SUB\\A.H\\X", "C:\\WORK",
                           "C:\\WORKX\\SUB\\A.H", "C:\\WORK\\SUB\\A.H"};
    for (const char *path : paths)
        EXPECT_EQ(tree.Exists(path), tree.Exists(path, &hint)) << path;

    // The top folder listed again without Sub: the hint into Sub is passed by.
    ASSERT_EQ(1, tree.Exists("C:\\WORK\\SUB\\A.H", &hint));
    tree.OnFolder(0);
    tree.OnName("Subx", 4, 2);
    tree.EndFolder(true);
    EXPECT_EQ(0, tree.Exists("C:\\WORK\\SUB\\A.H", &hint));
    ASSERT_EQ(1, tree.Exists("C:\\WORK\\SUBX\\B.H", &hint));
    tree.Release();
    EXPECT_EQ(-1, tree.Exists("C:\\WORK\\SUBX\\B.H", &hint));
}

TEST(NameCache, ALookUpInTheFolderTheLastOneEndedInAnswersAsAFreshOne)
{
    TempFolder dir;
    dir.Write("Sub/a.h", "x");
    dir.Write("Subx/b.h", "x");
    dir.Write("Sub/Deep/c.h", "x");
    const std::string base = dir.Path() + "\\";
    CNameCache cache;
    for (const char *path : {"Sub\\a.h", "Sub\\b.h", "SUBX\\b.h", "Subx\\a.h", "sub\\A.H", "Sub", "Sub\\Deep\\c.h",
                             "Sub\\a.h", "Sub\\Deep", "Sub\\Deep\\a.h", "Subx\\B.H", "Su\\a.h"})
        EXPECT_EQ(CNameCache().Exists(base + path), cache.Exists(base + path)) << path;
}
