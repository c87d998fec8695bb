// CFileScan on real temporary trees: patterns, walk order, path forms, state,
// sorting, the stop flag, the root view and the buffer limits.
#include "common/tempfolder.h"
#include "files/filescan.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// The scanner's form of a path: `\` separators.
std::string Scan(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::vector<std::string> Paths(CFileScan &scan, bool relative = false)
{
    std::vector<std::string> paths;
    for (int i = 0; i < scan.GetCount(); ++i) {
        int length = -1;
        const char *path = scan.GetPath(i, &length, relative);
        EXPECT_NE(nullptr, path);
        if (!path)
            continue;
        EXPECT_EQ((int)strlen(path), length);
        paths.push_back(path);
    }
    return paths;
}

std::set<std::string> RelativeSet(CFileScan &scan)
{
    std::vector<std::string> paths = Paths(scan, true);
    return std::set<std::string>(paths.begin(), paths.end());
}

// Relative paths written with '/' in the scanner's form.
std::set<std::string> Set(std::initializer_list<const char *> paths)
{
    std::set<std::string> set;
    for (const char *p : paths)
        set.insert(Scan(p));
    return set;
}

std::vector<std::string> Names(CFileScan &scan)
{
    std::vector<std::string> names;
    while (const char *name = scan.GetNext(0))
        names.push_back(name);
    return names;
}

std::set<std::string> Missed(const CFileScan &scan)
{
    std::set<std::string> missed;
    for (int i = 0; i < scan.GetMissedCount(); ++i)
        missed.insert(scan.GetMissed(i));
    EXPECT_EQ((size_t)scan.GetMissedCount(), missed.size());
    return missed;
}

bool IsFile(const std::string &path)
{
    OsFileInfo info;
    return OsGetInfo(path.c_str(), &info) == OS_OK && !(info.attributes & OS_ATTR_FOLDER);
}

int Depth(const std::string &relative)
{
    return (int)std::count(relative.begin(), relative.end(), '\\');
}

// Hidden and system, by name on Linux and by attribute on Windows.
void MakeHidden(const std::string &path)
{
    ASSERT_EQ(OS_OK, OsSetAttributes(path.c_str(), OS_ATTR_READ | OS_ATTR_WRITE | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM));
}

const char kContentPatterns[] = "*.c;*.cpp;*.h;*.hpp;*.rc;*.hm;*.hh;*.inl;*.rc2;*.dsp;*.dsw;*.sln;*.vcproj;"
                                "*.vcxproj;*.vcxproj.filters;*.uvprojx;*.clw;Makefile;*.uvprojx;*.ewp;*.eww";

}  // namespace

TEST(FileScanPatterns, NamesAgainstIncludeAndExcludeLists)
{
    TempFolder dir;
    const std::string runOfA(300, 'a');
    struct {
        const char *include, *exclude, *name;
        bool passes;
    } cases[] = {
        {"Makefile", nullptr, "Makefile", true},
        {"Makefile", nullptr, "GNUmakefile", true},
        {"Makefile", nullptr, "Makefile.am", false},
        {"*.vcxproj", nullptr, "app.vcxproj", true},
        {"*.vcxproj", nullptr, "app.vcxproj.filters", false},
        {"*.vcxproj.filters", nullptr, "app.vcxproj.filters", true},
        {"*.rc", nullptr, "app.rc2", false},
        {"*.h", nullptr, "x.hh", false},
        {"*.CPP", nullptr, "main.cpp", true},
        {"**.c", nullptr, "x.c", true},
        {"Old*", nullptr, "OLDname.c", true},
        {"Old*", nullptr, "oldName.h", true},
        {"Old*", nullptr, "Old", true},
        {"Old*", nullptr, "xOld.c", false},
        {"a?c", nullptr, "ABC", true},
        {"a?c", nullptr, "ac", false},
        {"a?c", nullptr, "abbc", false},
        {"*a*b", nullptr, "xaayb", true},
        // Blanks belong to their pattern: the second one begins with a blank.
        {"*.c; *.h", nullptr, "x.h", false},
        {"*.c; *.h", nullptr, " x.h", true},
        {"*.c;;*.h", nullptr, "x.h", true},
        // `*` or `*.*` anywhere lets every name pass; so do no patterns at all.
        {"*.c;*;*.h", nullptr, "readme", true},
        {"*.c;*.*", nullptr, "readme", true},
        {nullptr, nullptr, "readme", true},
        {"", nullptr, "readme", true},
        {";;", nullptr, "readme", true},
        {"*.c", "test*", "test1.c", false},
        {"*.c", "test*", "main.c", true},
        {nullptr, "*", "main.c", false},
        {nullptr, "*.o;*.obj", "x.obj", false},
        {"*a*a*a*a*a*a*b", nullptr, runOfA.c_str(), false},
        // A pattern in double quotes may hold `;`.
        {"*.c;\"Old;*\"", nullptr, "Old;Dlg.cpp", true},
        {"*.c;\"Old;*\"", nullptr, "Old", false},
        {"*.c;\"Old;*\"", nullptr, "x.c", true},
        {"\"Old;*\";*.h", nullptr, "x.h", true},
        {"\"Old;*\";*.h", nullptr, "*.h", true},
        {"\"a;b\"", nullptr, "A;B", true},
        {"\"a;b", nullptr, "b", true},
        {"\"a;b", nullptr, "\"a", true},
        // A name is tried against the patterns of its last character and
        // those with wildcards inside: any of them, in any place of the list.
        {"*.cpp;*.hpp;*.dsp", nullptr, "x.HPP", true},
        {"*.cpp;*.hpp;*.dsp", nullptr, "x.hp", false},
        {"*.cpp;Old*;*.h", nullptr, "OldName.c", true},
        {"*.cpp;Old*;*.h", nullptr, "x.H", true},
        {"*.cpp;Old*;*.h", nullptr, "", false},
        {"*.c;**", nullptr, "x.txt", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.include ? c.include : "(null)") + " / " + (c.exclude ? c.exclude : "(null)") +
                     " : " + c.name);
        CFileScan scan;
        ASSERT_EQ(0, scan.Search(dir.Path().c_str(), 0, c.include, c.exclude));
        EXPECT_EQ(c.passes, scan.MatchName(c.name, (int)strlen(c.name)));
        // A list on its own takes a name as a search's include list does.
        if (!c.exclude) {
            EXPECT_EQ(c.passes, CNamePatterns(c.include).Match(c.name, (int)strlen(c.name)));
        }
    }
}

TEST(FileScanTree, ContentListOfTheRenameJob)
{
    TempFolder dir;
    for (const char *file : {"Demo.cpp", "Demo.h", "Demo.vcxproj", "Demo.vcxproj.filters", "app.rc", "app.rc2",
                             "GNUmakefile", "Makefile", "readme.txt", "x.hh", "y.hpp", "res/Demo.ico", "res/Demo.rc2",
                             "sub/deeper/x.c", "sub/notes.md", "x.cpp/inner.c", "x.cpp/inner.txt", "Demo.sln.bak"})
        dir.Write(file, "x");
    dir.Write(".hid/secret.c", "x");
    dir.Write(".h1.c", "x");
    MakeHidden(dir / ".hid");
    MakeHidden(dir / ".h1.c");

    CFileScan scan;
    ASSERT_EQ(15, scan.Search(dir.Path().c_str(), 0x3000, kContentPatterns, nullptr));
    EXPECT_EQ(
        Set({"Demo.cpp", "Demo.h", "Demo.vcxproj", "Demo.vcxproj.filters", "app.rc", "app.rc2", "GNUmakefile",
             "Makefile", "x.hh", "y.hpp", "res/Demo.rc2", "sub/deeper/x.c", "x.cpp/inner.c", ".hid/secret.c", ".h1.c"}),
        RelativeSet(scan));
    for (int i = 0; i < scan.GetCount(); ++i) {
        const std::string full = scan.GetPath(i);
        EXPECT_TRUE(IsFile(full)) << full;
        const ScanEntry *entry = scan.GetEntry(i);
        EXPECT_EQ(0u, entry->attributes & SA_FOLDER);
        EXPECT_EQ(1u, entry->sizeLow);
        EXPECT_EQ(-1, entry->netIndex);
        const bool hidden = std::string(scan.GetPath(i, nullptr, true)) == ".h1.c";
        EXPECT_EQ(hidden, (entry->attributes & SA_HIDDEN) != 0) << full;
    }
    EXPECT_EQ(0, scan.GetStatus());
    EXPECT_EQ(0, scan.GetError());
}

TEST(FileScanTree, BreadthFirstOrder)
{
    TempFolder dir;
    for (const char *file : {"Demo/Demo.c", "Demo/a/Demo1.c", "Demo/a/DemoSub/Demo2.c",
                             "Demo/a/DemoSub/DemoDeep/Demo3.c", "Demo/b/Demo4.c", "Demo/b/c/d/e/Demo5.c",
                             "Demo/DemoX/Demo6.c", "Demo/DemoX/DemoY/Demo7.c", "Demo/DemoX/other.c"})
        dir.Write(file, "x");
    dir.MakeFolder("Demo/b/Demoempty");
    const std::string root = dir / "Demo";

    // Files: depth never decreases, and the results of a folder stay together.
    CFileScan scan;
    ASSERT_EQ(8, scan.Search(root.c_str(), 0x3000, "Demo*", nullptr));
    std::vector<std::string> files = Paths(scan, true);
    std::vector<std::string> folders;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(Depth(files[i - 1]), Depth(files[i])) << files[i - 1] << " before " << files[i];
        }
        folders.push_back(files[i].substr(0, files[i].rfind('\\') + 1));
    }
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());

    // Folders: files never, the search folder (named Demo) never; shallower
    // levels first, so walking backwards meets every folder before its parent.
    ASSERT_EQ(5, scan.Search(root.c_str(), 0xB000, "Demo*", nullptr));
    EXPECT_EQ(Set({"DemoX", "a/DemoSub", "b/Demoempty", "DemoX/DemoY", "a/DemoSub/DemoDeep"}), RelativeSet(scan));
    std::vector<std::string> found = Paths(scan, true);
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_NE(0u, scan.GetEntry((int)i)->attributes & SA_FOLDER);
        for (size_t j = i + 1; j < found.size(); ++j) {
            EXPECT_LE(Depth(found[i]), Depth(found[j]));
            EXPECT_NE(0u, found[i].find(found[j] + "\\")) << found[i] << " listed before its parent " << found[j];
        }
    }
}

TEST(FileScanTree, FolderResultsAndDotEntries)
{
    TempFolder dir;
    dir.Write("a/f.c", "x");
    dir.Write(".b/g.c", "x");
    dir.Write("abc/h.c", "x");
    dir.Write("file.c", "x");
    MakeHidden(dir / ".b");
    const std::string root = dir.Path();
    struct {
        uint32_t flags;
        const char *include;
        std::set<std::string> expected;
    } cases[] = {
        {0x8000, nullptr, Set({"a", ".b", "abc"})},
        {0x8000, "a*", Set({"a", "abc"})},
        {0x4000, "*.c", Set({"a", ".b", "abc", "file.c"})},
        {0x4000, "a*", Set({"a", ".b", "abc"})},
        {0x14000, "none", Set({"a", ".b", "abc", ".."})},
        {0x44000, "a*", Set({"a", "abc"})},
        {0x10000 | 0x8000, nullptr, Set({"a", ".b", "abc"})},
        // A sub-folder named like a pattern is entered but never a file result.
        {0x3000, "*.c", Set({"file.c", "a/f.c", ".b/g.c", "abc/h.c"})},
    };
    // A listing of names and kinds alone finds the same and tells folders and hidden items alike.
    for (uint32_t kinds : {0x0u, 0x400000u}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << (c.flags | kinds) << " " << (c.include ? c.include : "(null)"));
            CFileScan scan;
            EXPECT_EQ((int)c.expected.size(), scan.Search(root.c_str(), c.flags | kinds, c.include, nullptr));
            EXPECT_EQ(c.expected, RelativeSet(scan));
            for (int i = 0; i < scan.GetCount(); ++i) {
                const std::string relative = scan.GetPath(i, nullptr, true);
                const uint32_t attributes = scan.GetEntry(i)->attributes;
                EXPECT_EQ(relative == "file.c" || relative.find('\\') != std::string::npos, !(attributes & SA_FOLDER))
                    << relative;
                EXPECT_EQ(relative == ".b", (attributes & SA_HIDDEN) != 0) << relative;
            }
        }
    }
}

TEST(FileScanPaths, FormsOfTheSearchPath)
{
    TempFolder dir;
    for (const char *file : {"x.c", "abx.c", "y.h", "ab.txt", "sub/b.txt", "sub/x.c", "sub/z.c"})
        dir.Write(file, "x");
    const std::string root = Scan(dir.Path());
    CFileScan scan;

    // An existing file is listed alone, even under FS_DESCEND.
    ASSERT_EQ(1, scan.Search((dir / "x.c").c_str(), 0x3000, "*.h", nullptr));
    EXPECT_EQ(root + "\\x.c", scan.GetPath(0));
    EXPECT_STREQ("x.c", scan.GetPath(0, nullptr, true));

    // A missing path: its last component becomes a pattern in its parent.
    ASSERT_EQ(2, scan.Search((dir / "b.txt").c_str(), 0x3000, nullptr, nullptr));
    EXPECT_EQ(Set({"ab.txt", "sub/b.txt"}), RelativeSet(scan));

    // A pattern tail joins the include argument.
    ASSERT_EQ(5, scan.Search((dir / "*.c").c_str(), 0x3000, "*.h", nullptr));
    EXPECT_EQ(Set({"x.c", "abx.c", "y.h", "sub/x.c", "sub/z.c"}), RelativeSet(scan));

    // A folder with and without its separator; '/' becomes '\'.
    for (const std::string &path : {dir.Path(), dir.Path() + "/", dir.Path() + "/sub/.."}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(2, scan.Search(path.c_str(), 0x1000, "*.c", nullptr));
        EXPECT_EQ(Set({"x.c", "abx.c"}), RelativeSet(scan));
        int length = 0;
        EXPECT_EQ(root + "\\", scan.GetFolder(nullptr, false, &length));
        EXPECT_EQ((int)root.size() + 1, length);
        EXPECT_STREQ("", scan.GetFolder(nullptr, true, &length));
        EXPECT_EQ(0, length);
    }

    // A result's path is its folder's text followed by its name.
    ASSERT_EQ(2, scan.Search(root.c_str(), 0x3000, "z.c;y.h", nullptr));
    std::set<std::string> relativeFolders;
    for (int i = 0; i < 2; ++i) {
        const ScanEntry *entry = scan.GetEntry(i);
        const std::string folder = scan.GetFolder(entry);
        const std::string path = scan.GetPath(i);
        EXPECT_EQ(0u, path.find(folder));
        EXPECT_EQ(std::string::npos, path.find('\\', folder.size()));
        relativeFolders.insert(scan.GetFolder(entry, true));
    }
    EXPECT_EQ(std::set<std::string>({"", Scan("sub/")}), relativeFolders);
}

TEST(FileScanPaths, LiteralPathAndOnePattern)
{
    // Under FS_LITERAL_PATH the folder is scanned as it stands, whatever its
    // path holds; without it `;`, `*` and `?` make the last component a
    // pattern in the parent, which holds a sibling that must stay out.
    std::vector<std::string> folders = {"Kunde A;B/Demo", "Kunde/De;mo", "Kunde/Demo;"};
#ifndef _WIN32
    for (const char *more : {"Ku*nde/Demo", "Kunde/De*mo", "Kunde/De?mo", "Ku?nde/Demo"})
        folders.push_back(more);
#endif
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        TempFolder dir;
        dir.Write(folder + "/Demo.sln", "x");
        dir.Write(folder + "/sub/a.c", "x");
        const std::string sibling = folder.substr(0, folder.find('/')) + "/OtherDemo/b.c";
        dir.Write(sibling, "x");
        CFileScan scan;
        ASSERT_EQ(2, scan.Search((dir / folder).c_str(), 0x3000 | FS_LITERAL_PATH, "*.c;*.sln"));
        EXPECT_EQ(Set({"Demo.sln", "sub/a.c"}), RelativeSet(scan));
        EXPECT_EQ(Scan(dir / folder) + "\\", scan.GetFolder(nullptr));
        ASSERT_EQ(1, scan.Search((dir / folder).c_str(), 0xB000 | FS_LITERAL_PATH, nullptr));
        EXPECT_STREQ("sub", scan.GetPath(0, nullptr, true));
    }

    // Only an existing folder is taken.
    TempFolder dir;
    dir.Write("file.c", "x");
    for (const char *path : {"file.c", "missing", "*.c"}) {
        SCOPED_TRACE(path);
        CFileScan scan;
        EXPECT_EQ(-1, scan.Search((dir / path).c_str(), 0x3000 | FS_LITERAL_PATH, "*.c"));
        EXPECT_EQ(FS_ERROR_BAD_PATH, scan.GetError());
    }

    // FS_ONE_PATTERN: a `;` in the include text is a character of the one pattern.
    for (const char *name : {"Demo;x.c", "Demo.c", "main.c"})
        dir.Write(name, "x");
    CFileScan scan;
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x3000 | FS_ONE_PATTERN, "Demo;*"));
    EXPECT_STREQ("Demo;x.c", scan.GetPath(0, nullptr, true));
    EXPECT_EQ(4, scan.Search(dir.Path().c_str(), 0x3000, "Demo;*"));
}

TEST(FileScanState, ErrorsAndTheEndOfTheWalk)
{
    TempFolder dir;
    dir.Write("a.c", "x");
    dir.Write("sub/b.c", "x");
    CFileScan scan;
    EXPECT_EQ(-1, scan.Search(nullptr, 0));
    EXPECT_EQ(FS_ERROR_NO_PATH, scan.GetError());
    int length = 7;
    EXPECT_EQ(nullptr, scan.GetNext(1, &length));
    EXPECT_EQ(0, length);

    ASSERT_EQ(2, scan.Search(dir.Path().c_str(), 0x3000, "*.c"));
    for (int index : {-1, 2, 1000}) {
        length = 7;
        EXPECT_EQ(nullptr, scan.GetPath(index, &length));
        EXPECT_EQ(0, length);
        EXPECT_EQ(nullptr, scan.GetEntry(index));
    }
    // Everything is held already: nothing is left to scan.
    EXPECT_EQ(-1, scan.Search(nullptr, 0));
    EXPECT_EQ(FS_ERROR_END, scan.GetError());
    EXPECT_EQ(-1, scan.Search(nullptr, 0));
    EXPECT_EQ(FS_ERROR_END, scan.GetError());

    // A new search discards the results of the last one.
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x1000, "*.c"));
    EXPECT_EQ(std::vector<std::string>{"a.c"}, Names(scan));
    length = 7;
    EXPECT_EQ(nullptr, scan.GetNext(0, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(FS_ERROR_END, scan.GetError());

    // RemoveAll ends the walk; a further GetNext gives nothing.
    ASSERT_EQ(2, scan.Search(dir.Path().c_str(), 0x3000, "*.c"));
    EXPECT_EQ(1, scan.RemoveAll());
    EXPECT_EQ(0, scan.RemoveAll());
    EXPECT_EQ(0, scan.GetCount());
    EXPECT_EQ(nullptr, scan.GetNext(1));
}

TEST(FileScanState, OneFolderPerCallSkipsFoldersThatCannotBeListed)
{
    TempFolder dir;
    for (const char *file : {"a.c", "s1/b.c", "s2/c.c", "s3/d.c", "s4/e.c", "s1/t/f.c"})
        dir.Write(file, "x");
    CFileScan all;
    ASSERT_EQ(6, all.Search(dir.Path().c_str(), 0x3000, "*.c"));
    const std::vector<std::string> expected = Paths(all);

    // Without FS_ALL_FOLDERS GetNext walks the queue folder by folder.
    CFileScan scan;
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x2000, "*.c"));
    EXPECT_EQ(expected[0], scan.GetPath(0));
    std::vector<std::string> walked;
    while (const char *path = scan.GetNext(1))
        walked.push_back(path);
    EXPECT_EQ(expected, walked);

    // Relative paths and names follow the same walk.
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x2000, "*.c"));
    std::vector<std::string> relative;
    while (const char *path = scan.GetNext(2))
        relative.push_back(path);
    EXPECT_EQ(Paths(all, true), relative);

    // Queued folders that went away, or became a file, contribute nothing.
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x2000, "*.c"));
    fs::remove_all(dir / "s2");
    fs::remove_all(dir / "s3");
    dir.Write("s3", "now a file");
    std::set<std::string> rest;
    while (const char *path = scan.GetNext(2))
        rest.insert(path);
    EXPECT_EQ(Set({"a.c", "s1/b.c", "s4/e.c", "s1/t/f.c"}), rest);
}

TEST(FileScanState, FolderStepsKeepTheWalkWhileResultsAreDropped)
{
    TempFolder dir;
    for (const char *file : {"a.c", "s1/b.c", "s1/x.c", "s2/c.c", "s1/t/f.c", "s1/t/u/g.c"})
        dir.Write(file, "x");
    const uint32_t flags = FS_ALL_FOLDERS | FS_DESCEND | FS_FOLDERS_ALWAYS;
    CFileScan all;
    ASSERT_EQ(10, all.Search(dir.Path().c_str(), flags, "*.c"));
    const std::vector<std::string> expected = Paths(all);

    // One folder per step; dropping a step's results leaves every folder
    // where its index says, so that the walk's results can be named later.
    CFileScan scan;
    std::vector<std::pair<int, std::string>> taken;
    int steps = 0;
    for (int count = scan.Search(dir.Path().c_str(), flags | FS_FOLDER_STEPS, "*.c"); count >= 0;
         count = scan.Search(nullptr, 0)) {
        ++steps;
        ASSERT_EQ(count, scan.GetCount());
        for (int i = 0; i < count; ++i) {
            const ScanEntry *entry = scan.GetEntry(i);
            EXPECT_EQ(scan.GetEntry(0)->folderIndex, entry->folderIndex);
            const std::string path = scan.GetPath(i);
            taken.emplace_back(entry->folderIndex, path.substr(path.rfind('\\') + 1));
        }
        scan.RemoveResults();
        EXPECT_EQ(0, scan.GetCount());
    }
    EXPECT_EQ(FS_ERROR_END, scan.GetError());
    EXPECT_EQ(5, steps);
    std::vector<std::string> walked;
    for (const auto &item : taken) {
        int length = 0;
        const char *folder = scan.GetFolderPath(item.first, &length);
        ASSERT_NE(nullptr, folder);
        EXPECT_EQ((int)strlen(folder), length);
        walked.push_back(folder + item.second);
    }
    EXPECT_EQ(expected, walked);
    int length = -1;
    EXPECT_EQ(nullptr, scan.GetFolderPath(5, &length));
    EXPECT_EQ(0, length);
}

TEST(FileScanState, StopRequests)
{
    TempFolder dir;
    for (int i = 0; i < 1000; ++i)
        dir.Write("d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".c", "x");
    const int total = 1000;

    // A request made before Search begins has no effect.
    CFileScan scan;
    scan.Stop();
    ASSERT_EQ(total, scan.Search(dir.Path().c_str(), 0x3000, "*.c"));
    EXPECT_EQ(FS_STATUS_DONE, scan.GetStatus());

    // From another thread while the walk runs: the walk ends and keeps what it found.
    // Whether a request lands within a walk is the scheduler's choice (on a
    // busy machine the other thread may not run at all meanwhile): walks are
    // tried until one was stopped.
    bool stopped = false;
    int attempts = 0;
    for (const auto start = std::chrono::steady_clock::now();
         !stopped && std::chrono::steady_clock::now() - start < std::chrono::seconds(60); ++attempts) {
        std::atomic<bool> done{false};
        std::atomic<int> calls{0};
        std::thread stopper([&] {
            while (!done.load()) {
                scan.Stop();
                ++calls;
                std::this_thread::yield();
            }
        });
        while (calls.load() == 0)
            std::this_thread::yield();
        const int count = scan.Search(dir.Path().c_str(), 0x3000, "*.c");
        done = true;
        stopper.join();
        if (scan.GetStatus() != FS_STATUS_STOPPED)
            continue;
        stopped = true;
        EXPECT_LT(count, total);
        EXPECT_EQ(count, scan.GetCount());
        for (const std::string &path : Paths(scan))
            EXPECT_TRUE(IsFile(path)) << path;
    }
    EXPECT_TRUE(stopped) << attempts << " walks, none stopped";
}

TEST(FileScanState, FirstOnlyAndIncremental)
{
    TempFolder dir;
    for (int i = 0; i < 40; ++i)
        dir.Write("n" + std::to_string(i) + ".c", "x");
    dir.Write("sub/m.c", "x");
    dir.Write("sub/other.h", "x");
    CFileScan scan;

    EXPECT_EQ(1, scan.Search(dir.Path().c_str(), 0x3200, "*.c"));
    EXPECT_EQ(FS_STATUS_FIRST, scan.GetStatus());
    EXPECT_EQ(0, scan.Search(dir.Path().c_str(), 0x3200, "*.cpp"));
    EXPECT_EQ(FS_STATUS_DONE, scan.GetStatus());
    EXPECT_EQ(1, scan.Search(dir.Path().c_str(), 0x8200));

    // The first result ends the whole walk, also when the folder that holds it
    // queued sub-folders before it was found: the folder a is queued and is
    // the first result, a/b must not follow; the file z.c is met after some
    // of the folders beside it were queued.
    TempFolder tree;
    tree.MakeFolder("a/b/c");
    EXPECT_EQ(1, scan.Search(tree.Path().c_str(), 0xB200, "*"));
    EXPECT_EQ(FS_STATUS_FIRST, scan.GetStatus());
    tree.Write("z.c", "x");
    for (int i = 0; i < 8; ++i)
        tree.Write("d" + std::to_string(i) + "/y.c", "x");
    EXPECT_EQ(1, scan.Search(tree.Path().c_str(), 0x3200, "*.c"));
    EXPECT_EQ(FS_STATUS_FIRST, scan.GetStatus());

    // FS_INCREMENTAL returns after 16 names once a result was added; GetNext
    // takes the rest of the same enumeration and then the next folder.
    int first = scan.Search(dir.Path().c_str(), 0x22000, "*.c");
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 16);
    std::vector<std::string> names = Names(scan);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(41u, names.size());
    EXPECT_EQ(41u, unique.size());
    EXPECT_EQ(1u, unique.count("m.c"));

    // With FS_ALL_FOLDERS the results of every call stay together.
    first = scan.Search(dir.Path().c_str(), 0x23000, "*.c");
    EXPECT_LE(first, 16);
    while (scan.Search(nullptr, 0) >= 0) {
    }
    EXPECT_EQ(41, scan.GetCount());
    EXPECT_EQ(41u, RelativeSet(scan).size());
}

TEST(FileScanState, AppendKeepsEarlierResults)
{
    TempFolder dir;
    for (const char *file : {"A/a1.c", "A/x/a2.c", "B/b1.c", "B/y/b2.c"})
        dir.Write(file, "x");
    CFileScan scan;
    ASSERT_EQ(2, scan.Search((dir / "A").c_str(), 0x3000, "*.c"));
    ASSERT_EQ(4, scan.Search((dir / "B").c_str(), 0x3800, "*.c"));
    std::set<std::string> full;
    for (const std::string &path : Paths(scan)) {
        EXPECT_TRUE(IsFile(path)) << path;
        full.insert(path);
    }
    EXPECT_EQ(4u, full.size());
    // Relative forms are below the latest search folder; results outside it keep their full path.
    EXPECT_EQ(Set({"b1.c", "y/b2.c"}).count(scan.GetPath(3, nullptr, true)), 1u);
    EXPECT_EQ(Scan(dir / "A/a1.c"), scan.GetPath(0, nullptr, true));

    // A folder scanned before adds nothing twice.
    ASSERT_EQ(4, scan.Search((dir / "A").c_str(), 0x3800, "*.c"));
    dir.Write("A/x/new.c", "x");
    ASSERT_EQ(5, scan.Search((dir / "A").c_str(), 0x3800, "*.c"));

    // A refused path leaves an appending search as it was.
    const std::string tooLong = dir.Path() + "/" + std::string(600, 'n');
    EXPECT_EQ(-1, scan.Search(tooLong.c_str(), 0x3800, "*.c"));
    EXPECT_EQ(FS_ERROR_BAD_PATH, scan.GetError());
    EXPECT_EQ(5, scan.GetCount());
    EXPECT_EQ(-1, scan.Search(tooLong.c_str(), 0x3000, "*.c"));
    EXPECT_EQ(0, scan.GetCount());
    EXPECT_EQ(-1, scan.Search(nullptr, 0));
    EXPECT_EQ(FS_ERROR_NO_PATH, scan.GetError());
}

TEST(FileScanSort, KeysAndFlags)
{
    TempFolder dir;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(48);
    struct {
        const char *name;
        int size;
        int minutes;
    } files[] = {{"b10.txt", 30, 3}, {"b9.c", 10, 1}, {"A.h", 20, 2}};
    for (const auto &f : files) {
        dir.Write(f.name, std::string((size_t)f.size, 'x'));
        fs::last_write_time(dir / f.name, base + std::chrono::minutes(f.minutes));
    }
    // Folders are newer than the files; Dir10 is never newer than dir2.
    dir.MakeFolder("Dir10");
    dir.MakeFolder("dir2");
    ASSERT_EQ(OS_OK, OsSetAttributes((dir / "b10.txt").c_str(), OS_ATTR_READ));

    using V = std::vector<std::string>;
    struct {
        uint32_t key, flags;
        V order;
    } cases[] = {
        {SK_NAME, 0, V{"Dir10", "dir2", "A.h", "b10.txt", "b9.c"}},
        {SK_NAME, SK_NATURAL, V{"dir2", "Dir10", "A.h", "b9.c", "b10.txt"}},
        {SK_NAME, SK_MIXED, V{"A.h", "b10.txt", "b9.c", "Dir10", "dir2"}},
        {SK_NAME, SK_DESCENDING, V{"dir2", "Dir10", "b9.c", "b10.txt", "A.h"}},
        {SK_NAME, SK_MIXED | SK_DESCENDING, V{"dir2", "Dir10", "b9.c", "b10.txt", "A.h"}},
        {SK_SIZE, 0, V{"Dir10", "dir2", "b9.c", "A.h", "b10.txt"}},
        {SK_SIZE, SK_DESCENDING, V{"dir2", "Dir10", "b10.txt", "A.h", "b9.c"}},
        {SK_WRITTEN, 0, V{"Dir10", "dir2", "b9.c", "A.h", "b10.txt"}},
        {SK_WRITTEN, SK_MIXED | SK_DESCENDING, V{"dir2", "Dir10", "b10.txt", "A.h", "b9.c"}},
        {SK_EXTENSION, 0, V{"Dir10", "dir2", "b9.c", "A.h", "b10.txt"}},
        // Files have no type name yet; folders are "Dateiordner".
        {SK_TYPE, SK_MIXED, V{"A.h", "b10.txt", "b9.c", "Dir10", "dir2"}},
        {SK_ATTRIBUTES, 0, V{"Dir10", "dir2", "b10.txt", "A.h", "b9.c"}},
    };
    CFileScan scan;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flags " << std::hex << c.flags);
        ASSERT_EQ(5, scan.Search(dir.Path().c_str(), 0x4000));
        scan.Sort(c.key, c.flags);
        EXPECT_EQ(c.order, Names(scan));
        // Sorted insertion under the same key gives the same order.
        ASSERT_EQ(5, scan.Search(dir.Path().c_str(), 0x4100));
        EXPECT_EQ(c.order, Names(scan));
    }

    // SK_USER compares the caller's values, unsigned.
    ASSERT_EQ(5, scan.Search(dir.Path().c_str(), 0x4000));
    std::map<std::string, int32_t> values = {{"A.h", -1}, {"b10.txt", 7}, {"b9.c", 3}, {"Dir10", 2}, {"dir2", 1}};
    for (int i = 0; i < scan.GetCount(); ++i)
        scan.GetEntry(i)->userValue = values[scan.GetNext(0)];
    scan.Sort(SK_USER, SK_MIXED);
    EXPECT_EQ((V{"dir2", "Dir10", "b9.c", "b10.txt", "A.h"}), Names(scan));
}

TEST(FileScanSort, FolderKeyAndTies)
{
    TempFolder dir;
    for (const char *file : {"b/x.c", "x.c", "a/x.c", "a2/x.c", "a10/x.c"})
        dir.Write(file, "x");
    CFileScan scan;
    ASSERT_EQ(5, scan.Search(dir.Path().c_str(), 0x3000, "*.c"));
    struct {
        uint32_t key, flags;
        std::vector<std::string> order;
    } cases[] = {
        // By bytes `\` sorts after the digits; in natural order separators come first.
        {SK_FOLDER, 0, {"x.c", "a10/x.c", "a2/x.c", "a/x.c", "b/x.c"}},
        {SK_FOLDER, SK_NATURAL, {"x.c", "a/x.c", "a2/x.c", "a10/x.c", "b/x.c"}},
        {SK_FOLDER, SK_DESCENDING, {"b/x.c", "a/x.c", "a2/x.c", "a10/x.c", "x.c"}},
        // Equal names fall back on the folders.
        {SK_NAME, 0, {"x.c", "a10/x.c", "a2/x.c", "a/x.c", "b/x.c"}},
        {SK_EXTENSION, SK_NATURAL, {"x.c", "a/x.c", "a2/x.c", "a10/x.c", "b/x.c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flags " << std::hex << c.flags);
        scan.Sort(c.key, c.flags);
        std::vector<std::string> expected;
        for (const std::string &p : c.order)
            expected.push_back(Scan(p));
        EXPECT_EQ(expected, Paths(scan, true));
    }
}

TEST(FileScanRoot, OneEntryPerDrive)
{
    std::vector<std::string> expected;
    const uint32_t mask = OsGetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            expected.push_back(std::string(1, (char)('A' + i)) + ":");
#ifdef _WIN32
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), "C:"));
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), "Z:"));
#else
    EXPECT_TRUE(expected.empty());
#endif
    CFileScan scan;
    // With the network (0x8400) one more entry follows where there is a network name space.
    for (uint32_t flags : {0x8000u, 0x4000u}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ((int)expected.size(), scan.Search(":", flags));
        EXPECT_EQ(expected, Paths(scan));
        for (int i = 0; i < scan.GetCount(); ++i)
            EXPECT_EQ(SA_FOLDER | SA_DRIVE, scan.GetEntry(i)->attributes);
    }
    // Without a folder flag the root view lists no drive.
    EXPECT_EQ(0, scan.Search(":", 0));
}

namespace {

// Makes folders below root until the path (in the scanner's form, without a
// trailing separator) is exactly length characters long; returns it.
std::string MakeFolderOfLength(const std::string &root, int length)
{
    std::string path = root;
    while (length - (int)path.size() > 250)
        path += "/" + std::string(200, 'd');
    path += "/" + std::string((size_t)(length - (int)path.size() - 1), 'e');
    fs::create_directories(path);
    return path;
}

}  // namespace

TEST(FileScanLimits, SearchPathOverItsLimitIsRefused)
{
    TempFolder dir;
    dir.Write("a.c", "x");
    CFileScan scan;
    for (int extra : {(int)FS_SEARCH_PATH_SIZE, FS_SEARCH_PATH_SIZE + 1000}) {
        ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x3000));
        const std::string tooLong = dir.Path() + "/" + std::string((size_t)extra, 'n');
        EXPECT_EQ(-1, scan.Search(tooLong.c_str(), 0x3000));
        EXPECT_EQ(FS_ERROR_BAD_PATH, scan.GetError());
        EXPECT_EQ(0, scan.GetCount());
        EXPECT_EQ(nullptr, scan.GetNext(1));
    }
}

TEST(FileScanLimits, SearchPathAtItsLimit)
{
#ifdef _WIN32
    GTEST_SKIP() << "the ANSI file functions stop at 260 characters";
#endif
    TempFolder dir;
    CFileScan scan;
    // With the separator a folder gets and the terminator: 518 characters fit
    // (519 when the separator is given), one more does not.
    struct {
        int length;
        bool separator;
        int expected;
    } cases[] = {
        {517, false, 1}, {518, false, 1}, {519, false, -1}, {519, true, 1}, {520, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.separator ? " with separator" : ""));
        const std::string folder = MakeFolderOfLength(dir.Path(), c.length - (c.separator ? 1 : 0));
        std::ofstream(folder + "/f.c") << "x";
        const std::string given = c.separator ? folder + "/" : folder;
        ASSERT_EQ(c.length, (int)given.size());
        EXPECT_EQ(c.expected, scan.Search(given.c_str(), 0x3000));
        if (c.expected > 0) {
            EXPECT_EQ(Scan(folder) + "\\f.c", scan.GetPath(0));
        } else {
            EXPECT_EQ(FS_ERROR_BAD_PATH, scan.GetError());
        }
        for (auto &entry : fs::directory_iterator(dir.Path()))
            fs::remove_all(entry.path());
    }
}

TEST(FileScanLimits, FolderPathAndNameAtTheirLimit)
{
#ifdef _WIN32
    GTEST_SKIP() << "the ANSI file functions stop at 260 characters";
#endif
    TempFolder dir;
    // A folder whose path with its separator is 700 characters long.
    const int room = FS_PATH_ROOM - 1;  // longest path a result can have
    const std::string folder = MakeFolderOfLength(dir.Path(), 699);
    const int p = 700;
    const std::string under(room - p - 1, 'u'), fits(room - p, 'f'), over(room - p + 1, 'o');
    for (const std::string &name : {under, fits, over})
        std::ofstream(folder + "/" + name) << "x";
    // A sub-folder is queued while its items can still be named: its path
    // with separator, `*` and terminator must fit.
    const std::string queued(room - 2 - p, 'q'), notQueued(room - 1 - p, 'n');
    fs::create_directory(folder + "/" + queued);
    fs::create_directory(folder + "/" + notQueued);
    std::ofstream(folder + "/" + queued + "/a") << "x";
    std::ofstream(folder + "/" + queued + "/bb") << "x";
    std::ofstream(folder + "/" + notQueued + "/c") << "x";

    CFileScan scan;
    ASSERT_EQ(3, scan.Search(dir.Path().c_str(), 0x3000));
    std::set<std::string> found;
    for (int i = 0; i < 3; ++i) {
        int length = 0;
        const std::string path = scan.GetPath(i, &length);
        EXPECT_EQ((int)path.size(), length);
        EXPECT_GE(room, length);
        found.insert(path);
    }
    EXPECT_EQ(std::set<std::string>(
                  {Scan(folder + "/" + under), Scan(folder + "/" + fits), Scan(folder + "/" + queued + "/a")}),
              found);
    // What does not fit is missed, not passed over in silence.
    EXPECT_EQ(std::set<std::string>(
                  {Scan(folder + "/" + over), Scan(folder + "/" + notQueued), Scan(folder + "/" + queued + "/bb")}),
              Missed(scan));

    // Folder results obey the same rule as file results.
    fs::create_directory(folder + "/" + std::string(room - p, 'g'));
    fs::create_directory(folder + "/" + std::string(room - p + 1, 'h'));
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0xB000, "g*;h*"));
    EXPECT_EQ(Scan(folder + "/" + std::string(room - p, 'g')), scan.GetPath(0));
    // g is a result, but what it holds could not be named: it is not entered.
    EXPECT_EQ(
        std::set<std::string>({Scan(folder + "/" + std::string(room - p, 'g')),
                               Scan(folder + "/" + std::string(room - p + 1, 'h')), Scan(folder + "/" + notQueued)}),
        Missed(scan));
}

TEST(FileScanMissed, LostNames)
{
    // A folder and files whose names code page 1252 cannot hold (Ω, Ł).
    TempFolder dir;
    const std::string root = Scan(dir.Path());
    fs::create_directories(fs::u8path(dir.Path() + "/\xCE\xA9/inner"));
    for (const char *name : {"\xCE\xA9/inner/a.c", "b\xC5\x81.c", "c\xC5\x81.txt", "ok.c"})
        std::ofstream(fs::u8path(dir.Path() + "/" + name)) << "x";

    // Every folder is entered under FS_DESCEND, so a lost one is missed; a
    // lost file only when it would have been a result. So too where the
    // listing gives names and kinds alone.
    for (uint32_t kinds : {0x0u, 0x400000u}) {
        SCOPED_TRACE(kinds);
        CFileScan scan;
        ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x3000 | kinds, "*.c"));
        EXPECT_STREQ("ok.c", scan.GetPath(0, nullptr, true));
        EXPECT_EQ(std::set<std::string>({root + "\\?", root + "\\b?.c"}), Missed(scan));
        ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x1000 | kinds, "*.c"));
        EXPECT_EQ(std::set<std::string>({root + "\\b?.c"}), Missed(scan));
        ASSERT_EQ(0, scan.Search(dir.Path().c_str(), 0xB000 | kinds, "x*"));
        EXPECT_EQ(std::set<std::string>({root + "\\?"}), Missed(scan));
        ASSERT_EQ(1, scan.Search(dir.Path().c_str(), 0x1000 | kinds, "ok.c"));
        EXPECT_EQ(0, scan.GetMissedCount());
    }
}
