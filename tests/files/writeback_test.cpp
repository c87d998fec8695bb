// The safe write-back on real files: the new image in the file's place and
// nothing else left, leftovers of killed runs passed over, and a file changed
// by someone else since it was read left with their version.
#include "common/tempfolder.h"
#include "files/writeback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using testing_support::TempFolder;

namespace {

OsFileInfo Facts(const std::string &path)
{
    OsFileInfo info{};
    EXPECT_EQ(OS_OK, OsGetInfo(path.c_str(), &info));
    return info;
}

WriteBackResult Put(const std::string &path, const std::string &image, const OsFileInfo &asRead)
{
    std::string kept;
    WriteBackResult result = WriteBack(path.c_str(), image.data(), (int64_t)image.size(), asRead, &kept);
    EXPECT_EQ("", kept);
    return result;
}

}  // namespace

TEST(WriteBack, TheNewImageTakesTheFilesPlace)
{
    TempFolder dir;
    dir.Write("a.h", "old contents\n");
    // What a killed run left behind is neither reused nor removed.
    dir.Write("~tl0.tmp", "left by a killed run");
    dir.Write("~tl1.tmp", "");
    const std::string path = dir / "a.h";
    EXPECT_EQ(WB_WRITTEN, Put(path, "new\n", Facts(path)));
    EXPECT_EQ(
        (std::map<std::string, std::string>{{"a.h", "new\n"}, {"~tl0.tmp", "left by a killed run"}, {"~tl1.tmp", ""}}),
        dir.Tree());

    // An empty image empties the file.
    EXPECT_EQ(WB_WRITTEN, Put(path, "", Facts(path)));
    EXPECT_EQ("", dir.Read("a.h"));
}

TEST(WriteBack, AFileChangedSinceItWasReadKeepsTheNewerVersion)
{
    struct Case {
        const char *label;
        void (*change)(const std::string &path);
    } cases[] = {
        {"a line appended",
         [](const std::string &path) {
             std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::app) << "the user's line\n";
         }},
        {"the same length, written later",
         [](const std::string &path) {
             std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << "Demo\nDEMO\n";
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("a.h", "Demo\ndemo\n");
        const std::string path = dir / "a.h";
        const OsFileInfo asRead = Facts(path);
        c.change(path);
        const std::string theirs = dir.Read("a.h");
        EXPECT_EQ(WB_CHANGED, Put(path, "Alpha\nalpha\n", asRead));
        EXPECT_EQ((std::map<std::string, std::string>{{"a.h", theirs}}), dir.Tree());
    }
}
