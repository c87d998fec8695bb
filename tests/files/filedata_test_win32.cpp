// CFileData against a file that another handle holds without read sharing.
#include "common/tempfolder.h"
#include "files/filedata.h"

#include <gtest/gtest.h>

#include <windows.h>

using testing_support::TempFolder;

TEST(FileDataWin32, FileHeldWithoutReadSharingIsRefused)
{
    TempFolder dir;
    dir.Write("f", "data");
    const std::string path = dir / "f";
    // Share mode 0 makes every further open of the file fail until this handle is closed, whatever
    // access it asks for.
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    CFileData data;
    EXPECT_EQ(nullptr, data.Load(path.c_str()));
    EXPECT_EQ(0, data.GetSize());
    CloseHandle(holder);

    // The same object loads the file once the holder is gone, so the earlier refusal left nothing
    // behind that blocks it.
    ASSERT_NE(nullptr, data.Load(path.c_str()));
    EXPECT_EQ(4, data.GetSize());
}
