// GetPathType on drive letters, which only Windows has.
#include "common/tempfolder.h"
#include "files/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::TempFolder;

namespace fs = std::filesystem;

// Restores the process's current folder when the test ends.
class CurrentFolder {
public:
    CurrentFolder() : m_saved(fs::current_path()) {}
    ~CurrentFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

TEST(PathTypeWin32, PresentDrive)
{
    TempFolder dir;
    const std::string drive = dir.Path().substr(0, 2);  // the temporary folder's drive, e.g. C:
    ASSERT_EQ(':', drive[1]);
    std::string lower = drive;
    lower[0] = (char)tolower((unsigned char)lower[0]);
    EXPECT_EQ(PT_DRIVE, GetPathType((drive + "\\").c_str()));
    EXPECT_EQ(PT_DRIVE, GetPathType((drive + "/").c_str()));
    EXPECT_EQ(PT_DRIVE, GetPathType((lower + "\\").c_str()));
    // Longer texts on a present drive are classified by their attributes.
    EXPECT_EQ(PT_FOLDER, GetPathType(dir.Path().c_str()));
    EXPECT_EQ(PT_NONE, GetPathType((dir / "missing").c_str()));
}

// A bare drive names the drive's current folder: the root is the drive itself.
TEST(PathTypeWin32, BareDriveFollowsTheCurrentFolder)
{
    TempFolder dir;
    const std::string drive = dir.Path().substr(0, 2);
    CurrentFolder restore;
    fs::current_path(dir.Path());
    EXPECT_EQ(PT_FOLDER, GetPathType(drive.c_str()));
    fs::current_path(drive + "\\");
    EXPECT_EQ(PT_DRIVE, GetPathType(drive.c_str()));
}
