// CFileData on real files; file-time conversion at its limits; file stamps and their comparison.
#include "common/tempfolder.h"
#include "files/filedata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

using testing_support::TempFolder;

namespace {

// 100-ns intervals at 1970-01-01.
const uint64_t kEpoch = 116444736000000000ULL;
// One second in the same 100-ns units, so kEpoch + kSecond * 5 stands for 5 seconds after 1970.
const uint64_t kSecond = 10000000ULL;

}  // namespace

TEST(FileData, LoadMapsTheWholeFile)
{
    TempFolder dir;
    // 100000 bytes span about 24 pages of 4 KiB, and the distinct first and last bytes show that
    // the view starts at offset 0 and reaches the end.
    std::string content(100000, 'x');
    content[0] = 'A';
    content[99999] = 'Z';
    dir.Write("f", content);
    dir.Write("g", "short");

    CFileData data;
    EXPECT_EQ(0, data.GetSize());
    const char *bytes = data.Load((dir / "f").c_str());
    ASSERT_NE(nullptr, bytes);
    // Must stop the test on a mismatch: the next line reads 100000 bytes from the view whatever
    // its real size.
    ASSERT_EQ(100000, data.GetSize());
    EXPECT_TRUE(std::string(bytes, 100000) == content);

    // Loading again releases the first file.
    bytes = data.Load((dir / "g").c_str());
    ASSERT_NE(nullptr, bytes);
    // The length comes from GetSize because the file's five bytes carry no terminating zero.
    EXPECT_EQ("short", std::string(bytes, (size_t)data.GetSize()));
    EXPECT_TRUE(data.Release());
    EXPECT_EQ(0, data.GetSize());
    EXPECT_TRUE(data.Release());  // nothing held: nothing to fail
}

TEST(FileData, LoadRefusesWhatCannotBeMapped)
{
    TempFolder dir;
    dir.Write("empty", "");
    dir.Write("f", "data");
    dir.MakeFolder("sub");
    CFileData data;
    for (const std::string &path : {dir / "empty", dir / "missing", dir / "sub", std::string()}) {
        SCOPED_TRACE(path);
        // Each round first holds a good file, so the refused load that follows must also drop the
        // earlier view: GetSize has to fall from 4 to 0, not keep the old size.
        ASSERT_NE(nullptr, data.Load((dir / "f").c_str()));
        EXPECT_EQ(nullptr, data.Load(path.c_str()));
        EXPECT_EQ(0, data.GetSize());
    }
    EXPECT_EQ(nullptr, data.Load(nullptr));
}

// A view's length is below 2 GiB: a file of 2 GiB would come back with a
// negative size, and one of 4 GiB and a few bytes, whose low 32 bits are all a
// 32-bit length could keep, as a file of a few bytes. A sparse file costs no space.
TEST(FileData, LoadRefusesFilesBeyondTheViewLength)
{
    // 2 << 30 is 2147483648, one more than a signed 32-bit length can hold; the low 32 bits of (4
    // << 30) + 10 are just 10.
    for (uint64_t length : {(2ULL << 30), (4ULL << 30) + 10}) {
        SCOPED_TRACE(length);
        TempFolder dir;
        dir.Write("big", "");
        std::error_code error;
        std::filesystem::resize_file(dir / "big", length, error);
        // The skip returns from the whole test, so a refusal at the first length leaves the second
        // untried as well.
        if (error)
            GTEST_SKIP() << "no sparse file here: " << error.message();
        CFileData data;
        EXPECT_EQ(nullptr, data.Load((dir / "big").c_str()));
        EXPECT_EQ(0, data.GetSize());
    }
}

// The 32-bit form gives up by the high half of the distance from 1970, not at the last second that
// fits. The first distance refused is 0x98967F << 32 = 42949668665032704 intervals, or 4294966866
// whole seconds, 429 short of 0xFFFFFFFF. One interval less still converts to that same second.
// Beyond the limit the result is 0 with 0xFFFFFFFE stored, while times before 1970 store 0.
TEST(FileTime, Conversion)
{
    struct {
        const char *name;
        uint64_t fileTime;
        int ok32;
        uint32_t seconds32;
        int ok64;
        uint64_t seconds64;
    } cases[] = {
        {"1601", 0, 0, 0, 0, 0},
        {"just before 1970", kEpoch - 1, 0, 0, 0, 0},
        {"1970", kEpoch, 1, 0, 1, 0},
        {"a fraction is cut", kEpoch + kSecond * 5 + kSecond - 1, 1, 5, 1, 5},
        {"last high half in range", kEpoch + (0x98967EULL << 32) + 0xFFFFFFFF, 1, 4294966866u, 1, 4294966866u},
        {"first high half out of range", kEpoch + (0x98967FULL << 32), 0, 0xFFFFFFFE, 1, 4294966866u},
        {"far future", kEpoch + kSecond * 10000000000ULL, 0, 0xFFFFFFFE, 1, 10000000000ULL},
        {"top bit set", 0x8000000000000000ULL + kEpoch, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A start value that no case expects shows that the output is written on failure too.
        uint32_t s32 = 12345;
        uint64_t s64 = 12345;
        EXPECT_EQ(c.ok32, FileTimeToSeconds(c.fileTime, &s32));
        EXPECT_EQ(c.seconds32, s32);
        EXPECT_EQ(c.ok64, FileTimeToSeconds64(c.fileTime, &s64));
        EXPECT_EQ(c.seconds64, s64);
    }
}

TEST(FileStamp, ReadsTheThreeTimes)
{
    TempFolder dir;
    dir.Write("f", "x");
    const std::string path = dir / "f";
    double now = (double)time(nullptr);
    for (int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        // Compared as doubles with two minutes of slack, since the file's clock and time() need
        // not agree to the second.
        EXPECT_NEAR(now, (double)GetFileStamp(path.c_str(), which), 120.0);
    }
    // An unknown selector gives 0, the same answer as a missing file, so callers cannot tell the
    // two apart.
    EXPECT_EQ(0u, GetFileStamp(path.c_str(), 3));
    EXPECT_EQ(0u, GetFileStamp(path.c_str(), -1));
    EXPECT_EQ(0u, GetFileStamp((dir / "missing").c_str(), 0));
}

// Stored stamps around the file's own last-write time t.
TEST(FileStamp, CompareModes)
{
    TempFolder dir;
    dir.Write("f", "x");
    const std::string path = dir / "f";
    const int64_t t = GetFileStamp(path.c_str(), 0);
    // Keeps t - 3600 positive, and stops here if the stamp could not be read and came back as 0.
    ASSERT_GT(t, 3700);
    // Start of the two-second step that holds t: for t = 1001 it is 1000, and 1000 and 1001
    // compare equal while 999 and 1002 do not.
    const int64_t even = t & ~(int64_t)1;
    struct {
        const char *name;
        int64_t stored;
        int mode;
        int result;
    } cases[] = {
        {"exact: equal", t, 1, 0},
        {"exact: one second earlier", t - 1, 1, -1},
        {"exact: one second later", t + 1, 1, 1},
        {"two-second steps: same step", even + 1, 2, 0},
        {"two-second steps: same step, even", even, 2, 0},
        {"two-second steps: step before", even - 1, 2, -1},
        {"two-second steps: step after", even + 2, 2, 1},
        {"hour shift: an hour later", t + 3600, 3, 0},
        {"hour shift: an hour earlier", t - 3600, 3, 0},
        {"hour shift: an hour and two seconds later", (t | 1) + 3602, 3, 0},
        {"hour shift: an hour and ten seconds later", t + 3610, 3, 1},
        {"hour shift: ten seconds earlier", t - 10, 3, -1},
        {"hour shift: same time", t, 3, 0},
        {"unknown mode", t + 100, 0, 0},
        {"unknown mode 4", t - 100, 4, 0},
        {"high half decides first", t + (1LL << 32), 1, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored count travels as two halves: t + (1LL << 32) has the same low half as t and a
        // high half one greater, so only the high half can make it later.
        EXPECT_EQ(c.result,
                  CompareFileStamp((uint32_t)c.stored, (uint32_t)((uint64_t)c.stored >> 32), path.c_str(), c.mode));
    }
}

TEST(FileStamp, MissingFileCountsAsTimeZero)
{
    TempFolder dir;
    const std::string missing = dir / "missing";
    EXPECT_EQ(1, CompareFileStamp(5, 0, missing.c_str(), 1));
    EXPECT_EQ(0, CompareFileStamp(0, 0, missing.c_str(), 1));
    EXPECT_EQ(0, CompareFileStamp(1, 0, missing.c_str(), 2));
    EXPECT_EQ(-1, CompareFileStamp(0xFFFFFFFF, 0xFFFFFFFF, missing.c_str(), 1));  // stored as a negative count

    // As the text search keeps its cache: a stamp read now still compares equal.
    dir.Write("f", "x");
    const std::string path = dir / "f";
    EXPECT_EQ(0, CompareFileStamp(GetFileStamp(path.c_str(), 0), 0, path.c_str(), 2));
}
