// The folder chooser, run directly and through the main dialog's browse button, as a user drives it.
#include "app/mainapp.h"
#include "common/dropblock_win32.h"
#include "common/processcounts_win32.h"
#include "common/tempfolder.h"
#include "driver.h"
#include "ui/pathdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Rectangles compared and printed by the checks below (RECT lives in the global namespace).
static bool operator==(const RECT &a, const RECT &b)
{
    return EqualRect(&a, &b) != FALSE;
}
static std::ostream &operator<<(std::ostream &out, const RECT &r)
{
    // A failed check prints the rectangle as left,top and right,bottom; the dialog that later
    // closes at 123,87 with size 520 by 470 reads (123,87 643,557).
    return out << "(" << r.left << "," << r.top << " " << r.right << "," << r.bottom << ")";
}

namespace {

using testing_support::Driver;
using testing_support::Fields;
using testing_support::ExpectNothingLeftBehind;
using testing_support::MakeDrop;
using testing_support::CountProcess;
using testing_support::MessageBoxSeen;
using testing_support::ProcessCounts;
using testing_support::ReadFields;
using testing_support::RunDriven;
using testing_support::TempFolder;
using testing_support::TypeFields;

const char kCaption[] = "Verzeichnis wählen";
// Both expected boxes leave the owner out. It differs from run to run, so the test of refused
// paths compares it with the chooser's window separately.
const MessageBoxSeen kCannotCreate = {"Fehler", "Der Pfad kann nicht erzeugt werden !", "OK", "error"};
const MessageBoxSeen kDoesNotExist = {"Fehler", "Der Pfad existiert nicht !", "OK", "error"};

// The chain of rows the temporary folder itself gives: C:\ and each folder down to it.
std::vector<std::string> ChainOf(const std::string &path)
{
    std::vector<std::string> rows = {path.substr(0, 3)};
    for (size_t at = 3; at < path.size();) {
        size_t end = path.find('\\', at);
        // The last name has no separator behind it. Its end is then the end of the string, which
        // puts at one past the size and ends the loop.
        end = end == std::string::npos ? path.size() : end;
        rows.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    // The first vector comes in by value, so a chain kept by a test can be joined with several
    // different endings and stays as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The chooser's windows as the script sees them.
struct Chooser {
    // The references and the window handle belong to a dialog that is running. They are good
    // inside the script and not after the dialog has closed.
    CPathDlg &dialog;
    Driver &driver;
    HWND hWnd;

    // Controls are looked up again at each call, which gives null once the dialog is gone.
    HWND Item(int id) const { return GetDlgItem(hWnd, id); }
    std::string PathBox() const { return Driver::ItemText(hWnd, IDC_PD_PATH); }

    // The rows once a listing whose current folder is current has reached the
    // list box; empty (and a failure) after ten seconds.
    std::vector<std::string> Rows(const std::string &current) const
    {
        // 500 rounds of 20 ms make the ten seconds. The Sleep stands in the loop's step, so a
        // round left early by continue waits as well. A wait can end at once if a listing with the
        // same current name is already there, so a script should move to a folder of another name
        // to see a change.
        for (int i = 0; i < 500; ++i, Sleep(20)) {
            int row = dialog.GetCurrentRow();
            if (row < 0 || dialog.GetRowText(row) != current)
                continue;
            std::vector<std::string> rows;
            // The number of rows read so far is the next index to ask for, and an empty text marks
            // the end of the rows.
            for (std::string text; !(text = dialog.GetRowText((int)rows.size())).empty();)
                rows.push_back(text);
            // The dialog's own rows and the list box need not change at the same moment. With
            // unequal counts the rows are thrown away and read afresh in the next round, so a
            // script does not click on a row the list box lacks.
            if ((int)SendMessageA(Item(IDC_PD_FOLDERS), LB_GETCOUNT, 0, 0) == (int)rows.size())
                return rows;
        }
        // A nonfatal failure lets the script go on to its Cancel or OK. Stopping here would leave
        // the dialog open and DoModal waiting.
        ADD_FAILURE() << "no listing of " << current;
        return {};
    }
    // LB_GETCURSEL answers LB_ERR, which is -1, when no row is selected.
    int Selected() const { return (int)SendMessageA(Item(IDC_PD_FOLDERS), LB_GETCURSEL, 0, 0); }

    // A double-click on a row of the folder list, by mouse messages.
    void DoubleClick(int row) const
    {
        HWND hList = Item(IDC_PD_FOLDERS);
        // A row outside the visible part has an item rectangle outside the list's client area.
        // Scrolling it into view first makes the point computed below one that a mouse could hit.
        SendMessageA(hList, LB_SETTOPINDEX, (WPARAM)row, 0);
        RECT rect = {};
        SendMessageA(hList, LB_GETITEMRECT, (WPARAM)row, (LPARAM)&rect);
        // The point lies 40 pixels in from the row's left edge and halfway down it: a row from 26
        // to 39 is hit at 32.
        LPARAM at = MAKELPARAM(rect.left + 40, (rect.top + rect.bottom) / 2);
        // The messages follow the order in which Windows reports a double-click: down, up,
        // double-click, up. They are posted, so this method returns before the dialog has acted on
        // them, and a script has to wait for the result, with Rows for instance.
        PostMessageA(hList, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(hList, WM_LBUTTONUP, 0, at);
        PostMessageA(hList, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageA(hList, WM_LBUTTONUP, 0, at);
    }
    void TypeAndOk(const std::string &text) const
    {
        // What OK does depends on the text. A path that is not listed yet is listed and the dialog
        // stays open; a path that is listed already is taken. Scripts therefore press OK a second
        // time to accept a new path.
        Driver::SetItemText(hWnd, IDC_PD_PATH, text);
        Driver::Click(hWnd, IDOK);
    }
    // The message is sent, so the selection has settled when the call returns. The cast through
    // unsigned char keeps a character above 127 from being widened to a negative number.
    void Type(char c) const { SendMessageA(Item(IDC_PD_FOLDERS), WM_CHAR, (WPARAM)(unsigned char)c, 1); }
    // Picks a drive by arrow keys in the drive box, as the user does, until
    // the path box is on it. A key selects and reports in one step on the
    // dialog's thread; a selection set from here and a report posted after it
    // would let a listing that ends in between put the box back on the drive
    // of the path, and the report then find nothing to do.
    void ChooseDrive(const std::string &text) const
    {
        HWND hDrives = Item(IDC_PD_DRIVES);
        int target = -1;
        int count = (int)SendMessageA(hDrives, CB_GETCOUNT, 0, 0);
        // The item data of the drive box points to the drive's path, such as C:\, and that is
        // compared here rather than the label the box shows. The pointer can be read directly
        // because the script runs in the dialog's process.
        for (int i = 0; i < count && target < 0; ++i)
            if (_stricmp((const char *)SendMessageA(hDrives, CB_GETITEMDATA, i, 0), text.c_str()) == 0)
                target = i;
        if (target < 0) {
            ADD_FAILURE() << "no drive " << text;
            return;
        }
        // Two characters, the drive letter and the colon, decide whether the path has arrived.
        // Asked for Z:\, the method is content with Z:\tmp, since the chooser returns to the
        // folder it last showed on that drive.
        for (int i = 0; i < 500; ++i, Sleep(20)) {
            if (_strnicmp(PathBox().c_str(), text.c_str(), 2) == 0)
                return;
            // On the drive already while the path is not: the listing still
            // to end moves the box to the path's drive first.
            int selected = (int)SendMessageA(hDrives, CB_GETCURSEL, 0, 0);
            // One key goes out per round, towards the target: from entry 1 to entry 3 the down key
            // is needed twice. With nothing selected the index is -1 and the key is again the down
            // key. If a finished listing moves the box back, the next round reads the new index
            // and presses on from there.
            if (selected != target)
                SendMessageA(hDrives, WM_KEYDOWN, selected < target ? VK_DOWN : VK_UP, 1);
        }
        ADD_FAILURE() << "the path never went to drive " << text;
    }
};

// The chooser's stored view settings; -1 when a value is missing.
int ReadSetting(const char *name)
{
    // The type filter makes a value that is not a DWORD count as missing. Since the stored
    // switches are 0 or 1, -1 cannot be confused with either of them.
    DWORD value = 0, size = sizeof(value);
    return RegGetValueA(HKEY_CURRENT_USER, kPathDlgSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS
               ? (int)value
               : -1;
}
void WriteSetting(const char *name, int value)
{
    DWORD data = (DWORD)value;
    RegSetKeyValueA(HKEY_CURRENT_USER, kPathDlgSettingsKey, name, REG_DWORD, &data, sizeof(data));
}

// Runs the chooser modally with options; script drives it. Returns DoModal's
// result. The path box is a plain one unless breadCrumb asks for its segment
// view; the list shows unless tree asks for the tree view.
INT_PTR RunChooser(CPathDlg &dialog, uint32_t options, const std::function<void(Chooser &)> &script,
                   bool breadCrumb = false, bool tree = false)
{
    // The dialog stores its view when it closes, so a setting left by an earlier run would decide
    // the next one. Both values are therefore written before DoModal, and a test that reads them
    // afterwards sees what this run stored.
    WriteSetting("PathDlgBreadCrumb", breadCrumb);
    WriteSetting("PathDlgTreeMode", tree);
    INT_PTR result = 0;
    // DoModal does not return until the dialog ends. The script must therefore finish by closing
    // it, with OK, Cancel or a double-click that accepts; otherwise the result is never set.
    RunDriven([&] { result = dialog.DoModal(options); },
              [&](Driver &driver) {
                  // No caption is given here because a test may have replaced it with SetTitle.
                  HWND hWnd = driver.WaitForDialog(nullptr);
                  // A fatal assertion leaves just this lambda. The script is then skipped, and the
                  // checks of the calling test still run on its starting values.
                  ASSERT_NE(nullptr, hWnd);
                  Chooser chooser = {dialog, driver, hWnd};
                  script(chooser);
              });
    return result;
}
INT_PTR RunChooser(CPathDlg &dialog, const std::function<void(Chooser &)> &script)
{
    // With both flags a missing folder is created on acceptance. PATHDLG_MUSTEXIST without
    // PATHDLG_CREATE refuses it with a message, as the test of refused paths shows.
    return RunChooser(dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE, script);
}

// The process's current folder for one test.
class CurrentFolder {
public:
    // The previous folder is read in the initializer, before the body changes it. The current
    // folder belongs to the whole process, and Windows does not remove a folder that is one, so an
    // object of this class is declared after its TempFolder: it is then destroyed first and leaves
    // the folder in time.
    explicit CurrentFolder(const std::string &path) : m_strPrevious(Get()) { SetCurrentDirectoryA(path.c_str()); }
    ~CurrentFolder() { SetCurrentDirectoryA(m_strPrevious.c_str()); }
    static std::string Get()
    {
        char path[MAX_PATH];
        // The function returns the length without the terminating zero, which is the length the
        // string needs.
        return std::string(path, GetCurrentDirectoryA(sizeof(path), path));
    }

private:
    std::string m_strPrevious;
};

// Compares the running dialog with a table in dialog units. Deviations are collected as text while
// the dialog is open and checked once it has closed, so one run reports the full list of wrong
// controls.
TEST(PathDialog, ControlsAreTheTemplatesInItsPlaces)
{
    CPathDlg dialog;
    // In units the last two numbers are width and height, not the right and bottom edges. A height
    // of 0 means that the height is not compared.
    struct Control {
        int id;
        std::string className, text;
        RECT units;
        bool visible;
    };
    std::vector<Control> expected = {
        {IDC_PD_PATH, "ComboBox", "", {5, 15, 210, 0}, true},
        {IDC_PD_FOLDERS, "ListBox", "", {5, 30, 210, 218}, true},
        {IDC_PD_DRIVES, "ComboBox", "", {5, 260, 210, 0}, true},
        {IDOK, "Button", "OK", {220, 5, 60, 14}, true},
        {IDCANCEL, "Button", "Abbrechen", {220, 25, 60, 14}, true},
        {IDC_PD_UP, "Button", "Aufwärts", {220, 65, 60, 14}, true},
        {IDC_PD_BREADCRUMB, "Button", "Brotkrumen", {220, 250, 63, 10}, true},
        {IDC_PD_TREEVIEW, "Button", "Baum anzeigen", {220, 262, 63, 10}, true},
        {IDC_PD_DRIVE_LABEL, "Static", "Laufwerk:", {5, 250, 32, 8}, true},
        {IDC_PD_PATH_LABEL, "Static", "Verzeichnisname:", {5, 5, 56, 8}, true},
    };
    std::vector<std::string> problems;
    std::string caption;
    LONG_PTR userData = 0;
    DWORD style = 0;
    RunChooser(dialog, [&](Chooser &c) {
        caption = Driver::Text(c.hWnd);
        userData = GetWindowLongPtrA(c.hWnd, GWLP_USERDATA);
        style = (DWORD)GetWindowLongPtrA(c.hWnd, GWL_STYLE);
        for (const Control &control : expected) {
            HWND hControl = c.Item(control.id);
            char className[32] = "";
            GetClassNameA(hControl, className, sizeof(className));
            RECT pixels = control.units;
            // MapDialogRect scales left and right by the horizontal and top and bottom by the
            // vertical base unit of the dialog's font. A width and a height stored in right and
            // bottom are thereby converted correctly too.
            MapDialogRect(c.hWnd, &pixels);
            RECT actual;
            GetWindowRect(hControl, &actual);
            // The window rectangle is in screen coordinates; mapped as two points it becomes
            // relative to the dialog's client area, like the template's positions.
            MapWindowPoints(nullptr, c.hWnd, (POINT *)&actual, 2);
            // The list starts 6 pixels lower than its template; combo boxes show their closed height.
            int top = pixels.top + (control.id == IDC_PD_FOLDERS ? 6 : 0);
            // The list starts lower but keeps its bottom edge, so its height shrinks by the same 6
            // pixels. A template top of 60 and height of 436 become 66 and 430, and both end at
            // 496.
            int height = control.id == IDC_PD_FOLDERS ? pixels.bottom - 6 : pixels.bottom;
            bool placed = actual.left == pixels.left && actual.top == top &&
                          actual.right - actual.left == pixels.right &&
                          (height == 0 || actual.bottom - actual.top == height);
            // Combo boxes show a path or a drive, not a template text.
            bool combo = control.className == "ComboBox";
            if (_stricmp(className, control.className.c_str()) != 0 ||
                (!combo && Driver::Text(hControl) != control.text) || !placed ||
                (IsWindowVisible(hControl) != FALSE) != control.visible)
                problems.push_back(std::to_string(control.id) + " " + className + " \"" + Driver::Text(hControl) +
                                   "\"");
        }
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_EQ(std::vector<std::string>{}, problems);
    EXPECT_EQ(kCaption, caption);
    EXPECT_EQ(199, userData);
    // The style is masked with the three bits of interest, so other style bits do not affect the
    // check.
    EXPECT_EQ((DWORD)(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));

    // The title is kept in the dialog object and applies to its next run; a null title brings the
    // default caption back. That is why one object is used for the three runs.
    dialog.SetTitle("Projektordner");
    RunChooser(dialog, [&](Chooser &c) {
        caption = Driver::Text(c.hWnd);
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_EQ("Projektordner", caption);
    dialog.SetTitle(nullptr);
    RunChooser(dialog, [&](Chooser &c) {
        caption = Driver::Text(c.hWnd);
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_EQ(kCaption, caption);
}

// Checks the clean-up of a path without opening a dialog. Outer blanks go, forward slashes become
// backslashes, doubled separators shrink to one and .. is resolved, while the case of the drive
// letter stays. A drive root keeps its separator, because C: without it would mean something else.
TEST(PathDialog, SetPathMakesAFullPathWithoutTrailingSeparators)
{
    TempFolder temp;
    // The relative case Sub is completed with the process's current folder, which is set here to a
    // known place.
    CurrentFolder current(temp.Path());
    struct {
        const char *text;
        std::string path;
    } cases[] = {
        {"C:\\Work\\", "C:\\Work"}, {"  C:/Work//App/ \t", "C:\\Work\\App"},
        {"C:\\", "C:\\"},           {"c:\\Work\\..\\Other", "c:\\Other"},
        {"Sub", temp / "Sub"},      {"\\\\", "\\\\"},
    };
    CPathDlg dialog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.path, dialog.SetPath(c.text));
        EXPECT_EQ(c.path, dialog.GetPath(0));
    }
    // Index 5 is the last case, whose path the dialog still holds after the loop. A case added
    // behind it must be matched by a new index here.
    EXPECT_EQ(cases[5].path, dialog.SetPath(nullptr)) << "null keeps the path";
    EXPECT_EQ("", dialog.GetPath(1)) << "the result comes from OK only";
}

// The results tell apart a folder that exists already (2), one that was made (1) and a failure
// (0). A file fails both as the path itself and as a parent within it.
TEST(PathDialog, CreatePathMakesMissingFoldersWithTheirParents)
{
    TempFolder temp;
    temp.Write("File.txt", "x");
    temp.MakeFolder("Exists");
    char missingDrive[] = "?:\\Neu";
    // Bit 0 of the drive mask stands for A:, so the letter minus A is the bit to test. The loop
    // does not stop at a hit: it runs down to D and ends with the lowest free letter. With C: and
    // Z: in use that is D. If no letter is free, the question mark stays, which is not a valid
    // drive.
    for (char letter = 'Z'; letter >= 'D'; --letter)
        if (!(GetLogicalDrives() & (1u << (letter - 'A'))))
            missingDrive[0] = letter;
    struct {
        std::string path;
        int result;
        // The name as the temporary folder's tree lists it, with forward slashes and one at the
        // end for a folder; null where nothing new is expected.
        const char *made;
    } cases[] = {
        {temp / "Exists", 2, nullptr},   {"C:\\", 2, nullptr},
        {temp / "A\\B\\C", 1, "A/B/C/"}, {temp / "Exists\\Neu\\", 1, "Exists/Neu/"},
        {temp / "File.txt", 0, nullptr}, {temp / "File.txt\\Sub", 0, nullptr},
        {missingDrive, 0, nullptr},      {"1:\\Neu", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.result, CPathDlg::CreatePath(c.path.c_str()));
        if (c.made) {
            EXPECT_EQ(1u, temp.Tree().count(c.made));
        }
    }
    EXPECT_EQ(0, CPathDlg::CreatePath(nullptr));
}

// An existing folder opens itself and a file opens its folder. A missing or empty path falls back
// to the process's current folder, which holds Zeta so that its listing cannot be mistaken for
// that of Work.
TEST(PathDialog, StartPathOpensItsFolderTheFilesFolderOrTheCurrentFolder)
{
    TempFolder temp;
    temp.MakeFolder("Work/App/Debug");
    temp.MakeFolder("Work/App/res");
    temp.Write("Work/App/App.dsp", "x");
    temp.MakeFolder("Current/Zeta");
    CurrentFolder current(temp / "Current");
    const auto work = ChainOf(temp / "Work");
    struct {
        std::string start, current;
        std::vector<std::string> rows;
        std::string pathBox;
    } cases[] = {
        {temp / "Work\\App", "App", Joined(work, {"App", "Debug", "res"}), temp / "Work\\App"},
        {temp / "Work\\App\\App.dsp", "App", Joined(work, {"App", "Debug", "res"}), temp / "Work\\App"},
        {temp / "Work\\Missing", "Current", Joined(ChainOf(temp / "Current"), {"Zeta"}), temp / "Current"},
        {"", "Current", Joined(ChainOf(temp / "Current"), {"Zeta"}), temp / "Current"},
    };
    for (bool breadCrumb : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE((breadCrumb ? "breadcrumb view, " : "list view, ") + c.start);
            // A new object for each case starts without a path or rows from the case before.
            CPathDlg dialog;
            dialog.SetPath(c.start.c_str());
            std::vector<std::string> rows;
            std::string pathBox;
            // -2 is neither a row nor the list box's -1 for no selection, so a script that did not
            // run cannot pass for a result.
            int selected = -2;
            RunChooser(
                dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
                [&](Chooser &chooser) {
                    rows = chooser.Rows(c.current);
                    pathBox = chooser.PathBox();
                    selected = chooser.Selected();
                    Driver::Click(chooser.hWnd, IDCANCEL);
                },
                breadCrumb);
            EXPECT_EQ(c.rows, rows);
            EXPECT_EQ(c.pathBox, pathBox);
            // The dialog object still knows its current row after the window is gone; the list
            // box's selection had to be read before Cancel.
            EXPECT_EQ(dialog.GetCurrentRow(), selected) << "the current folder's row is selected";
        }
}

TEST(PathDialog, DriveRootAndNetworkFormStartPaths)
{
    CPathDlg dialog;
    dialog.SetPath("C:\\");
    std::vector<std::string> rows;
    std::string pathBox;
    RunChooser(dialog, [&](Chooser &c) {
        rows = c.Rows("C:\\");
        pathBox = c.PathBox();
        // One OK must be enough here, since c: means the root that is already listed. Waiting for
        // the window to go proves that the dialog closed without a second one.
        c.TypeAndOk("c:");
        Driver::WaitUntilGone(c.hWnd);
    });
    // A fatal check, because the search for a folder below makes sense with rows alone.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(0, dialog.GetCurrentRow());
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "windows"));
    EXPECT_EQ("C:\\", pathBox);
    // With C:\ listed, c: is C:\ and OK takes it at once.
    EXPECT_EQ("c:", dialog.GetPath(0));
    EXPECT_EQ("c:\\", dialog.GetPath(1));

    // Without a network, a share cannot be reached: the chain begins at the
    // network's entry and the path stays as given.
    CPathDlg network;
    // SetPath turns the slashes round, so //Server/Share appears in the path box as
    // \\Server\Share.
    network.SetPath("//Server/Share");
    RunChooser(network, [&](Chooser &c) {
        rows = c.Rows("Share");
        pathBox = c.PathBox();
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_EQ((std::vector<std::string>{"Netzwerkumgebung", "Server", "Share"}), rows);
    EXPECT_EQ("\\\\Server\\Share", pathBox);
}

// Wine reaches \\host\share through the folder dosdevices\unc\host\share of
// its prefix: a share that answers, made for one test and removed after it
// with every folder it needed.
class WineShare {
public:
    WineShare(const std::string &host, const std::string &share)
    {
        char prefix[MAX_PATH];
        // The function returns 0 for an unset variable and the size it needs for a value too long
        // for the buffer. Both leave m_made empty, so Made is false and the test is skipped.
        const DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof(prefix));
        if (length == 0 || length >= sizeof(prefix))
            return;
        // Z: is the Linux root.
        const std::filesystem::path unc = std::filesystem::path(std::string("Z:") + prefix) / "dosdevices" / "unc";
        std::error_code error;
        // A host folder that exists already belongs to someone else. Nothing is made in it, and
        // with m_made still empty the destructor removes nothing.
        if (std::filesystem::exists(unc / host, error))
            return;
        // Remembers the topmost folder that has to be created: the host's if unc is there already,
        // otherwise unc itself. It must be determined before the folders are made, since
        // afterwards both exist and the destructor could not tell which to remove.
        m_made = std::filesystem::exists(unc, error) ? unc / host : unc;
        if (!std::filesystem::create_directories(unc / host / share, error))
            m_made.clear();
    }
    ~WineShare()
    {
        std::error_code error;
        // Removes the share together with the folders a test made in it. The form with an error
        // code is used because an exception must not leave a destructor.
        if (!m_made.empty())
            std::filesystem::remove_all(m_made, error);
    }
    // A copy would remove the share when it was destroyed, while the original still counted on it.
    WineShare(const WineShare &) = delete;
    WineShare &operator=(const WineShare &) = delete;

    bool Made() const { return !m_made.empty(); }

private:
    std::filesystem::path m_made;
};

// Wine has no network to browse: its network neighbourhood lists nothing, so
// only a share reached through the file system can be shown.
TEST(PathDialog, AReachableShareIsOfferedAsADriveAndListedWithItsSubfolders)
{
    // Declared before the dialogs, so the share outlives them and goes last.
    WineShare made("tamberluxhost", "Daten");
    if (!made.Made())
        GTEST_SKIP() << "a share is made through Wine's prefix";
    // CreateDirectoryA makes one level at a time, hence Projekte stands before Projekte\Demo.
    for (const char *sub : {"Projekte", "Projekte\\Demo", "Archiv"})
        ASSERT_TRUE(CreateDirectoryA((std::string("\\\\tamberluxhost\\Daten\\") + sub).c_str(), nullptr));
    const std::string share = "\\\\tamberluxhost\\Daten";
    struct {
        std::string start, current;
        std::vector<std::string> rows;
        std::string drive;  // selected in the drive box
    } cases[] = {
        // Not listed by its server: the share itself is offered as a drive,
        // and the chain begins at it.
        {share, share, {share, "Archiv", "Projekte"}, share + "\\"},
        // A folder its share lists: the chain from the network's entry down.
        {share + "\\Projekte", "Projekte", {"Netzwerkumgebung", "tamberluxhost", "Daten", "Projekte", "Demo"},
         "Netzwerksumgebung"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        CPathDlg dialog;
        dialog.SetPath(c.start.c_str());
        std::vector<std::string> rows, drives;
        std::string pathBox, drive;
        RunChooser(dialog, [&](Chooser &chooser) {
            rows = chooser.Rows(c.current);
            pathBox = chooser.PathBox();
            HWND hDrives = chooser.Item(IDC_PD_DRIVES);
            // The texts are copied while the dialog is open, because the pointers lead into data
            // of its drive box.
            for (int i = 0; i < (int)SendMessageA(hDrives, CB_GETCOUNT, 0, 0); ++i)
                drives.push_back((const char *)SendMessageA(hDrives, CB_GETITEMDATA, i, 0));
            const int selected = (int)SendMessageA(hDrives, CB_GETCURSEL, 0, 0);
            drive = selected < 0 ? "" : drives[(size_t)selected];
            Driver::Click(chooser.hWnd, IDCANCEL);
        });
        EXPECT_EQ(c.rows, rows);
        EXPECT_EQ(c.start, pathBox);
        EXPECT_EQ(c.drive, drive);
        // Works in both directions: the share must be among the drives when it is the expected
        // selection, and must not be there when the network entry is.
        EXPECT_EQ(c.drive == share + "\\", std::find(drives.begin(), drives.end(), share + "\\") != drives.end());
    }
}

// Returns the edit inside the path box's combo box. Windows requires cbSize to be set before the
// call; if the box is not found, the zeroed structure yields a null handle, which counts as not
// visible.
HWND PathBoxEdit(HWND hChooser)
{
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    GetComboBoxInfo(GetDlgItem(hChooser, IDC_PD_PATH), &info);
    return info.hwndItem;
}

// In the breadcrumb view the path box shows the path as segments: the list's
// double-clicks and the drive box set it there, without opening its edit.
TEST(PathDialog, DoubleClicksGoUpTheChainIntoSubfoldersAndAcceptTheCurrentFolder)
{
    TempFolder temp;
    temp.MakeFolder("Work/App/Debug");
    temp.MakeFolder("Work/Lib");
    const auto work = ChainOf(temp / "Work");
    const int workRow = (int)work.size() - 1;
    for (bool breadCrumb : {false, true}) {
        SCOPED_TRACE(breadCrumb ? "breadcrumb view" : "list view");
        CPathDlg dialog;
        dialog.SetPath((temp / "Work\\App").c_str());
        std::vector<std::vector<std::string>> seen;
        std::vector<std::string> pathBoxes;
        bool editShown = false;
        INT_PTR result = RunChooser(
            dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
            [&](Chooser &c) {
                // The row numbers below are right for this listing, so it has to be complete
                // before the first double-click.
                c.Rows("App");
                if (!breadCrumb)
                    Driver::Screenshot(c.hWnd, "pathdlg-list");
                c.DoubleClick(workRow);
                seen.push_back(c.Rows("Work"));
                pathBoxes.push_back(c.PathBox());
                c.DoubleClick(workRow + 2);
                seen.push_back(c.Rows("Lib"));
                pathBoxes.push_back(c.PathBox());
                editShown = IsWindowVisible(PathBoxEdit(c.hWnd)) != FALSE;
                // Lib is now the current folder at workRow + 1. A double-click on the current
                // folder accepts it and ends the dialog, so no further step follows.
                c.DoubleClick(workRow + 1);
            },
            breadCrumb);
        EXPECT_EQ(Joined(work, {"App", "Lib"}), seen[0]);
        EXPECT_EQ(Joined(work, {"Lib"}), seen[1]);
        EXPECT_EQ((std::vector<std::string>{temp / "Work", temp / "Work\\Lib"}), pathBoxes);
        // The edit is visible in the plain view and stays hidden in the breadcrumb view, although
        // the path changed twice.
        EXPECT_EQ(!breadCrumb, editShown);
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(temp / "Work\\Lib", dialog.GetPath(0));
        EXPECT_EQ(temp / "Work\\Lib\\", dialog.GetPath(1));
    }
}

// A missing path gets its rows on the first OK without being made on disk, which gives the user a
// chance to look at it. The second OK makes both missing levels and closes.
TEST(PathDialog, TypedPathIsListedOnTheFirstOkAndCreatedOnTheSecond)
{
    TempFolder temp;
    temp.MakeFolder("Work");
    CPathDlg dialog;
    dialog.SetPath((temp / "Work").c_str());
    const std::string typed = temp / "Work\\Neu\\Tiefer";
    // The starting values are the opposite of what is expected, so the checks fail if the script
    // did not get this far.
    bool openAfterFirst = false, madeAfterFirst = true;
    std::vector<std::string> rows;
    INT_PTR result = RunChooser(dialog, [&](Chooser &c) {
        c.Rows("Work");
        c.TypeAndOk(typed + "\\");
        rows = c.Rows("Tiefer");
        openAfterFirst = IsWindow(c.hWnd) != FALSE;
        madeAfterFirst = GetFileAttributesA(typed.c_str()) != INVALID_FILE_ATTRIBUTES;
        Driver::Click(c.hWnd, IDOK);
    });
    EXPECT_TRUE(openAfterFirst);
    EXPECT_FALSE(madeAfterFirst);
    EXPECT_EQ(Joined(ChainOf(temp / "Work"), {"Neu", "Tiefer"}), rows);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(typed, dialog.GetPath(0));
    EXPECT_EQ(1u, temp.Tree().count("Work/Neu/Tiefer/"));
}

// A refusal shows a box owned by the chooser, leaves the typed path in place and creates nothing;
// only Cancel then ends the dialog.
TEST(PathDialog, RefusedPathsGiveTheirMessageAndTheDialogStays)
{
    TempFolder temp;
    temp.MakeFolder("Work");
    std::string missingDrive = "?:\\Projekte";
    // The lowest free letter from D to Y wins, as each later hit replaces the one before.
    for (char letter = 'Y'; letter >= 'D'; --letter)
        if (!(GetLogicalDrives() & (1u << (letter - 'A'))))
            missingDrive[0] = letter;
    struct {
        const char *label;
        uint32_t options;
        std::string typed;
        MessageBoxSeen box;
    } cases[] = {
        {"no such drive", PATHDLG_MUSTEXIST | PATHDLG_CREATE, missingDrive, kCannotCreate},
        {"a file in the way", PATHDLG_MUSTEXIST | PATHDLG_CREATE, temp / "File.txt\\Sub", kCannotCreate},
        {"missing, not created", PATHDLG_MUSTEXIST, temp / "Work\\Neu", kDoesNotExist},
    };
    // The table above holds path texts and nothing more, so the file can be written after it, as
    // long as it exists before the first run.
    temp.Write("File.txt", "x");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CPathDlg dialog;
        dialog.SetPath((temp / "Work").c_str());
        MessageBoxSeen box;
        bool stayed = false;
        std::string pathBox;
        HWND hChooser = nullptr;
        INT_PTR result = RunChooser(dialog, c.options, [&](Chooser &chooser) {
            hChooser = chooser.hWnd;
            chooser.Rows("Work");
            chooser.TypeAndOk(c.typed);
            // The first OK lists the typed path, and its current row carries the last part of the
            // name: Neu for Work\Neu. Pressing OK again before that listing has arrived would not
            // yet test the acceptance.
            chooser.Rows(c.typed.substr(c.typed.rfind('\\') + 1));
            Driver::Click(chooser.hWnd, IDOK);
            box = chooser.driver.AnswerMessageBox(chooser.hWnd, IDOK);
            // Gives the dialog time to close, should the answer to the box wrongly end it, before
            // its visibility is read.
            Sleep(100);
            stayed = IsWindowVisible(chooser.hWnd) != FALSE;
            pathBox = chooser.PathBox();
            Driver::Click(chooser.hWnd, IDCANCEL);
        });
        EXPECT_EQ(c.box, box);
        EXPECT_EQ(hChooser, box.owner);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(c.typed, pathBox);
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(0u, temp.Tree().count("Work/Neu/"));
    }
}

// The chooser remembers a folder for each drive while it is open. The script goes from C: to Z:,
// changes the folder there, and returns to each drive once to see whether its folder comes back.
TEST(PathDialog, DriveBoxGoesToTheFolderLastShownOnEachDrive)
{
    TempFolder temp;
    temp.MakeFolder("Work/App");
    // The test relies on a drive Z: with a folder tmp, and on the process's current folder being
    // on Z: below the root.
    const std::string zFolder = "Z:\\tmp";
    for (bool breadCrumb : {false, true}) {
        SCOPED_TRACE(breadCrumb ? "breadcrumb view" : "list view");
        CPathDlg dialog;
        dialog.SetPath((temp / "Work\\App").c_str());
        std::vector<std::string> pathBoxes;
        std::string shownDrive;
        RunChooser(
            dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
            [&](Chooser &c) {
                c.Rows("App");
                HWND hDrives = c.Item(IDC_PD_DRIVES);
                int selected = (int)SendMessageA(hDrives, CB_GETCURSEL, 0, 0);
                shownDrive = selected < 0 ? "" : (const char *)SendMessageA(hDrives, CB_GETITEMDATA, selected, 0);
                // Z: without a folder of its own yet: the drive's current folder.
                c.ChooseDrive("Z:\\");
                // The part behind the last backslash is the name of the current row. At a drive
                // root that part would be empty and the wait would fail.
                c.Rows(CurrentFolder::Get().substr(CurrentFolder::Get().rfind('\\') + 1));
                pathBoxes.push_back(c.PathBox());
                // One OK lists the folder and leaves the dialog open, which makes it the folder to
                // come back to on Z:.
                c.TypeAndOk(zFolder);
                c.Rows("tmp");
                c.ChooseDrive("C:\\");
                c.Rows("App");
                pathBoxes.push_back(c.PathBox());
                c.ChooseDrive("Z:\\");
                c.Rows("tmp");
                pathBoxes.push_back(c.PathBox());
                Driver::Click(c.hWnd, IDCANCEL);
            },
            breadCrumb);
        EXPECT_EQ("C:\\", shownDrive);
        EXPECT_EQ((std::vector<std::string>{CurrentFolder::Get(), temp / "Work\\App", zFolder}), pathBoxes);
    }
}

// The subfolders are sorted without regard to case, as Alpha, apple, Avocado and Beta, and letters
// match in either case. The pauses between keys are part of the test, because time decides whether
// a letter extends the search or starts a new one.
TEST(PathDialog, TypedLettersSelectTheNextNameThatBeginsWithThem)
{
    TempFolder temp;
    for (const char *name : {"Start/Alpha", "Start/apple", "Start/Avocado", "Start/Beta"})
        temp.MakeFolder(name);
    CPathDlg dialog;
    dialog.SetPath((temp / "Start").c_str());
    std::vector<std::string> selected;
    RunChooser(dialog, [&](Chooser &c) {
        auto rows = c.Rows("Start");
        // The rows read at the start stay valid, since typing moves the selection without changing
        // the listing.
        auto note = [&] { selected.push_back(c.Selected() < 0 ? "-" : rows[(size_t)c.Selected()]); };
        c.Type('a');  // the first a after the current folder
        note();
        c.Type('a');  // the same letter again steps on
        note();
        c.Type('v');  // a second letter narrows the search from the selection
        note();
        c.Type('x');  // nothing begins with avx: the selection stays
        note();
        Sleep(1100);
        c.Type('b');  // after a pause a new search
        note();
        Sleep(800);
        c.Type('U');  // more than 750 ms after one letter: a new search, which wraps round
        note();
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_EQ((std::vector<std::string>{"Alpha", "apple", "Avocado", "Avocado", "Beta", "users"}), selected);
}

TEST(PathDialog, DroppedItemsAreListedAndUpGoesToTheParent)
{
    TempFolder temp;
    temp.MakeFolder("Work/App/Debug");
    temp.Write("Work/Lib/Lib.dsp", "x");
    CPathDlg dialog;
    dialog.SetPath((temp / "Work\\App").c_str());
    std::vector<std::string> pathBoxes;
    std::vector<LRESULT> answers;
    RunChooser(dialog, [&](Chooser &c) {
        c.Rows("App");
        // A file dropped on the list: its folder.
        answers.push_back(SendMessageA(c.Item(IDC_PD_FOLDERS), WM_DROPFILES,
                                       (WPARAM)MakeDrop({temp / "Work\\Lib\\Lib.dsp", temp / "Work"}), 0));
        c.Rows("Lib");
        pathBoxes.push_back(c.PathBox());
        // Something that does not exist changes nothing.
        answers.push_back(
            SendMessageA(c.Item(IDC_PD_FOLDERS), WM_DROPFILES, (WPARAM)MakeDrop({temp / "Work\\Missing"}), 0));
        // No new listing comes that could be waited for, so a fixed pause gives an unwanted change
        // time to show.
        Sleep(300);
        pathBoxes.push_back(c.PathBox());
        // A folder dropped on the path box, which takes it as its path.
        SendMessageA(c.Item(IDC_PD_PATH), WM_DROPFILES, (WPARAM)MakeDrop({temp / "Work\\App\\Debug"}), 0);
        c.Rows("Debug");
        pathBoxes.push_back(c.PathBox());
        Driver::Click(c.hWnd, IDC_PD_UP);
        c.Rows("App");
        pathBoxes.push_back(c.PathBox());
        Driver::Click(c.hWnd, IDCANCEL);
    });
    // The list answers 1 to both drops, to the one with a missing path as well.
    EXPECT_EQ((std::vector<LRESULT>{1, 1}), answers);
    EXPECT_EQ((std::vector<std::string>{temp / "Work\\Lib", temp / "Work\\Lib", temp / "Work\\App\\Debug",
                                        temp / "Work\\App"}),
              pathBoxes);
}

TEST(PathDialog, BreadCrumbViewListsItsPathsAndTakesATypedOneOnTheSecondOk)
{
    TempFolder temp;
    temp.MakeFolder("Work/App/Debug");
    temp.MakeFolder("Work/Lib");
    CPathDlg dialog;
    dialog.SetPath((temp / "Work\\App").c_str());
    const std::string typed = temp / "Work\\Neu\\Tiefer";
    bool editShownAtStart = true, madeAfterFirst = true;
    std::vector<std::vector<std::string>> seen;
    INT_PTR result = RunChooser(
        dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
        [&](Chooser &c) {
            c.Rows("App");
            // Read after the first listing, because by then the box has received its path and
            // could have opened its edit.
            editShownAtStart = IsWindowVisible(PathBoxEdit(c.hWnd)) != FALSE;
            Driver::Screenshot(c.hWnd, "pathdlg-breadcrumb");
            // A folder dropped on the box becomes its path, which the list follows.
            SendMessageA(c.Item(IDC_PD_PATH), WM_DROPFILES, (WPARAM)MakeDrop({temp / "Work\\Lib"}), 0);
            seen.push_back(c.Rows("Lib"));
            // Enter on the box opens its edit; a typed missing path is listed on
            // the first OK and created on the second.
            SendMessageA(c.Item(IDC_PD_PATH), WM_KEYDOWN, VK_RETURN, 0);
            SendMessageA(PathBoxEdit(c.hWnd), WM_SETTEXT, 0, (LPARAM)typed.c_str());
            Driver::Click(c.hWnd, IDOK);
            seen.push_back(c.Rows("Tiefer"));
            madeAfterFirst = GetFileAttributesA(typed.c_str()) != INVALID_FILE_ATTRIBUTES;
            Driver::Click(c.hWnd, IDOK);
        },
        true);
    EXPECT_FALSE(editShownAtStart) << "the path shows as segments";
    EXPECT_EQ((std::vector<std::vector<std::string>>{Joined(ChainOf(temp / "Work"), {"Lib"}),
                                                     Joined(ChainOf(temp / "Work"), {"Neu", "Tiefer"})}),
              seen);
    EXPECT_FALSE(madeAfterFirst);
    // Accepting works as in the plain view, and OK stores the view that was in use.
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(typed, dialog.GetPath(0));
    EXPECT_EQ(1u, temp.Tree().count("Work/Neu/Tiefer/"));
    EXPECT_EQ(1, ReadSetting("PathDlgBreadCrumb"));
}

// In the breadcrumb view Cancel has two steps: with an edit open it drops the typed text and shows
// the listed path again, and without one it closes the dialog.
TEST(PathDialog, CancelEndsABreadCrumbEditFirstAndStoresTheSetting)
{
    TempFolder temp;
    temp.MakeFolder("Work");
    CPathDlg dialog;
    dialog.SetPath((temp / "Work").c_str());
    bool openAfterFirstCancel = false, editShownWithoutCrumbs = false;
    std::string pathBox;
    INT_PTR result = RunChooser(
        dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
        [&](Chooser &c) {
            c.Rows("Work");
            SendMessageA(c.Item(IDC_PD_PATH), WM_KEYDOWN, VK_RETURN, 0);
            SendMessageA(PathBoxEdit(c.hWnd), WM_SETTEXT, 0, (LPARAM)"C:\\Anderswo");
            Driver::Click(c.hWnd, IDCANCEL);
            // The dialog gets time to close before the check that it is still open; without the
            // pause that check could pass too early.
            Sleep(200);
            openAfterFirstCancel = IsWindow(c.hWnd) != FALSE;
            pathBox = c.PathBox();
            // "Brotkrumen" off: the box is a plain edit from now on.
            SendMessageA(c.Item(IDC_PD_BREADCRUMB), BM_SETCHECK, BST_UNCHECKED, 0);
            Driver::Click(c.hWnd, IDC_PD_BREADCRUMB);
            Sleep(200);
            editShownWithoutCrumbs = IsWindowVisible(PathBoxEdit(c.hWnd)) != FALSE;
            Driver::Click(c.hWnd, IDCANCEL);
        },
        true);
    EXPECT_TRUE(openAfterFirstCancel) << "the first Cancel ends the edit only";
    EXPECT_EQ(temp / "Work", pathBox);
    EXPECT_TRUE(editShownWithoutCrumbs);
    EXPECT_EQ(IDCANCEL, result);
    // The run began with 1 in the registry, so a 0 can come from the dialog alone.
    EXPECT_EQ(0, ReadSetting("PathDlgBreadCrumb")) << "stored on Cancel too";
}

// The folder tree's selected item and its text.
struct TreeSelection {
    HTREEITEM hItem;
    std::string text;
};
TreeSelection TreeCaret(HWND hTree)
{
    // Without a selection the handle is null and the text stays empty, which WaitForTreeCaret
    // takes as not there yet.
    TreeSelection selection = {(HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_CARET, 0), ""};
    if (!selection.hItem)
        return selection;
    char text[MAX_PATH] = "";
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = selection.hItem;
    // The tree copies the label into this local buffer. Passing its address in a message works
    // because script and tree share one process.
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendMessageA(hTree, TVM_GETITEMA, 0, (LPARAM)&item);
    selection.text = text;
    return selection;
}

// A point of the tree's client area on the label of item, found by hit tests.
bool PointOnItem(HWND hTree, HTREEITEM hItem, POINT *point)
{
    // Scans the visible area in steps of 4 pixels, from the top line down. If no part of the label
    // is in view the result is false and point is left alone.
    RECT client;
    GetClientRect(hTree, &client);
    for (int y = 2; y < client.bottom; y += 4)
        for (int x = 2; x < client.right; x += 4) {
            TVHITTESTINFO hit = {};
            hit.pt = {x, y};
            // The hit test also returns the item for its icon or indent. The label flag is asked
            // for too, so that a double-click there lands on the name.
            if (SendMessageA(hTree, TVM_HITTEST, 0, (LPARAM)&hit) == (LRESULT)hItem && (hit.flags & TVHT_ONITEMLABEL)) {
                *point = {x + 4, y + 2};
                return true;
            }
        }
    return false;
}

// Waits until the tree's selected item is text.
bool WaitForTreeCaret(HWND hTree, const std::string &text)
{
    // Waits up to ten seconds and compares the label alone, not the full path, so the folder names
    // in a test have to differ.
    for (int i = 0; i < 500; ++i, Sleep(20))
        if (TreeCaret(hTree).text == text)
            return true;
    ADD_FAILURE() << "the tree does not select " << text;
    return false;
}

TEST(PathDialog, TreeViewReplacesTheListFollowsThePathAndAcceptsADoubleClick)
{
    TempFolder temp;
    temp.MakeFolder("Work/App/Debug");
    temp.MakeFolder("Work/Lib");
    CPathDlg dialog;
    dialog.SetPath((temp / "Work\\App").c_str());
    std::vector<bool> shown;  // tree, list, drive box, "Baum anzeigen" checked
    std::vector<std::string> pathBoxes;
    INT_PTR result = RunChooser(
        dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
        [&](Chooser &c) {
            HWND hTree = c.Item(IDC_PD_TREE);
            // The tree selects the start folder some time after the dialog opens; visibility and
            // screenshot are taken when it is ready.
            WaitForTreeCaret(hTree, "App");
            for (int id : {IDC_PD_TREE, IDC_PD_FOLDERS, IDC_PD_DRIVES})
                shown.push_back(IsWindowVisible(c.Item(id)) != FALSE);
            shown.push_back(SendMessageA(c.Item(IDC_PD_TREEVIEW), BM_GETCHECK, 0, 0) == BST_CHECKED);
            Driver::Screenshot(c.hWnd, "pathdlg-tree");
            // Aufwärts selects the parent in the tree.
            Driver::Click(c.hWnd, IDC_PD_UP);
            WaitForTreeCaret(hTree, "Work");
            pathBoxes.push_back(c.PathBox());
            // A typed path is shown in the tree by the next OK with Ctrl, here its command.
            Driver::SetItemText(c.hWnd, IDC_PD_PATH, temp / "Work\\Lib");
            c.dialog.PostCommand(ID_PD_SYNC_TREE);
            WaitForTreeCaret(hTree, "Lib");
            // A double-click on the selected folder takes it; the tree finds the
            // item under the cursor.
            HWND hView = FindWindowExA(hTree, nullptr, WC_TREEVIEWA, nullptr);
            POINT centre = {};
            ASSERT_TRUE(PointOnItem(hTree, TreeCaret(hTree).hItem, &centre));
            // The point was found in the frame's coordinates, and the inner view may begin at
            // another place.
            MapWindowPoints(hTree, hView, &centre, 1);
            // The message needs client coordinates, so they are packed before ClientToScreen
            // overwrites the point with screen coordinates for the cursor.
            LPARAM at = MAKELPARAM(centre.x, centre.y);
            ClientToScreen(hView, &centre);
            SetCursorPos(centre.x, centre.y);
            PostMessageA(hView, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            PostMessageA(hView, WM_LBUTTONUP, 0, at);
            Driver::WaitUntilGone(c.hWnd);
        },
        false, true);
    // Besides the list the drive box is hidden as well in the tree view.
    EXPECT_EQ((std::vector<bool>{true, false, false, true}), shown);
    EXPECT_EQ((std::vector<std::string>{temp / "Work"}), pathBoxes);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(temp / "Work\\Lib", dialog.GetPath(0));
    EXPECT_EQ(1, ReadSetting("PathDlgTreeMode"));

    // "Baum anzeigen" switches between the views; Cancel stores the last one.
    CPathDlg list;
    list.SetPath((temp / "Work").c_str());
    std::vector<std::string> rows;
    bool treeShown = false, listShownAgain = false;
    RunChooser(list, [&](Chooser &c) {
        c.Rows("Work");
        SendMessageA(c.Item(IDC_PD_TREEVIEW), BM_SETCHECK, BST_CHECKED, 0);
        // As with the breadcrumb switch, the mark is set first and the click makes the dialog act
        // on it.
        Driver::Click(c.hWnd, IDC_PD_TREEVIEW);
        WaitForTreeCaret(c.Item(IDC_PD_TREE), "Work");
        treeShown = IsWindowVisible(c.Item(IDC_PD_TREE)) && !IsWindowVisible(c.Item(IDC_PD_FOLDERS));
        SendMessageA(c.Item(IDC_PD_TREEVIEW), BM_SETCHECK, BST_UNCHECKED, 0);
        Driver::Click(c.hWnd, IDC_PD_TREEVIEW);
        // Rows alone would not be enough to wait on here: the rows of Work were complete before
        // the switch and could match while the list is still hidden. So up to two seconds are
        // allowed for the list to appear.
        for (int i = 0; i < 100 && !IsWindowVisible(c.Item(IDC_PD_FOLDERS)); ++i)
            Sleep(20);
        rows = c.Rows("Work");
        listShownAgain = !IsWindowVisible(c.Item(IDC_PD_TREE)) && IsWindowVisible(c.Item(IDC_PD_FOLDERS));
        Driver::Click(c.hWnd, IDCANCEL);
    });
    EXPECT_TRUE(treeShown);
    EXPECT_TRUE(listShownAgain);
    EXPECT_EQ(Joined(ChainOf(temp / "Work"), {"App", "Lib"}), rows);
    EXPECT_EQ(0, ReadSetting("PathDlgTreeMode"));
}

RECT WindowRect(HWND hWnd)
{
    RECT rect;
    GetWindowRect(hWnd, &rect);
    return rect;
}
// Gives a control's place relative to the dialog's client area, so that positions before and after
// a resize can be compared wherever the dialog stands.
RECT ChildRect(HWND hDialog, int id)
{
    RECT rect;
    GetWindowRect(GetDlgItem(hDialog, id), &rect);
    MapWindowPoints(nullptr, hDialog, (POINT *)&rect, 2);
    return rect;
}

// Two things are checked: how four controls follow a change of 40 by 30 pixels, and how the dialog
// corrects a rectangle that is too small while its border is dragged.
TEST(PathDialog, ResizingMovesTheControlsByTheirAnchorsAndKeepsTheMinimumSize)
{
    CPathDlg dialog;
    dialog.SetPath("C:\\");
    RECT initial = {}, bigger = {}, tooSmallRight = {}, tooSmallLeft = {};
    std::vector<std::pair<RECT, RECT>> moved;  // (before, after) of OK, list, drive box, path label
    RunChooser(dialog, [&](Chooser &c) {
        initial = WindowRect(c.hWnd);
        const int ids[] = {IDOK, IDC_PD_FOLDERS, IDC_PD_DRIVES, IDC_PD_PATH_LABEL};
        std::vector<RECT> before;
        for (int id : ids)
            before.push_back(ChildRect(c.hWnd, id));
        // SetWindowPos returns after the dialog has handled its new size, so the controls can be
        // measured directly afterwards.
        SetWindowPos(c.hWnd, nullptr, 0, 0, initial.right - initial.left + 40, initial.bottom - initial.top + 30,
                     SWP_NOMOVE | SWP_NOZORDER);
        for (size_t i = 0; i < before.size(); ++i)
            moved.push_back({before[i], ChildRect(c.hWnd, ids[i])});
        bigger = WindowRect(c.hWnd);
        // Dragging the right edge, then the top left corner, far below the minimum.
        tooSmallRight = {initial.left, initial.top, initial.left + 50, initial.top + 50};
        // WM_SIZING passes a rectangle that the dialog may change in place; the corrected value is
        // read from the same variable after the call.
        SendMessageA(c.hWnd, WM_SIZING, WMSZ_BOTTOMRIGHT, (LPARAM)&tooSmallRight);
        tooSmallLeft = {initial.right - 50, initial.bottom - 50, initial.right, initial.bottom};
        SendMessageA(c.hWnd, WM_SIZING, WMSZ_TOPLEFT, (LPARAM)&tooSmallLeft);
        Driver::Click(c.hWnd, IDCANCEL);
    });
    const int width = initial.right - initial.left, height = initial.bottom - initial.top;
    EXPECT_EQ(width + 40, bigger.right - bigger.left);
    // dx and dy move the rectangle, dw and dh enlarge it. The right edge takes both: a control
    // that moves by 40 shifts left and right alike, one that grows by 40 shifts its right edge
    // alone.
    auto shifted = [](RECT r, int dx, int dy, int dw, int dh) {
        return RECT{r.left + dx, r.top + dy, r.right + dx + dw, r.bottom + dy + dh};
    };
    ASSERT_EQ(4u, moved.size());
    EXPECT_EQ(shifted(moved[0].first, 40, 0, 0, 0), moved[0].second) << "OK moves right";
    EXPECT_EQ(shifted(moved[1].first, 0, 0, 40, 30), moved[1].second) << "the list grows both ways, its top stays";
    EXPECT_EQ(shifted(moved[2].first, 0, 30, 40, 0), moved[2].second) << "the drive box moves down and grows wider";
    EXPECT_EQ(moved[3].first, moved[3].second) << "the path label stays";
    // The minimum is 100 pixels narrower and 300 lower than the size at opening: a dialog of 500
    // by 600 is held at 400 by 300. The corner that is not dragged stays where it is.
    EXPECT_EQ((RECT{initial.left, initial.top, initial.left + width - 100, initial.top + height - 300}), tooSmallRight);
    // Here the bottom right corner stays and the dragged left and top edges are pushed back out.
    EXPECT_EQ((RECT{initial.right - width + 100, initial.bottom - height + 300, initial.right, initial.bottom}),
              tooSmallLeft);
}

// The runs depend on one another. Each returns where its dialog appeared, before its own step
// changes that, so a result shows the effect of the previous close.
TEST(PathDialog, ReopensWhereItWasClosedUnlessMaximisedOrOffTheScreen)
{
    RECT closedAt = {}, reopened = {}, afterMaximised = {}, afterOffScreen = {};
    auto run = [](const std::function<void(HWND)> &step) {
        CPathDlg dialog;
        dialog.SetPath("C:\\");
        RECT shown = {};
        RunChooser(dialog, [&](Chooser &c) {
            // Measured before the step; after it the rectangle would tell nothing about how the
            // dialog was reopened.
            shown = WindowRect(c.hWnd);
            step(c.hWnd);
            Driver::Click(c.hWnd, IDCANCEL);
        });
        return shown;
    };
    run([&](HWND hWnd) {
        SetWindowPos(hWnd, nullptr, 123, 87, 520, 470, SWP_NOZORDER);
        closedAt = WindowRect(hWnd);
    });
    // Records where the first close led, then closes maximised for the next run to judge.
    reopened = run([](HWND hWnd) { ShowWindow(hWnd, SW_MAXIMIZE); });
    // Records the place after the maximised close, then leaves just 50 pixels of the dialog's
    // width on the screen for the last run.
    afterMaximised = run(
        [](HWND hWnd) { SetWindowPos(hWnd, nullptr, GetSystemMetrics(SM_CXSCREEN) - 50, 40, 520, 470, SWP_NOZORDER); });
    afterOffScreen = run([](HWND) {});
    // 123 plus 520 and 87 plus 470 give 643 and 557, so the dialog took the requested size
    // unchanged.
    EXPECT_EQ((RECT{123, 87, 643, 557}), closedAt);
    EXPECT_EQ(closedAt, reopened);
    EXPECT_EQ(closedAt, afterMaximised) << "a maximised close is not remembered";
    EXPECT_NE(afterOffScreen.left, GetSystemMetrics(SM_CXSCREEN) - 50) << "a rectangle off the screen is not used";
}

TEST(BrowseButton, ChoosingAFolderReplacesTheFieldCancelKeepsAllThree)
{
    TempFolder temp;
    temp.MakeFolder("Work/NewDemo");
    temp.MakeFolder("Work/Other");
    char program[] = "tamberlux.exe";
    char *argv[] = {program, nullptr};
    // The trailing separator is deliberate in the comparison: after Cancel the field must hold
    // exactly this text and not a tidied form of it.
    const Fields typed = {temp / "Work\\NewDemo\\", "Demo", "Alpha"};
    // The chooser is opened by the main dialog here and not by RunChooser, so the plain path box
    // and the list view have to be set by hand.
    WriteSetting("PathDlgBreadCrumb", 0);
    WriteSetting("PathDlgTreeMode", 0);
    std::vector<Fields> seen;
    HWND hOwner = nullptr, hMain = nullptr;
    bool mainEnabled = true;
    CMainApp app;
    RunDriven([&] { app.Run(1, argv); },
              [&](Driver &driver) {
                  hMain = driver.WaitForDialog("Tamberlux");
                  ASSERT_NE(nullptr, hMain);
                  TypeFields(hMain, typed);
                  for (int pass = 0; pass < 2; ++pass) {
                      Driver::Click(hMain, IDC_BROWSE);
                      HWND hChooser = driver.WaitForDialog(kCaption);
                      ASSERT_NE(nullptr, hChooser);
                      // Owner and enabled state must be read while the chooser is open; closing it
                      // ends the relation and enables the main dialog again.
                      hOwner = GetWindow(hChooser, GW_OWNER);
                      mainEnabled = IsWindowEnabled(hMain) != FALSE;
                      if (pass == 0) {
                          // Start at the typed folder, go to its sibling, cancel.
                          Driver::SetItemText(hChooser, IDC_PD_PATH, temp / "Work\\Other");
                          Driver::Click(hChooser, IDOK);
                          // This test has no dialog object to ask for its rows, so fixed pauses
                          // stand in for waiting on the listing.
                          Sleep(300);
                          Driver::Click(hChooser, IDCANCEL);
                      } else {
                          Driver::SetItemText(hChooser, IDC_PD_PATH, temp / "Work\\Other");
                          Driver::Click(hChooser, IDOK);
                          Sleep(500);
                          // The first OK listed the folder, this one takes it. It has to come
                          // after the listing, hence the pause before it.
                          Driver::Click(hChooser, IDOK);
                      }
                      Driver::WaitUntilGone(hChooser);
                      // Read after the chooser has gone, when the main dialog has had its result.
                      seen.push_back(ReadFields(hMain));
                  }
                  Driver::Click(hMain, IDCANCEL);
                  Driver::WaitUntilGone(hMain);
              });
    EXPECT_EQ(hMain, hOwner) << "the main dialog owns the chooser";
    EXPECT_FALSE(mainEnabled);
    // The first entry shows that Cancel changed nothing. The second has the new folder without a
    // separator at its end and the other two fields as typed.
    EXPECT_EQ((std::vector<Fields>{typed, {temp / "Work\\Other", "Demo", "Alpha"}}), seen);
}

TEST(PathDialog, OpeningAndClosingLeavesNoThreadHandleOrWindowObjectBehind)
{
    TempFolder temp;
    temp.MakeFolder("Work/App");
    // TAMBERLUX_CYCLES makes a longer run for a measurement.
    char cycles[16] = "";
    // An unset variable gives 0 and so ten cycles. A text that is not a number is read as 0, and
    // then no cycle is measured.
    const int count = GetEnvironmentVariableA("TAMBERLUX_CYCLES", cycles, sizeof(cycles)) ? atoi(cycles) : 10;
    // The remainder by 4 picks the view: 0 and 2 the list, 1 the breadcrumb box, 3 the tree. Even
    // runs end by a double-click on the current folder, odd ones by Cancel.
    auto cycle = [&](int i) {
        CPathDlg dialog;
        dialog.SetPath((temp / "Work").c_str());
        // Every view in turn, so that each worker comes and goes: the list's,
        // the breadcrumb box's and the tree's.
        RunChooser(
            dialog, PATHDLG_MUSTEXIST | PATHDLG_CREATE,
            [&](Chooser &c) {
                c.Rows("Work");
                if (i % 2)
                    Driver::Click(c.hWnd, IDCANCEL);
                else
                    c.DoubleClick(c.dialog.GetCurrentRow());
            },
            i % 4 == 1, i % 4 == 3);
    };
    // The first run of each view loads what stays for the process (shell image
    // list, OLE, fonts, the tree's). Wine reports no GDI and USER counts (0);
    // Windows does.
    for (int i = 0; i < 4; ++i)
        cycle(i);
    // Counted after the four warming runs; counted before them, what they load for good would look
    // like a leak.
    const ProcessCounts before = CountProcess();
    // The index starts at 0 again, so with ten cycles the list comes five times, the breadcrumb
    // box three times and the tree twice.
    for (int i = 0; i < count; ++i)
        cycle(i);
    ExpectNothingLeftBehind(before, (std::to_string(count) + " cycles").c_str());
}

}  // namespace
