// The write-back on Linux where names, rights, owners and full file systems
// get in the way: a short temporary name beside a long name, owner, group and
// mode kept, the rewrite in place in a folder where nothing can be created,
// and the original written back when that fails.
#include "common/rootfs_posix.h"
#include "common/tempfolder.h"
#include "files/writeback.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Immutable;
using testing_support::SmallFileSystem;
using testing_support::TempFolder;

namespace {

OsFileInfo Facts(const std::string &path)
{
    OsFileInfo info{};
    EXPECT_EQ(OS_OK, OsGetInfo(path.c_str(), &info));
    return info;
}

WriteBackResult Put(const std::string &path, const std::string &image)
{
    std::string kept;
    return WriteBack(path.c_str(), image.data(), (int64_t)image.size(), Facts(path), &kept);
}

ino_t Inode(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st));
    return st.st_ino;
}

}  // namespace

TEST(WriteBackPosix, AShortTemporaryNameBesideALongName)
{
    // 251 bytes and more leave no room for a suffix within the 255 of a name.
    for (size_t length : {251u, 255u}) {
        SCOPED_TRACE(length);
        TempFolder dir;
        const std::string name = std::string(length - 2, 'n') + ".h";
        dir.Write(name, "Demo\n");
        const ino_t before = Inode(dir / name);
        EXPECT_EQ(WB_WRITTEN, Put(dir / name, "Alpha\n"));
        EXPECT_EQ((std::map<std::string, std::string>{{name, "Alpha\n"}}), dir.Tree());
        EXPECT_NE(before, Inode(dir / name)) << "not through a temporary file";
    }
}

TEST(WriteBackPosix, OwnerGroupAndModeAreKept)
{
    // The temporary file is made with mode 0600, by this process, with the
    // group its folder gives: the file's facts are given to it only where
    // they differ, and a change of owner clears the set-id bits.
    const uid_t me = geteuid();
    const gid_t mine = getegid();
    struct Case {
        const char *label;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool folderGivesGroup;
    } cases[] = {
        {"all as a new file's", me, mine, 0600, false},
        {"another mode", me, mine, 0644, false},
        {"another owner and group", 1234, 5678, 0640, false},
        {"another owner, set-group-id", 1234, 5678, 02750, false},
        {"the folder gives new files another group", me, mine, 0644, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("src/shared.h", "Demo\n");
        const std::string path = dir / "src/shared.h";
        if (c.folderGivesGroup && (chown((dir / "src").c_str(), (uid_t)-1, 5678) != 0 ||
                                   chmod((dir / "src").c_str(), 02775) != 0))
            GTEST_SKIP() << "giving a folder another group needs root";
        if (chown(path.c_str(), c.owner, c.group) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        EXPECT_EQ(WB_WRITTEN, Put(path, "Alpha\n"));
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(c.owner, st.st_uid);
        EXPECT_EQ(c.group, st.st_gid);
        EXPECT_EQ(c.mode, st.st_mode & 07777);
        EXPECT_EQ("Alpha\n", dir.Read("src/shared.h"));
    }
}

TEST(WriteBackPosix, InPlaceWhereNoFileMayBeCreated)
{
    struct Case {
        const char *label, *before, *after;
    } cases[] = {
        {"longer", "Demo\nDemo\n", "Alphabet\nAlphabet\n"},
        {"shorter", "Demonstration\n", "Al\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("locked/a.h", c.before);
        const std::string path = dir / "locked/a.h";
        const ino_t before = Inode(path);
        Immutable immutable(dir / "locked");
        if (!immutable.Set())
            GTEST_SKIP() << "the immutable flag needs root and a file system that keeps it";
        EXPECT_EQ(WB_WRITTEN, Put(path, c.after));
        EXPECT_EQ(c.after, dir.Read("locked/a.h"));
        EXPECT_EQ(before, Inode(path));
        EXPECT_EQ((std::map<std::string, std::string>{{"locked/", ""}, {"locked/a.h", c.after}}), dir.Tree());
    }
}

TEST(WriteBackPosix, TheOriginalIsWrittenBackWhenWritingInPlaceFails)
{
    TempFolder dir;
    dir.MakeFolder("small");
    SmallFileSystem fs(dir / "small");
    if (!fs.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The new image needs more room than the file system has left.
    const std::string original(20000, 'o');
    dir.Write("small/locked/a.h", original);
    dir.Write("small/filler", std::string(30000, 'f'));
    const std::string path = dir / "small/locked/a.h";
    Immutable immutable(dir / "small/locked");
    ASSERT_TRUE(immutable.Set());
    EXPECT_EQ(WB_NOT_WRITTEN, Put(path, std::string(60000, 'n')));
    EXPECT_EQ(original, dir.Read("small/locked/a.h"));
}
