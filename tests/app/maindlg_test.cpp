// The main dialog as the program runs it: default folder, start-up values, Enter, dropped files, icons and the browse
// picture.
#include "app/mainapp.h"
#include "app/maindlg.h"
#include "app/resource.h"
#include "common/dropblock_win32.h"
#include "common/tempfolder.h"
#include "driver.h"
#include "ui/controlhook.h"

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Driver;
using testing_support::Fields;
using testing_support::MakeDrop;
using testing_support::ReadFields;
using testing_support::RunDialog;
using testing_support::RunDriven;
using testing_support::TempFolder;

// Runs the dialog, or the whole application object, modally on the test's thread while a script on
// a second thread reads fields, posts keys and clicks, and sends drops. What the script sees goes
// into locals captured by reference, which are safe to compare once the modal run has returned,
// because the helper joins the script's thread first. Tests that depend on the default folder
// share one registry key of the current user, so each of them holds a DevStudioSettings object
// that saves the key's state and restores it.
const char kDirectoriesKey[] = "Software\\Microsoft\\DevStudio\\6.0\\Directories";

// Developer Studio's settings key as this test wants it; puts back what was
// there (key, value or neither) when the test ends.
class DevStudioSettings {
public:
    // Only records what is there; a test then changes the key through the static functions. The
    // object therefore has to exist before the first such change, or the test's own value would be
    // taken for the user's.
    DevStudioSettings()
    {
        HKEY hKey;
        m_bKeyExisted = RegOpenKeyExA(HKEY_CURRENT_USER, kDirectoriesKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS;
        if (m_bKeyExisted) {
            char value[1024];
            DWORD size = sizeof(value);
            m_bValueExisted =
                RegQueryValueExA(hKey, "WorkspaceDir", nullptr, nullptr, (BYTE *)value, &size) == ERROR_SUCCESS;
            if (m_bValueExisted)
                m_strValue.assign(value, size);
            RegCloseKey(hKey);
        }
    }
    ~DevStudioSettings()
    {
        // A key that was missing at the start has to be removed as a whole, because SetValue and
        // the dialog's constructor both create it.
        if (!m_bKeyExisted) {
            RemoveKey();
            return;
        }
        if (m_bValueExisted)
            SetValue(m_strValue.c_str(), (DWORD)m_strValue.size());
        else
            RemoveValue();
    }
    // The size goes to the registry as given, so the caller decides whether the terminator is
    // stored: 7 for "C:\\Work" stores the seven characters alone.
    static void SetValue(const char *data, DWORD size)
    {
        HKEY hKey;
        // Opens the key when it exists and creates it otherwise, so this also works after
        // RemoveKey.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kDirectoriesKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &hKey, nullptr));
        RegSetValueExA(hKey, "WorkspaceDir", 0, REG_SZ, (const BYTE *)data, size);
        RegCloseKey(hKey);
    }
    // The result is ignored: removing a value that is not there is no error for a test.
    static void RemoveValue() { RegDeleteKeyValueA(HKEY_CURRENT_USER, kDirectoriesKey, "WorkspaceDir"); }
    static void RemoveKey() { RegDeleteKeyA(HKEY_CURRENT_USER, kDirectoriesKey); }
    static bool KeyExists()
    {
        HKEY hKey;
        // Opens without creating, so that asking cannot itself produce the key the test is looking
        // for.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kDirectoriesKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }

private:
    bool m_bKeyExisted = false;
    bool m_bValueExisted = false;
    // The value's bytes as read, including a terminator if one was stored; meaningful only when
    // m_bValueExisted is set.
    std::string m_strValue;
};

TEST(MainDialog, DefaultFolderComesFromDeveloperStudioSettings)
{
    DevStudioSettings settings;
    // The first row's 18 counts 17 characters and the terminator, which is right only while Ü is
    // compiled to one byte, as in code page 1252. The second row's 7 leaves the terminator out, so
    // the reader has to end the string itself.
    struct {
        const char *label;
        void (*arrange)();
        std::string folder;
    } cases[] = {
        {"value set", [] { DevStudioSettings::SetValue("C:\\Projekte\\Übung", 18); }, "C:\\Projekte\\Übung"},
        {"value without terminator", [] { DevStudioSettings::SetValue("C:\\Work", 7); }, "C:\\Work"},
        {"empty value", [] { DevStudioSettings::SetValue("", 0); }, ""},
        {"no value", [] { DevStudioSettings::RemoveValue(); }, ""},
        {"no key", [] { DevStudioSettings::RemoveKey(); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        // Constructed after arrange, because the constructor is what reads the setting; no window
        // is opened here.
        CMainDlg dialog;
        EXPECT_EQ(c.folder, dialog.m_strProjectPath);
        EXPECT_EQ("", dialog.m_strProjectName);
        EXPECT_EQ("", dialog.m_strNewProjectName);
        // A missing key is made, empty, so the settings have their place.
        EXPECT_TRUE(DevStudioSettings::KeyExists());
    }
}

TEST(MainDialog, StartUpFillsTheFieldsFromTheCommandLineOverTheDefault)
{
    DevStudioSettings settings;
    DevStudioSettings::SetValue("C:\\FromSettings", 15);
    TempFolder temp;
    temp.Write("NewDemo/Demo.vcxproj", "<Project />\r\n");
    const std::string folder = temp / "NewDemo", file = temp / "NewDemo/Demo.vcxproj";
    // The settings folder must show only where no argument gives a path. The project file is split
    // into folder, old name and proposed new name, while a plain folder leaves the new name empty.
    struct {
        const char *label;
        std::vector<std::string> args;
        Fields fields;
    } cases[] = {
        {"no arguments", {}, {"C:\\FromSettings", "", ""}},
        {"project file", {file}, {folder, "Demo", "NewDemo"}},
        {"name option and folder", {"-p:Demo", folder}, {folder, "Demo", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Built as main receives it: the program's name first and a null pointer last, which the
        // count leaves out. Two arguments make four entries and a count of 3. The pointers refer
        // to strings in cases, which outlive the run.
        std::vector<char *> argv = {(char *)"tamberlux.exe"};
        for (const std::string &arg : c.args)
            argv.push_back((char *)arg.c_str());
        argv.push_back(nullptr);
        CMainApp app;
        // Stays empty if the dialog never appears, so the comparison below fails as well.
        Fields shown;
        RunDriven([&] { EXPECT_EQ(0, app.Run((int)argv.size() - 1, argv.data())); },
                  [&](Driver &driver) {
                      HWND hDialog = driver.WaitForDialog("Tamberlux");
                      ASSERT_NE(nullptr, hDialog);
                      shown = ReadFields(hDialog);
                      Driver::Click(hDialog, IDCANCEL);
                      Driver::WaitUntilGone(hDialog);
                  });
        EXPECT_EQ(c.fields, shown);
    }
}

TEST(MainDialog, ShowsItsIconsAndFocusesAbbrechen)
{
    CMainDlg dialog;
    dialog.m_strProjectPath = "C:\\Work\\NewDemo";
    dialog.m_strProjectName = "Demo";
    dialog.m_strNewProjectName = "NewDemo";
    // LoadIconA returns a shared handle, the same one for each load of this resource, so comparing
    // handles is enough to tell that the dialog uses this icon.
    HICON hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
    RunDialog(dialog, [&](Driver &, HWND hDialog) {
        EXPECT_EQ((LRESULT)hIcon, SendMessageA(hDialog, WM_GETICON, ICON_BIG, 0));
        EXPECT_EQ((LRESULT)hIcon, SendMessageA(hDialog, WM_GETICON, ICON_SMALL, 0));
        EXPECT_EQ((LRESULT)hIcon, SendMessageA(hDialog, WM_QUERYDRAGICON, 0, 0));
        // DM_GETDEFID returns the default button's identifier in the low word and a flag in the
        // high word, hence LOWORD.
        EXPECT_EQ(GetDlgItem(hDialog, IDCANCEL), GetDlgItem(hDialog, LOWORD(SendMessageA(hDialog, DM_GETDEFID, 0, 0))));
        // GetFocus would answer for the script's own thread, which does not own the dialog; this
        // call asks the dialog's thread. It fails unless cbSize is set.
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetWindowThreadProcessId(hDialog, nullptr), &info);
        EXPECT_EQ(GetDlgItem(hDialog, IDCANCEL), info.hwndFocus);
        Driver::Screenshot(hDialog, "main-dialog");
        Driver::Click(hDialog, IDCANCEL);
    });
}

TEST(MainDialog, EnterInAnEditFieldEndsTheProgramWithoutRenaming)
{
    TempFolder temp;
    temp.Write("NewDemo/Demo.vcxproj", "<RootNamespace>Demo</RootNamespace>\r\n");
    // Compared with the tree after all three runs, to show that Enter changed nothing on disk.
    auto before = temp.Tree();
    for (int id : {IDC_PROJECT_NAME, IDC_NEW_PROJECT_NAME, IDC_PROJECT_PATH}) {
        SCOPED_TRACE(id);
        CMainDlg dialog;
        dialog.m_strProjectPath = temp / "NewDemo";
        dialog.m_strProjectName = "Demo";
        dialog.m_strNewProjectName = "Alpha";
        bool boxSeen = false;
        INT_PTR result = RunDialog(dialog, [&](Driver &driver, HWND hDialog) {
            HWND hEdit = GetDlgItem(hDialog, id);
            // Through the dialog's own message loop, where the dialog manager sees the key.
            PostMessageA(hEdit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            // Repeat count 1 and scan code 0x1C as for the key press, with bits 30 and 31 added:
            // the key was down and is now being released.
            PostMessageA(hEdit, WM_KEYUP, VK_RETURN, 0xC01C0001);
            Driver::WaitUntilGone(hDialog);
            // With the main dialog gone, any visible dialog left on its thread would be a message
            // box, so no caption is needed.
            boxSeen = driver.FindDialog(nullptr) != nullptr;
        });
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_FALSE(boxSeen);
    }
    EXPECT_EQ(before, temp.Tree());
}

TEST(MainDialog, DroppedItemsFillTheFolderFieldOnly)
{
    CMainDlg dialog;
    dialog.m_strProjectPath = "C:\\Old";
    dialog.m_strProjectName = "Demo";
    dialog.m_strNewProjectName = "Alpha";
    std::vector<Fields> seen;
    RunDialog(dialog, [&](Driver &, HWND hDialog) {
        HWND hPath = GetDlgItem(hDialog, IDC_PROJECT_PATH);
        // A dropped project file stays whole in the field and leaves both names alone, unlike the
        // same path on the command line.
        SendMessageA(hPath, WM_DROPFILES, (WPARAM)MakeDrop({"Z:\\tmp\\NewDemo\\Demo.vcxproj"}), 0);
        seen.push_back(ReadFields(hDialog));
        // Of several dropped items only the first is expected in the field.
        SendMessageA(hPath, WM_DROPFILES, (WPARAM)MakeDrop({"Z:\\tmp\\Ordner", "Z:\\tmp\\b.cpp", "Z:\\tmp\\c"}), 0);
        seen.push_back(ReadFields(hDialog));
        // A second hook of the same procedure still leaves a working edit.
        SubclassControl(hPath, PathEditProc);
        SendMessageA(hPath, WM_DROPFILES, (WPARAM)MakeDrop({"Z:\\tmp\\Again"}), 0);
        seen.push_back(ReadFields(hDialog));
        // Typing over the selection reaches the edit's own procedure.
        SendMessageA(hPath, EM_SETSEL, 0, -1);
        SendMessageA(hPath, WM_CHAR, 'x', 1);
        seen.push_back(ReadFields(hDialog));
        Driver::Click(hDialog, IDCANCEL);
    });
    EXPECT_EQ((std::vector<Fields>{{"Z:\\tmp\\NewDemo\\Demo.vcxproj", "Demo", "Alpha"},
                                   {"Z:\\tmp\\Ordner", "Demo", "Alpha"},
                                   {"Z:\\tmp\\Again", "Demo", "Alpha"},
                                   {"x", "Demo", "Alpha"}}),
              seen);
}

// Colour (R, G, B) of one pixel of a bitmap.
COLORREF PixelOf(HBITMAP hBitmap, int x, int y)
{
    BITMAP size = {};
    GetObjectA(hBitmap, sizeof(size), &size);
    BITMAPINFO info = {};
    // The negative height asks for the rows from the top down, so row y starts at y times the
    // width. At 32 bits a pixel the rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size.bmWidth, -size.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> bits((size_t)size.bmWidth * size.bmHeight);
    HDC hdc = GetDC(nullptr);
    GetDIBits(hdc, hBitmap, 0, (UINT)size.bmHeight, bits.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, hdc);
    DWORD bgr = bits[(size_t)y * size.bmWidth + x];
    // A 32-bit DIB pixel holds red in bits 16 to 23, but a COLORREF holds it in the lowest byte,
    // so the ends are swapped: 0x00FFFF00 becomes RGB(255, 255, 0).
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
}

TEST(BrowsePicture, ThemedButtonGetsTheCachedImageListWithAGreyedDisabledState)
{
    ASSERT_TRUE(testing_support::ThemesActive()) << "this prefix runs without visual styles";
    CMainDlg dialog;
    HIMAGELIST lists[2] = {};
    HBITMAP plain[2] = {};
    COLORREF normal = 0, disabled = 0, background = 0;
    int count = 0;
    RunDialog(dialog, [&](Driver &, HWND hDialog) {
        HWND hBrowse = GetDlgItem(hDialog, IDC_BROWSE);
        // The first pass looks at the button as the dialog opened, the second after a colour
        // change; both must show the same list and no plain bitmap.
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                SendMessageA(hDialog, WM_SYSCOLORCHANGE, 0, 0);
            BUTTON_IMAGELIST list = {};
            SendMessageA(hBrowse, BCM_GETIMAGELIST, 0, (LPARAM)&list);
            lists[i] = list.himl;
            plain[i] = (HBITMAP)SendMessageA(hBrowse, BM_GETIMAGE, IMAGE_BITMAP, 0);
        }
        count = ImageList_GetImageCount(lists[0]);
        // A themed button picks its image by state, counted from 0: normal is image 0 and disabled
        // is image 3, of six in all.
        IMAGEINFO info[2] = {};
        // The images share one bitmap, so rcImage gives where each begins, and pixel positions are
        // added to its left and top. The pixels are read before Cancel is clicked, while the
        // button still uses the list.
        ImageList_GetImageInfo(lists[0], 0, &info[0]);
        ImageList_GetImageInfo(lists[0], 3, &info[1]);
        // Column 5 of row 9 is the yellow front of the folder; 0,0 is the light grey background.
        normal = PixelOf(info[0].hbmImage, info[0].rcImage.left + 5, info[0].rcImage.top + 9);
        disabled = PixelOf(info[1].hbmImage, info[1].rcImage.left + 5, info[1].rcImage.top + 9);
        // Read from the mask, not the picture: a white mask pixel lets the button show through.
        background = PixelOf(info[1].hbmMask, info[1].rcImage.left, info[1].rcImage.top);
        Driver::Click(hDialog, IDCANCEL);
    });
    ASSERT_NE(nullptr, lists[0]);
    EXPECT_EQ(lists[0], lists[1]) << "a colour change must reuse the cached list";
    EXPECT_EQ(nullptr, plain[0]);
    EXPECT_EQ(nullptr, plain[1]);
    EXPECT_EQ(6, count);
    EXPECT_EQ(RGB(255, 255, 0), normal);
    // Yellow: L = (152 * 255 + 76 * 255) >> 8 = 227, grey (227 + 579) >> 2 = 201.
    EXPECT_EQ(RGB(201, 201, 201), disabled);
    EXPECT_EQ(RGB(255, 255, 255), background) << "light grey must be transparent";
}

}  // namespace
