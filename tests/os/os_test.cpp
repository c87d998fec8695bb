// The OS interface on real temporary folders: the same expectations natively and under Wine.
#include "common/tempfolder.h"
#include "os/codepage.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testing_support::TempFolder;

namespace {

// Turns a count of 100-nanosecond steps since 1601, as Windows keeps file times, into seconds
// since 1970. The division drops the fraction, then the seconds between the two years go:
// 116444736000000000 becomes 11644473600 and then 0. The arithmetic is unsigned, so a time before
// 1970 would wrap to a huge number.
uint64_t SecondsOf(uint64_t fileTime)
{
    return fileTime / 10000000u - 11644473600u;
}

// Gathers what a search finds into a set, so the order in which the file system gives the names
// does not matter to the callers. A search that cannot be opened gives an empty set, which fails
// wherever names are expected.
std::set<std::string> List(const std::string &pattern)
{
    std::set<std::string> names;
    OsFindItem item;
    intptr_t handle = OsFindOpen(pattern.c_str(), &item);
    if (handle <= 0)
        return names;
    // The open has already filled in the first item, so the body runs before the first OsFindNext;
    // a plain while loop would skip that name.
    do {
        EXPECT_EQ((int)strlen(item.name), item.nameLength);
        names.insert(item.name);
    } while (OsFindNext(handle, &item) == OS_OK);
    OsFindClose(handle);
    return names;
}

}  // namespace

TEST(OsInfo, FileFacts)
{
    TempFolder dir;
    dir.Write("a.txt", "12345");
    OsFileInfo info;
    ASSERT_EQ(OS_OK, OsGetInfo((dir / "a.txt").c_str(), &info));
    // The mask takes in the folder bit as well, so the comparison also demands that it is clear.
    EXPECT_EQ(OS_ATTR_READ | OS_ATTR_WRITE, info.attributes & (OS_ATTR_READ | OS_ATTR_WRITE | OS_ATTR_FOLDER));
    EXPECT_EQ(5u, info.size);
    uint64_t now = (uint64_t)time(nullptr);
    // Compared as doubles, as a difference of unsigned numbers would wrap when the file's time is
    // a little behind the clock. Two minutes leave room for coarse time stamps and a slow machine.
    EXPECT_NEAR((double)now, (double)SecondsOf(info.written), 120.0);
    EXPECT_NEAR((double)now, (double)SecondsOf(info.created), 120.0);
    EXPECT_NEAR((double)now, (double)SecondsOf(info.accessed), 120.0);

    // The same structure is used again: it still holds the size 5 of the file, so the 0 expected
    // below must have been written by this call.
    ASSERT_EQ(OS_OK, OsGetInfo(dir.Path().c_str(), &info));
    EXPECT_TRUE(info.attributes & OS_ATTR_FOLDER);
    EXPECT_EQ(0u, info.size);
}

TEST(OsInfo, ReadOnlyAndHidden)
{
    TempFolder dir;
    dir.Write("a.txt", "x");
    const std::string path = dir / "a.txt";
    OsFileInfo info;

    // The call takes the whole set of attributes, not a change to it: leaving OS_ATTR_WRITE out
    // makes the file read-only, and naming it again below undoes that.
    ASSERT_EQ(OS_OK, OsSetAttributes(path.c_str(), OS_ATTR_READ));
    ASSERT_EQ(OS_OK, OsGetInfo(path.c_str(), &info));
    EXPECT_FALSE(info.attributes & OS_ATTR_WRITE);

    ASSERT_EQ(OS_OK, OsSetAttributes(path.c_str(), OS_ATTR_READ | OS_ATTR_WRITE));
    ASSERT_EQ(OS_OK, OsGetInfo(path.c_str(), &info));
    EXPECT_TRUE(info.attributes & OS_ATTR_WRITE);
    EXPECT_FALSE(info.attributes & OS_ATTR_HIDDEN);

    // Hidden is an attribute on Windows and a leading dot elsewhere: a dotted
    // name given the attribute is hidden on both.
    dir.Write(".hidden", "x");
    ASSERT_EQ(OS_OK, OsSetAttributes((dir / ".hidden").c_str(), OS_ATTR_READ | OS_ATTR_WRITE | OS_ATTR_HIDDEN));
    ASSERT_EQ(OS_OK, OsGetInfo((dir / ".hidden").c_str(), &info));
    EXPECT_TRUE(info.attributes & OS_ATTR_HIDDEN);
}

// The two failures are told apart by what is missing: the last name in a folder that exists gives
// OS_NOT_FOUND, a folder on the way to it gives OS_NO_PATH. An empty or null path is refused as an
// argument.
TEST(OsInfo, MissingPaths)
{
    TempFolder dir;
    OsFileInfo info;
    EXPECT_EQ(OS_NOT_FOUND, OsGetInfo((dir / "missing").c_str(), &info));
    EXPECT_EQ(OS_NO_PATH, OsGetInfo((dir / "missing/x").c_str(), &info));
    EXPECT_EQ(OS_BAD_ARGUMENT, OsGetInfo("", &info));
    EXPECT_EQ(OS_BAD_ARGUMENT, OsGetInfo(nullptr, &info));
}

TEST(OsFind, PatternsAndDots)
{
    TempFolder dir;
    dir.Write("a.txt", "");
    dir.Write("B.TXT", "");
    dir.Write("c.cpp", "");
    dir.Write("noext", "");
    dir.MakeFolder("sub");

    std::set<std::string> all = List(dir / "*");
    EXPECT_EQ((std::set<std::string>{".", "..", "B.TXT", "a.txt", "c.cpp", "noext", "sub"}), all);
    // As on Windows, "*.*" also matches names without a dot, here "noext" and "sub".
    EXPECT_EQ(all, List(dir / "*.*"));
    EXPECT_EQ((std::set<std::string>{"B.TXT", "a.txt"}), List(dir / "*.txt"));
    // Letter case in a pattern does not count, and "?" stands for one character, so "c.cpp" is
    // found.
    EXPECT_EQ((std::set<std::string>{"c.cpp"}), List(dir / "?.CPP"));
    // A pattern without wildcards finds the one entry and gives its name as stored, not as asked
    // for.
    EXPECT_EQ((std::set<std::string>{"sub"}), List(dir / "SUB"));

    OsFindItem item;
    // No match is a failure of the open itself, not a listing with nothing in it, so there is no
    // handle to close.
    EXPECT_EQ(OS_NOT_FOUND, OsFindOpen((dir / "*.zzz").c_str(), &item));
    EXPECT_EQ(OS_NO_PATH, OsFindOpen((dir / "missing/*").c_str(), &item));
}

TEST(OsFind, LostNames)
{
    // Names made from UTF-8 on either platform; what code page 1252 cannot
    // hold is lost, never given as a look-alike.
    TempFolder dir;
    struct {
        const char *utf8, *listed;
        bool lost;
    } cases[] = {
        {"\xC3\x84rger.txt", "\xC4rger.txt", false},  // Ä is in the code page
        {"\xC5\x81odz.c", "?odz.c", true},            // Ł is not, nor its look-alike L
        {"\xE4\xB8\xAD.h", "?.h", true},
#ifndef _WIN32
        // Paths read these as separators.
        {"..\\victim.c", "..?victim.c", true},
        {"x:y", "x?y", true},
#endif
    };
    // Made through the standard library, since the OS interface takes names in code page 1252 and
    // could not spell the lost ones.
    for (const auto &c : cases)
        std::ofstream(std::filesystem::u8path(dir.Path() + "/" + c.utf8)) << "x";
    std::map<std::string, bool> listed;
    OsFindItem item;
    intptr_t handle = OsFindOpen((dir / "*").c_str(), &item);
    // The loop below reads the item before it asks for another, so the test must stop here if the
    // open did not fill it in.
    ASSERT_GT(handle, 0);
    do {
        EXPECT_EQ((int)strlen(item.name), item.nameLength);
        listed[item.name] = item.nameLost;
    } while (OsFindNext(handle, &item) == OS_OK);
    OsFindClose(handle);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.listed);
        // Checked before the lookup below, because operator[] would add a missing name with false
        // and a case that is not lost would then pass.
        ASSERT_EQ(1u, listed.count(c.listed));
        EXPECT_EQ(c.lost, listed[c.listed]);
    }
    EXPECT_FALSE(listed["."]);
}

// The short listing must give the names of the full search without "." and "..", and without going
// into subfolders: "inner.h" appears when "sub" itself is listed.
TEST(OsFind, NamesAloneAsTheFullListingGivesThem)
{
    TempFolder dir;
    dir.Write("a.txt", "");
    dir.Write("B.TXT", "");
    dir.MakeFolder("sub");
    dir.Write("sub/inner.h", "");
    std::ofstream(std::filesystem::u8path(dir.Path() + "/\xC5\x81odz.c")) << "x";  // Ł: lost
    // The inner callback captures nothing, so it can be passed as a plain function pointer; the
    // set it fills reaches it through the context pointer. The call's result goes out by pointer,
    // as the return value is the set.
    auto names = [](const std::string &folder, int *result) {
        std::set<std::string> listed;
        *result = OsListNames(
            folder.c_str(),
            [](void *context, const char *name, int length) {
                EXPECT_EQ((int)strlen(name), length);
                static_cast<std::set<std::string> *>(context)->insert(name);
            },
            &listed);
        return listed;
    };
    std::set<std::string> full = List(dir / "*");
    full.erase(".");
    full.erase("..");
    EXPECT_EQ((std::set<std::string>{"?odz.c", "B.TXT", "a.txt", "sub"}), full);
    int result = -99;
    // The folder may be given bare or with either separator at its end, on both platforms, and the
    // names stay the same.
    for (const std::string &folder : {dir.Path(), dir.Path() + "\\", dir.Path() + "/"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(full, names(folder, &result));
        EXPECT_EQ(OS_OK, result);
    }
    EXPECT_EQ((std::set<std::string>{"inner.h"}), names(dir / "sub", &result));
    EXPECT_EQ(OS_OK, result);
    // Here the argument is the folder to search, so a missing last name is already a missing path:
    // both cases give OS_NO_PATH, where OsGetInfo tells them apart.
    for (const char *missing : {"missing", "missing/deeper"}) {
        SCOPED_TRACE(missing);
        EXPECT_TRUE(names(dir / missing, &result).empty());
        EXPECT_EQ(OS_NO_PATH, result);
    }
    // A file is no folder; Wine calls "a.txt\\*" an invalid name, which says no more.
    EXPECT_TRUE(names(dir / "a.txt", &result).empty());
    EXPECT_TRUE(result == OS_NO_PATH || result == OS_FAILED) << result;
}

TEST(OsFind, ItemFacts)
{
    TempFolder dir;
    dir.Write("f.bin", std::string(1000, 'x'));
    dir.MakeFolder("sub");
    OsFindItem item;
    intptr_t handle = OsFindOpen((dir / "*").c_str(), &item);
    ASSERT_GT(handle, 0);
    // Counts the entries that were checked. Without it, a listing that left out both names would
    // pass, as the expectations inside the loop would not run.
    int seen = 0;
    do {
        if (strcmp(item.name, "f.bin") == 0) {
            EXPECT_EQ(1000u, item.info.size);
            EXPECT_FALSE(item.info.attributes & OS_ATTR_FOLDER);
            ++seen;
        } else if (strcmp(item.name, "sub") == 0) {
            EXPECT_TRUE(item.info.attributes & OS_ATTR_FOLDER);
            ++seen;
        }
    } while (OsFindNext(handle, &item) == OS_OK);
    OsFindClose(handle);
    EXPECT_EQ(2, seen);
}

// The cheaper search by kinds must agree with the full one on names and on the folder and hidden
// bits. Other facts are not compared, as OS_FIND_KINDS need not fill them in.
TEST(OsFind, KindsAsTheFullListingTellsThem)
{
    TempFolder dir;
    dir.Write("a.c", "12345");
    dir.Write("b.txt", "");
    dir.Write("sub.c/inner.c", "");
    dir.Write(".hidden.c", "");
    ASSERT_EQ(OS_OK, OsSetAttributes((dir / ".hidden.c").c_str(), OS_ATTR_READ | OS_ATTR_WRITE | OS_ATTR_HIDDEN));
#ifndef _WIN32
    // A link is never a folder, wherever it leads.
    std::filesystem::create_directory_symlink(dir / "sub.c", dir / "link.c");
    std::filesystem::create_symlink(dir / "a.c", dir / "file-link.c");
#endif
    // Lists name against kind for one choice of facts. The ASSERT macros return without a value
    // and cannot be used in a lambda that returns a map, hence the expectation followed by a
    // return of its own.
    auto kinds = [](const std::string &pattern, int facts) {
        std::map<std::string, uint32_t> listed;
        OsFindItem item;
        intptr_t handle = OsFindOpen(pattern.c_str(), &item, facts);
        EXPECT_GT(handle, 0) << pattern;
        if (handle <= 0)
            return listed;
        do {
            EXPECT_EQ((int)strlen(item.name), item.nameLength);
            listed[item.name] = item.info.attributes & (OS_ATTR_FOLDER | OS_ATTR_HIDDEN);
        } while (OsFindNext(handle, &item) == OS_OK);
        OsFindClose(handle);
        return listed;
    };
    // Each of the patterns matches "sub.c", the last one in another letter case, so the lookup
    // with at() below finds it; at() throws if the name is missing.
    for (const char *pattern : {"*", "*.c", "SUB.?"}) {
        SCOPED_TRACE(pattern);
        const std::map<std::string, uint32_t> full = kinds(dir / pattern, OS_FIND_FACTS);
        EXPECT_EQ(full, kinds(dir / pattern, OS_FIND_KINDS));
        EXPECT_EQ(OS_ATTR_FOLDER, full.at("sub.c"));
    }
    EXPECT_EQ(OS_ATTR_HIDDEN, kinds(dir / "*", OS_FIND_KINDS).at(".hidden.c"));
#ifndef _WIN32
    // The link leads to the folder "sub.c", yet neither the folder bit nor the hidden bit is set.
    EXPECT_EQ(0u, kinds(dir / "*", OS_FIND_KINDS).at("link.c"));
#endif
    OsFindItem item;
    EXPECT_EQ(OS_NOT_FOUND, OsFindOpen((dir / "*.zzz").c_str(), &item, OS_FIND_KINDS));
    EXPECT_EQ(OS_NO_PATH, OsFindOpen((dir / "missing/*").c_str(), &item, OS_FIND_KINDS));
    // A choice of facts that the interface does not know is refused, although the folder exists
    // and has entries.
    EXPECT_EQ(OS_BAD_ARGUMENT, OsFindOpen((dir / "*").c_str(), &item, 7));
}

TEST(OsPath, FullPathAndCurrentFolder)
{
    char current[1024];
    int length = OsGetCurrentFolder(current, sizeof current);
    ASSERT_GT(length, 0);
    EXPECT_EQ((int)strlen(current), length);

    char full[1024];
    ASSERT_GT(OsGetFullPath("x.txt", full, sizeof full), 0);
    std::string expected = current;
    // A root such as "/" already ends in a separator. Otherwise the one the platform chose is
    // taken from the result: with "/work" as the current folder, full is "/work/x.txt" and index 5
    // holds it.
    if (expected.back() != '\\' && expected.back() != '/')
        expected += full[strlen(current)];
    expected += "x.txt";
    EXPECT_EQ(expected, full);

    // ".." and "." are resolved by text alone.
    std::string dotted = std::string(current) + "/a/./b/../c";
    // None of these folders needs to exist: "/a/./b/../c" loses "." and then "b" together with
    // "..", which leaves "/a/c".
    ASSERT_GT(OsGetFullPath(dotted.c_str(), full, sizeof full), 0);
    std::string tail = std::string(full).substr(strlen(full) - 4);
    std::replace(tail.begin(), tail.end(), '\\', '/');
    EXPECT_EQ("/a/c", tail);

    // A result that does not fit is refused, not cut.
    EXPECT_EQ(OS_FAILED, OsGetFullPath("x.txt", full, length + 3));
}

TEST(OsPath, LogicalDrives)
{
#ifdef _WIN32
    uint32_t mask = OsGetLogicalDrives();
    // Bit 0 stands for A:, so C: is bit 2 and Z: is bit 25. Wine by default maps Z: to the root of
    // the host's file system.
    EXPECT_TRUE(mask & (1u << ('C' - 'A')));
    EXPECT_TRUE(mask & (1u << ('Z' - 'A')));
#else
    EXPECT_EQ(0u, OsGetLogicalDrives());
#endif
}

TEST(OsFiles, MoveWithoutReplace)
{
    TempFolder dir;
    dir.Write("a", "first");
    dir.Write("b", "second");
    // The refusal must leave both files as they were, which the two reads after it check.
    EXPECT_NE(OS_OK, OsMoveNoReplace((dir / "a").c_str(), (dir / "b").c_str()));
    EXPECT_EQ("first", dir.Read("a"));
    EXPECT_EQ("second", dir.Read("b"));
    EXPECT_EQ(OS_OK, OsMoveNoReplace((dir / "a").c_str(), (dir / "c").c_str()));
    EXPECT_EQ("first", dir.Read("c"));
    // "a" went to "c" in the move before, so now it is the source that is missing.
    EXPECT_EQ(OS_NOT_FOUND, OsMoveNoReplace((dir / "a").c_str(), (dir / "d").c_str()));

    dir.MakeFolder("folder/inner");
    // A folder moves with what is in it, so "inner" is found under the new name.
    EXPECT_EQ(OS_OK, OsMoveNoReplace((dir / "folder").c_str(), (dir / "renamed").c_str()));
    OsFileInfo info;
    EXPECT_EQ(OS_OK, OsGetInfo((dir / "renamed/inner").c_str(), &info));
}

TEST(OsFiles, ReplaceKeepsTheTargetsAttributes)
{
    TempFolder dir;
    dir.Write("target", "old");
    dir.Write("fresh", "new content");
    // The target comes first and the replacement second. The replacement's own name is gone
    // afterwards, as the file has moved rather than been copied.
    ASSERT_EQ(OS_OK, OsReplaceFile((dir / "target").c_str(), (dir / "fresh").c_str()));
    EXPECT_EQ("new content", dir.Read("target"));
    OsFileInfo info;
    EXPECT_EQ(OS_NOT_FOUND, OsGetInfo((dir / "fresh").c_str(), &info));
    // A replace needs a target that exists. The file offered as replacement, here "target", stays
    // in place with its contents when the call fails.
    EXPECT_NE(OS_OK, OsReplaceFile((dir / "missing").c_str(), (dir / "target").c_str()));
    EXPECT_EQ("new content", dir.Read("target"));
}

TEST(OsFiles, ReplaceOnlyWhatIsStillAsRead)
{
    TempFolder dir;
    dir.Write("target", "old");
    const std::string target = dir / "target", fresh = dir / "fresh";
    OsFileInfo asRead;
    ASSERT_EQ(OS_OK, OsGetInfo(target.c_str(), &asRead));
    // Grows from 3 bytes to 17, so the change shows in the size even where the clock of the file
    // system is too coarse to show it in the time.
    dir.Write("target", "changed meanwhile");
    dir.Write("fresh", "new");
    EXPECT_EQ(OS_CHANGED, OsReplaceFile(target.c_str(), fresh.c_str(), nullptr, &asRead));
    EXPECT_EQ((std::map<std::string, std::string>{{"fresh", "new"}, {"target", "changed meanwhile"}}), dir.Tree());
    // With facts to compare, a target that has gone counts as changed too, so the caller has one
    // result for both.
    EXPECT_EQ(OS_CHANGED, OsReplaceFile((dir / "missing").c_str(), fresh.c_str(), nullptr, &asRead));

    // With facts taken anew the same replacement goes through: the two refused calls left "fresh"
    // where it was.
    ASSERT_EQ(OS_OK, OsGetInfo(target.c_str(), &asRead));
    EXPECT_EQ(OS_OK, OsReplaceFile(target.c_str(), fresh.c_str(), nullptr, &asRead));
    EXPECT_EQ((std::map<std::string, std::string>{{"target", "new"}}), dir.Tree());
}

TEST(OsFiles, ReplaceThroughTheHeldDescriptor)
{
    // The writer hands the replacement's descriptor over; it is closed
    // whether the replace is done or not.
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed since read" : "as read");
        TempFolder dir;
        dir.Write("target", "old");
        const std::string target = dir / "target", fresh = dir / "fresh";
#ifndef _WIN32
        // Set before asRead is taken, since the facts hold the permissions as well. After the
        // replace, this mode must be found on the new file.
        ASSERT_EQ(0, chmod(target.c_str(), 0640));
#endif
        OsFileInfo asRead;
        ASSERT_EQ(OS_OK, OsGetInfo(target.c_str(), &asRead));
        if (changed)
            dir.Write("target", "changed meanwhile");
        const int fd = OsOpen(fresh.c_str(), OS_WRITE_NEW);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(3, OsWrite(fd, "new", 3));
        // The call takes over the descriptor whatever its result, so the test must not close it
        // again: the number could by then belong to another file.
        EXPECT_EQ(changed ? OS_CHANGED : OS_OK, OsReplaceFile(target.c_str(), fresh.c_str(), nullptr, &asRead, fd));
#ifndef _WIN32
        // Asking for the flags of a closed descriptor fails with -1. It is asked before anything
        // else opens a file, which could be given the same number.
        EXPECT_EQ(-1, fcntl(fd, F_GETFD));
        struct stat st {};
        ASSERT_EQ(0, stat(target.c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777);
#endif
        if (changed)
            EXPECT_EQ((std::map<std::string, std::string>{{"fresh", "new"}, {"target", "changed meanwhile"}}),
                      dir.Tree());
        else
            EXPECT_EQ((std::map<std::string, std::string>{{"target", "new"}}), dir.Tree());
    }
}

#ifndef _WIN32
// A file made to take another's place starts with that one's mode where that
// lets no one in whom the other keeps out, whatever group the new one is in.
TEST(OsFiles, NewFileLikeAnother)
{
    // The result depends on the process's mask, so it is fixed for the cases and put back at the
    // end.
    const mode_t mask = umask(022);
    // The rows fit one rule: group and others both get just the bits that both had, and the set-id
    // bits go. From 0664 the bits 6 and 4 share 4, giving 0644; 0640 and 0604 share none, giving
    // 0600. A group kept out by 0604 would otherwise get in as others once the new file has a
    // different group.
    const struct {
        mode_t like, made;
    } cases[] = {
        {0644, 0644}, {0755, 0755}, {0444, 0444}, {0664, 0644}, {0640, 0600}, {0604, 0600}, {04755, 0755}, {02770, 0700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.like);
        TempFolder dir;
        const std::string fresh = dir / "fresh";
        OsFileInfo like{};
        like.permissions = c.like;
        const int fd = OsOpen(fresh.c_str(), OS_WRITE_NEW, &like);
        ASSERT_GE(fd, 0);
        // This works for 0444 as well: the mode governs later opens, not the descriptor the file
        // was created with.
        EXPECT_EQ(3, OsWrite(fd, "new", 3));
        struct stat st {};
        EXPECT_EQ(0, fstat(fd, &st));
        EXPECT_EQ(c.made, st.st_mode & 07777);
        EXPECT_EQ(OS_OK, OsClose(fd));
    }
    umask(mask);
}
#endif

TEST(OsFiles, OpenForReadingWithTheFilesFacts)
{
    TempFolder dir;
    dir.Write("a.txt", "abcdef");
    dir.MakeFolder("folder");
    const std::string path = dir / "a.txt";
    OsFileInfo byPath, opened;
    ASSERT_EQ(OS_OK, OsGetInfo(path.c_str(), &byPath));
    const int fd = OsOpenRead(path.c_str(), &opened);
    ASSERT_GE(fd, 0);
    // The facts that come with the descriptor must equal those got by path. The access time is not
    // compared, as opening and reading may move it.
    EXPECT_EQ(byPath.attributes, opened.attributes);
    EXPECT_EQ(byPath.permissions, opened.permissions);
    EXPECT_EQ(6u, opened.size);
    EXPECT_EQ(byPath.written, opened.written);
    EXPECT_EQ(byPath.created, opened.created);
    char buffer[16];
    EXPECT_EQ(6, OsRead(fd, buffer, sizeof buffer));
    EXPECT_EQ(OS_OK, OsClose(fd));

    EXPECT_EQ(OS_NOT_FOUND, OsOpenRead((dir / "missing").c_str(), &opened));
    EXPECT_EQ(OS_FAILED, OsOpenRead((dir / "folder").c_str(), &opened));
    EXPECT_EQ(OS_BAD_ARGUMENT, OsOpenRead(path.c_str(), nullptr));
#ifndef _WIN32
    // A link is refused whatever it points at; its target is read by its own name.
    std::filesystem::create_symlink(path, dir / "link.txt");
    EXPECT_EQ(OS_FAILED, OsOpenRead((dir / "link.txt").c_str(), &opened));
    // Reading this device would not come to an end, so the open itself must refuse the link.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.txt");
    EXPECT_EQ(OS_FAILED, OsOpenRead((dir / "zero.txt").c_str(), &opened));
#endif
}

#ifndef _WIN32
TEST(OsFiles, ADescriptorThatSaysTryAgainIsWaitedFor)
{
    // Files are opened not to wait; a file system that answers so with "try
    // again" is waited for, not taken as failing. A pipe answers the same way.
    int ends[2];
    // The flag applies to both ends: a read from the empty pipe and a write to the full one fail
    // with EAGAIN instead of waiting.
    ASSERT_EQ(0, pipe2(ends, O_NONBLOCK));
    // The delay lets OsRead meet the empty pipe first, so that it has to wait. It then returns the
    // 3 bytes that came and does not hold out for the 8 of the buffer.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(3, write(ends[1], "abc", 3));
    });
    char buffer[8];
    EXPECT_EQ(3, OsRead(ends[0], buffer, sizeof buffer));
    peer.join();

    // Full pipe: the rest of a write waits for the reader.
    const std::string block(1 << 16, 'x');
    // Fills the pipe until a write is refused; a write that takes part of the block still counts
    // as progress. The errno checked next tells a full pipe from another failure.
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(EAGAIN, errno);
    int64_t drained = 0;
    // Reads until 0, which a pipe gives once its writing end is closed and it is empty. EAGAIN
    // means just that nothing is there yet, so the thread sleeps and tries again.
    std::thread reader([&] {
        std::vector<char> piece(1 << 16);
        ssize_t n;
        while ((n = read(ends[0], piece.data(), piece.size())) != 0)
            if (n > 0)
                drained += n;
            else if (errno != EAGAIN)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ((int64_t)block.size(), OsWrite(ends[1], block.data(), (int64_t)block.size()));
    // The order matters: the reader ends when the writing end is closed, so joining it first would
    // hang. Its own end stays open until it is done, and drained is read after the join, when no
    // other thread writes it.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    // At least, not exactly, as the bytes that filled the pipe beforehand are counted too.
    EXPECT_GE(drained, (int64_t)block.size());
}
#endif

TEST(OsFiles, DescriptorsAndFolders)
{
    TempFolder dir;
    const std::string path = dir / "data";
    int fd = OsOpen(path.c_str(), OS_WRITE_NEW);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(6, OsWrite(fd, "abcdef", 6));
    EXPECT_EQ(OS_OK, OsClose(fd));
    // OS_WRITE_NEW creates a file and refuses one that exists, so it cannot overwrite anything.
    EXPECT_LT(OsOpen(path.c_str(), OS_WRITE_NEW), 0);

    fd = OsOpen(path.c_str(), OS_READ);
    ASSERT_GE(fd, 0);
    char buffer[16];
    EXPECT_EQ(2, OsSeek(fd, 2, SEEK_SET));
    // From position 2 of 6 bytes there are 4 left: a read at the end of a file gives what there
    // is, and the next one gives 0, which is no failure.
    EXPECT_EQ(4, OsRead(fd, buffer, sizeof buffer));
    EXPECT_EQ("cdef", std::string(buffer, 4));
    EXPECT_EQ(0, OsRead(fd, buffer, sizeof buffer));
    EXPECT_EQ(6, OsSeek(fd, 0, SEEK_END));
    EXPECT_EQ(OS_OK, OsClose(fd));
    EXPECT_EQ(OS_NOT_FOUND, OsOpen((dir / "missing").c_str(), OS_READ));

    EXPECT_EQ(OS_OK, OsCreateFolder((dir / "new").c_str()));
    EXPECT_NE(OS_OK, OsCreateFolder((dir / "new").c_str()));
    EXPECT_EQ(OS_OK, OsRemoveFolder((dir / "new").c_str()));
    EXPECT_EQ(OS_OK, OsDeleteFile(path.c_str()));
    EXPECT_NE(OS_OK, OsDeleteFile(path.c_str()));
}

TEST(OsFiles, MapWholeFile)
{
    TempFolder dir;
    // More than 64 KiB, with a last byte unlike the rest, so a view cut short or misplaced at its
    // end would show.
    std::string content(70000, 'q');
    content[69999] = 'z';
    dir.Write("big", content);
    dir.Write("empty", "");

    OsMapping mapping;
    ASSERT_EQ(OS_OK, OsMapFile((dir / "big").c_str(), &mapping));
    // The comparison below reads this many bytes from the view, so a wrong size must stop the test
    // first.
    ASSERT_EQ(content.size(), mapping.size);
    EXPECT_EQ(0, memcmp(mapping.view, content.data(), content.size()));
    EXPECT_EQ(OS_OK, OsUnmapFile(&mapping));
    EXPECT_EQ(nullptr, mapping.view);

    // An empty file has nothing to map and is reported as a failure with a null view, so callers
    // must handle size 0 themselves.
    EXPECT_EQ(OS_FAILED, OsMapFile((dir / "empty").c_str(), &mapping));
    EXPECT_EQ(nullptr, mapping.view);
    EXPECT_NE(OS_OK, OsMapFile((dir / "missing").c_str(), &mapping));
    EXPECT_EQ(nullptr, mapping.view);
}

TEST(OsTime, TickCountAdvances)
{
    uint32_t first = OsTickCount();
    uint32_t later = first;
    // The count may advance in steps of several milliseconds, so up to 2000 short sleeps are
    // allowed and the first change ends the loop. The check is for a different value, not a larger
    // one, as a 32-bit count wraps around.
    for (int i = 0; i < 2000 && later == first; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        later = OsTickCount();
    }
    EXPECT_NE(first, later);
}

TEST(OsCodePage, NamesAreCodePage1252)
{
    EXPECT_EQ(0x20AC, OsAnsiToUtf16(0x80));
    // Code page 1252 assigns no character to 0x81; it keeps its own value, whereas 0x80 is the
    // euro sign.
    EXPECT_EQ(0x0081, OsAnsiToUtf16(0x81));
    EXPECT_EQ(0x00C4, OsAnsiToUtf16(0xC4));
    EXPECT_EQ('A', OsAnsiToUtf16('A'));

    TempFolder dir;
    // "Ärger €.txt" in code page 1252.
    const std::string name = "\xC4rger \x80.txt";
    const std::string path = dir.Path() + OsPathSeparator() + name;
    int fd = OsOpen(path.c_str(), OS_WRITE_NEW);
    ASSERT_GE(fd, 0);
    OsClose(fd);
    EXPECT_EQ((std::set<std::string>{".", "..", name}), List(dir / "*"));
    // "?" stands for one character of the code page, although that letter takes two bytes in the
    // UTF-8 name on a Linux disk, and letter case is ignored for the rest.
    EXPECT_EQ((std::set<std::string>{name}), List(dir / "?RGER*"));
    OsFileInfo info;
    EXPECT_EQ(OS_OK, OsGetInfo(path.c_str(), &info));
#ifndef _WIN32
    // On disk the name is UTF-8.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/\xC3\x84rger \xE2\x82\xAC.txt"));
    char ansi[64];
    // Each character the code page lacks becomes one "?", whether it is a three-byte sequence or a
    // stray byte that is no UTF-8. With the two spaces that makes 5, the closing zero not counted.
    EXPECT_EQ(5, OsArgumentToAnsi("\xC3\x84 \xE4\xB8\xAD \xFF", ansi, sizeof ansi));
    EXPECT_EQ(std::string("\xC4 ? ?"), std::string(ansi));
#endif
}

// Plain ASCII goes through the conversions a word at a time: a byte outside
// it is found at every place of a word, and the room is kept to the byte.
TEST(OsCodePage, ConversionsFindEveryByteBeyondAscii)
{
    // '\xC4' is 2 bytes in UTF-8, '\x80' (the euro sign) 3.
    for (const char *high : {"\xC4", "\x80"}) {
        const std::string utf8High = high[0] == '\xC4' ? "\xC3\x84" : "\xE2\x82\xAC";
        // Lengths up to 20 cover whole words as well as the bytes left over. When at equals
        // length, no byte is replaced and the text is plain ASCII. Length 3 with at 1 gives "a",
        // the high byte and "c": 3 bytes in the code page, 4 or 5 in UTF-8.
        for (size_t length = 0; length <= 20; ++length)
            for (size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE("length " + std::to_string(length) + ", beyond ASCII at " + std::to_string(at));
                std::string ansi, utf8;
                for (size_t i = 0; i < length; ++i) {
                    ansi += i == at ? high[0] : (char)('a' + i);
                    utf8 += i == at ? utf8High : std::string(1, (char)('a' + i));
                }
                char out[64];
                // The room is exactly the text and its closing zero. One byte less, as tried
                // below, must give -1 rather than a text cut short.
                EXPECT_EQ((int)utf8.size(), AnsiToUtf8(ansi.data(), (int)length, out, (int)utf8.size() + 1));
                EXPECT_EQ(utf8, std::string(out));
                EXPECT_EQ(-1, AnsiToUtf8(ansi.data(), (int)length, out, (int)utf8.size()));
                // Starts as true, so the false expected below must have been written by the
                // conversion.
                bool lost = true;
                EXPECT_EQ((int)length, OsUtf8ToAnsi(utf8.data(), (int)utf8.size(), out, (int)length + 1, &lost));
                EXPECT_EQ(ansi, std::string(out));
                EXPECT_FALSE(lost);
                EXPECT_EQ(-1, OsUtf8ToAnsi(utf8.data(), (int)utf8.size(), out, (int)length));
            }
    }
}
