// Where there is no shell, the scanner's shell and network entry points answer nothing.
#include "common/tempfolder.h"
#include "files/filescan.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

TEST(FileScanNoShell, IconsTypesAndNetworkAnswerNothing)
{
    TempFolder dir;
    dir.Write("a.cpp", "");
    CFileScan scan;
    ASSERT_EQ(1, scan.Search(dir.Path().c_str(), FS_NETWORK));
    ScanEntry *entry = scan.GetEntry(0);
    EXPECT_EQ(-1, scan.GetIconIndex(entry, FS_ICON_SMALL | FS_ICON_BY_NAME));
    EXPECT_EQ(nullptr, scan.GetTypeName(entry, 0));
    int length = 7;
    EXPECT_EQ(nullptr, scan.GetNetName(entry, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, scan.Search(":", 0x8400)) << "no drives and no network entry";
    // Two leading slashes are an ordinary path here.
    char buffer[FS_SEARCH_PATH_SIZE];
    EXPECT_EQ((int)dir.Path().size(),
              CFileScan::NormaliseNetworkPath(("/" + dir.Path()).c_str(), buffer, sizeof buffer));
    EXPECT_EQ(dir.Path(), buffer);
    EXPECT_EQ(1, scan.Search(("/" + dir.Path()).c_str(), FS_NETWORK));
}
