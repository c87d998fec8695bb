// The browse picture where UxTheme.dll cannot be loaded: the plain-bitmap road, run in a child process of this program.
#include "app/maindlg.h"
#include "app/resource.h"
#include "driver.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Driver;
using testing_support::RunDriven;

// A copy of this program under this name runs the WithoutUxTheme tests.
const char kChildName[] = "tests_app-without-uxtheme.exe";

// GetModuleFileNameA returns the number of characters it wrote, and that count becomes the
// string's length. The buffer is filled before the string constructor reads it, and a failed call
// returns 0 and so gives an empty path.
std::string ProgramPath()
{
    char path[MAX_PATH];
    return std::string(path, GetModuleFileNameA(nullptr, path, sizeof(path)));
}

// Runs the WithoutUxTheme tests in a copy of this program for which Wine's
// per-program settings forbid UxTheme.dll, so that every button picture
// takes the plain road; other programs of the prefix keep their styles.
TEST(BrowsePicture, PlainRoadRunsWhereUxThemeIsMissing)
{
    const std::string program = ProgramPath();
    // Keeps everything up to and including the last backslash, so C:\out\tests.exe becomes
    // C:\out\tests_app-without-uxtheme.exe. The copy starts from the same folder and finds DLLs
    // lying beside the original.
    const std::string child = program.substr(0, program.find_last_of('\\') + 1) + kChildName;
    const std::string settings = std::string("Software\\Wine\\AppDefaults\\") + kChildName;
    // FALSE lets the copy replace one left behind by an interrupted run.
    ASSERT_TRUE(CopyFileA(program.c_str(), child.c_str(), FALSE));
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (settings + "\\DllOverrides").c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &hKey, nullptr));
    RegSetValueExA(hKey, "uxtheme", 0, REG_SZ, (const BYTE *)"", 1);
    RegCloseKey(hKey);

    // CreateProcessA takes a modifiable command line, hence a non-const string passed as
    // &command[0]. The quotes keep a folder name with spaces in one argument.
    std::string command = "\"" + child + "\" --gtest_filter=WithoutUxTheme.*";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // Together with the TRUE for handle inheritance below, this sends the child's test output to
    // the same place as this program's.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Starts as a failure, so a child that never starts also fails the last check.
    DWORD exitCode = 1;
    if (CreateProcessA(child.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << child;
    }
    // From the writing of the settings to here there are only non-fatal checks, so the key and the
    // copy are removed even when the child fails.
    RegDeleteTreeA(HKEY_CURRENT_USER, settings.c_str());
    DeleteFileA(child.c_str());
    EXPECT_EQ(0u, exitCode) << "the child's test output is above";
}

class WithoutUxTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string program = ProgramPath();
        // sizeof counts the terminating zero, so the name itself is one character shorter. The
        // length test comes first because the subtraction would wrap around for a shorter path.
        if (program.size() < sizeof(kChildName) ||
            program.compare(program.size() - (sizeof(kChildName) - 1), std::string::npos, kChildName) != 0)
            GTEST_SKIP() << "runs in the copy that BrowsePicture.PlainRoadRunsWhereUxThemeIsMissing starts";
        // Proves that the override works before the test relies on it; a fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_EQ(nullptr, LoadLibraryA("UxTheme.dll"));
    }
};

// GetObjectType returns 0 for a deleted handle, so this tells a live bitmap of 16 by 14 pixels
// from a stale handle.
bool LiveBitmap(HBITMAP hBitmap)
{
    BITMAP size = {};
    return GetObjectType(hBitmap) == OBJ_BITMAP && GetObjectA(hBitmap, sizeof(size), &size) && size.bmWidth == 16 &&
           size.bmHeight == 14;
}

TEST_F(WithoutUxTheme, ButtonHoldsExactlyOneLiveBitmapThroughColourChangesAndNoneAfterwards)
{
    CMainDlg dialog;
    // Declared outside the driver's lambda because the last handle is checked again after DoModal
    // has returned.
    HBITMAP bitmaps[3] = {};
    HIMAGELIST hList = nullptr;
    RunDriven([&] { dialog.DoModal(); },
              [&](Driver &driver) {
                  HWND hDialog = driver.WaitForDialog("Tamberlux");
                  ASSERT_NE(nullptr, hDialog);
                  HWND hBrowse = GetDlgItem(hDialog, IDC_BROWSE);
                  // Round 0 reads the first picture, rounds 1 and 2 the ones after a colour
                  // change. SendMessageA returns only when the dialog has handled the message, so
                  // the button can be asked at once.
                  for (int i = 0; i < 3; ++i) {
                      if (i > 0)
                          SendMessageA(hDialog, WM_SYSCOLORCHANGE, 0, 0);
                      bitmaps[i] = (HBITMAP)SendMessageA(hBrowse, BM_GETIMAGE, IMAGE_BITMAP, 0);
                      EXPECT_TRUE(LiveBitmap(bitmaps[i])) << "after " << i << " colour changes";
                      // The one before was deleted, unless the new one took over its handle.
                      if (i > 0 && bitmaps[i] != bitmaps[i - 1]) {
                          EXPECT_EQ(0u, GetObjectType(bitmaps[i - 1]));
                      }
                  }
                  // Zeroed, so himl stays null if the button fills in nothing. An image list here
                  // would mean that the themed road was taken.
                  BUTTON_IMAGELIST list = {};
                  SendMessageA(hBrowse, BCM_GETIMAGELIST, 0, (LPARAM)&list);
                  hList = list.himl;
                  Driver::Click(hDialog, IDCANCEL);
              });
    EXPECT_EQ(nullptr, hList);
    EXPECT_EQ(0u, GetObjectType(bitmaps[2])) << "the dialog's end must delete the picture";
}

}  // namespace
