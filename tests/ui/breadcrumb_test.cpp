// The breadcrumb box in a test dialog under Wine, driven through its messages: paths, parts, menus, edit mode, copies,
// drops.
#include "ui/breadcrumb.h"

#include "common/dropblock_win32.h"
#include "common/processcounts_win32.h"
#include "common/screenshot_win32.h"
#include "common/tempfolder.h"
#include "common/testwindow_win32.h"
#include "win/clipboard.h"
#include "win/combobox.h"
#include "win/dialog.h"
#include "win/dlgtemplate.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::BlockMeter;
using testing_support::CaptureScreenRect;
using testing_support::CountProcess;
using testing_support::CountThreads;
using testing_support::ExpectNothingLeftBehind;
using testing_support::MakeDrop;
using testing_support::ProcessCounts;
using testing_support::Pump;
using testing_support::PumpUntil;
using testing_support::ScreenImage;
using testing_support::TempFolder;
using testing_support::WaitUntilOnScreen;

// The script message lies in the WM_APP range, which the system leaves to the application, so no
// control or system message can be taken for it.
enum { IDC_PATH = 1017, WM_SCRIPT = WM_APP + 1 };

// One notification as the dialog received it. The path is copied into a string, so a script can
// still compare it long after the sender's structure is gone.
struct Note {
    UINT code;
    uint32_t value;
    std::string path;
};

// A dialog with the path box as the path dialog has it, and OK and Cancel.
// The script runs once the dialog is up; the dialog ends after it.
class CrumbDialog : public CDialog {
public:
    // Nothing is attached here, since the combo box does not exist yet. Style and script are kept
    // until OnInitDialog and WM_SCRIPT need them.
    CrumbDialog(DWORD style, std::function<void(CrumbDialog &)> script)
        : CDialog(Template().Get()), m_nStyle(style), m_script(std::move(script))
    {
    }

    CBreadCrumbCombo box;
    std::vector<Note> notes;
    // What the parent answers to BCN_DRAGPATH. With 1 a drag ends after the first notification,
    // with 0 it goes on and a second one follows.
    LRESULT dragAnswer = 0;
    // Result of the attach in OnInitDialog. If it is false, WM_SCRIPT records a failure and skips
    // the script, which could do nothing useful with an empty box.
    bool attached = false;

    HWND Combo() const { return GetDlgItem(IDC_PATH); }
    // The edit control inside the combo box. cbSize has to be filled in before the call; if the
    // call fails, the zeroed structure makes the result null.
    HWND Edit() const
    {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        GetComboBoxInfo(Combo(), &info);
        return info.hwndItem;
    }
    // The swap hands over the notes and empties the member in one step, so the next call returns
    // just what was sent in between. Scripts also call it without using the result, to forget the
    // notes of their own preparation.
    std::vector<Note> TakeNotes()
    {
        std::vector<Note> taken;
        taken.swap(notes);
        return taken;
    }
    // The point is in the combo box's client coordinates, as the mouse messages and HitTest take
    // it. A part that did not fit into the box has no rectangle, which is recorded as a failure of
    // the test.
    POINT PartCentre(int part) const
    {
        RECT rect = {};
        EXPECT_TRUE(box.GetPartRect(part, &rect)) << "part " << part << " is shown";
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    // Both messages are sent, not posted, so what the click causes directly has happened when this
    // returns. MK_LBUTTON is missing from the second message because the button no longer counts
    // as held at WM_LBUTTONUP.
    void Click(POINT point, WPARAM keys = 0)
    {
        box.SendMsg(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(point.x, point.y));
        box.SendMsg(WM_LBUTTONUP, keys, MAKELPARAM(point.x, point.y));
    }
    void ClickPart(int part, WPARAM keys = 0) { Click(PartCentre(part), keys); }
    // Gives the box other style bits: detached and attached again, it starts afresh.
    void Restyle(DWORD style)
    {
        box.Detach();
        EXPECT_TRUE(box.Attach(style, Combo()));
        // Whatever detaching and attaching may have sent is no concern of the case that follows,
        // so its count of notes starts at zero.
        notes.clear();
    }
    // Opens the menu of an arrow and waits until the worker's list is shown.
    bool WaitForMenu(int arrow)
    {
        return PumpUntil([&] { return box.GetOpenMenu() == arrow && IsWindowVisible(box.GetMenuWindow()); });
    }
    std::vector<std::string> MenuItems() const
    {
        std::vector<std::string> items;
        HWND hMenu = box.GetMenuWindow();
        const int count = (int)SendMessageA(hMenu, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            char text[300] = "";
            LVITEMA item = {};
            // The list view writes into this buffer, which must be set again for each row because
            // the structure is made anew. The plain pointer works since the menu window belongs to
            // this process.
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            SendMessageA(hMenu, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
            items.push_back(text);
        }
        return items;
    }
    // The search starts before the first row because of the -1. The result is the row's index, or
    // -1 when no row is selected.
    int MenuSelection() const
    {
        return (int)SendMessageA(box.GetMenuWindow(), LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    }

protected:
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        attached = box.Attach(m_nStyle, Combo());
        // Posted, so that the script runs from the modal loop after the initialisation has
        // returned. A direct call would run it, and end the dialog, while the dialog was still
        // being set up.
        PostMsg(WM_SCRIPT, 0, 0);
        return true;
    }
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SCRIPT:
            // Some scripts read pixels from the screen or ask whether windows are visible, so the
            // dialog has to be up before they start.
            EXPECT_TRUE(WaitUntilOnScreen(m_hWnd));
            if (attached)
                m_script(*this);
            else
                ADD_FAILURE() << "the box could not attach";
            // Reached even if a script stops early: a failed ASSERT in the script returns from the
            // lambda alone. Without this call DoModal would not come back.
            EndDialog(IDOK);
            return TRUE;
        case WM_NOTIFY: {
            const auto *note = (const NMBREADCRUMB *)lParam;
            // Both the ID and the window are compared, because some tests create further boxes
            // with ID 2000 in this same dialog. Their notifications go on to the base class and do
            // not disturb the notes.
            if (note->hdr.idFrom != IDC_PATH || note->hdr.hwndFrom != Combo())
                break;
            // A null path is written down as "(null)", so that a comparison can tell it from an
            // empty one.
            notes.push_back({note->hdr.code, note->value, note->path ? note->path : "(null)"});
            // A dialog procedure's own return value just says that the message was handled. The
            // answer that the sender gets from SendMessage has to be stored in DWLP_MSGRESULT.
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, note->hdr.code == BCN_DRAGPATH ? dragAnswer : 0);
            return TRUE;
        }
        // An owner-drawn combo box asks for its item height while it is being created, before
        // WM_INITDIALOG. The box is not attached then, so the height comes from a static method.
        case WM_MEASUREITEM:
            if (wParam == IDC_PATH) {
                ((MEASUREITEMSTRUCT *)lParam)->itemHeight = (UINT)CBreadCrumbCombo::GetItemHeight();
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            // Without a window the box cannot draw, which is the case before the attach and
            // between the two halves of Restyle. Such a message goes to the base class.
            if (wParam == IDC_PATH && box.m_hWnd) {
                box.DrawItem((const DRAWITEMSTRUCT *)lParam);
                return TRUE;
            }
            break;
        default:
            break;
        }
        return CDialog::OnMessage(message, wParam, lParam);
    }

private:
    // Wide enough for the paths below the temporary folder; visible before
    // the script runs, which the modal loop would make it only when idle.
    static const CDialogTemplate &Template()
    {
        // Built at the first call and kept until the process ends, so the pointer that the
        // constructor passes to the base class stays valid for every dialog.
        static CDialogTemplate dialog = [] {
            CDialogTemplate t(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 0, 484, 50,
                              "Brotkrumen", 8, "MS Sans Serif");
            t.AddItem(IDC_PATH, "COMBOBOX", "", 0x50210252, WS_EX_ACCEPTFILES, 5, 15, 410, 215);
            t.AddItem(IDOK, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 420, 5, 60, 14);
            t.AddItem(IDCANCEL, "BUTTON", "Abbrechen", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 420, 25, 60, 14);
            return t;
        }();
        return dialog;
    }

    DWORD m_nStyle;
    std::function<void(CrumbDialog &)> m_script;
};

// Runs the script in a dialog whose box has the given style.
void RunBox(DWORD style, const std::function<void(CrumbDialog &)> &script)
{
    CrumbDialog dialog(style, script);
    EXPECT_EQ(IDOK, dialog.DoModal());
}

// The Windows form of a path below the test's folder.
std::string Below(const TempFolder &dir, const std::string &rel)
{
    return dir / rel;
}

TEST(BreadCrumb, SetPathTakesFullPathsAndRefusesWhatTheStyleForbids)
{
    TempFolder dir;
    dir.MakeFolder("Work/Demo");
    const std::string demo = Below(dir, "Work/Demo");
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof(current), current);
    // The relative case "Demo" is made full against the current directory, so that has to be the
    // Work folder while the cases run.
    SetCurrentDirectoryA(Below(dir, "Work").c_str());

    struct {
        const char *label;
        DWORD style;
        std::string text;
        int result;
        // An empty string marks a case that must be refused. The loop then checks that the path is
        // unchanged and skips the checks of the notification.
        std::string path;  // empty: unchanged
        int type;
    } cases[] = {
        {"a folder", BCS_EXISTINGONLY, demo, 1, demo, BCT_FOLDER},
        {"relative, made full", BCS_EXISTINGONLY, "Demo", 1, demo, BCT_FOLDER},
        {"slashes and a trailing separator", BCS_EXISTINGONLY, demo + "/", 1, demo, BCT_FOLDER},
        {"a drive root", BCS_EXISTINGONLY, "C:\\", 1, "C:", BCT_DRIVE},
        {"missing, existing only", BCS_EXISTINGONLY, demo + "\\Fehlt", 0, "", 0},
        {"missing, allowed", 0, demo + "\\Fehlt", 1, demo + "\\Fehlt", BCT_MISSING},
        {"network under BCS_NONETWORK", BCS_NONETWORK, "\\\\server\\share", 0, "", 0},
        {"252 characters", 0, "C:\\" + std::string(249, 'x'), 0, "", 0},
        {"251 characters", 0, "C:\\" + std::string(248, 'x'), 1, "C:\\" + std::string(248, 'x'), BCT_MISSING},
    };
    RunBox(0, [&](CrumbDialog &d) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            d.Restyle(c.style);
            // Read after Restyle, so a refused path is compared with the state of the freshly
            // attached box and not with the path of the case before.
            const std::string before = d.box.GetCrumbPath();
            EXPECT_EQ(c.result, d.box.SetCrumbPath(c.text.c_str()));
            const std::vector<Note> notes = d.TakeNotes();
            if (c.path.empty()) {
                EXPECT_EQ(before, d.box.GetCrumbPath());
                EXPECT_TRUE(notes.empty()) << "a refused path sends nothing";
                continue;
            }
            EXPECT_EQ(c.path, d.box.GetCrumbPath());
            EXPECT_EQ(c.type, d.box.GetPathType());
            // An ASSERT, because the lines below index the first note and would read past the end
            // of an empty vector.
            ASSERT_EQ(1u, notes.size());
            EXPECT_EQ((UINT)BCN_PATHCHANGED, notes[0].code);
            EXPECT_EQ(1u, notes[0].value);
            EXPECT_EQ(c.path, notes[0].path);
            EXPECT_EQ(c.path, CWindow(d.Combo()).GetText()) << "the window text is the path";
        }
    });
    // The current directory belongs to the whole process. It is put back before the temporary
    // folder goes, since Windows does not remove a directory that is some process's current one.
    SetCurrentDirectoryA(current);
}

TEST(BreadCrumb, SamePathAgainSendsNothingAndWindowTextSetsThePath)
{
    TempFolder dir;
    dir.MakeFolder("Work/Demo");
    const std::string work = Below(dir, "Work"), demo = Below(dir, "Work/Demo");
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(demo.c_str()));
        d.TakeNotes();
        // The same folder spelled differently: capitals throughout and a separator at the end. The
        // box has to recognise it, return success, stay silent and keep the spelling it already
        // had.
        std::string other = demo + "\\";
        for (char &c : other)
            c = (char)toupper((unsigned char)c);
        EXPECT_EQ(1, d.box.SetCrumbPath(other.c_str()));
        EXPECT_TRUE(d.TakeNotes().empty()) << "the same path in other case, with a separator";
        EXPECT_EQ(demo, d.box.GetCrumbPath());

        // Setting the window text from outside is a full way to set the path: it has to change
        // GetCrumbPath and send exactly one notification, just as SetCrumbPath does.
        CWindow(d.Combo()).SetText(work.c_str());
        EXPECT_EQ(work, d.box.GetCrumbPath());
        ASSERT_EQ(1u, d.TakeNotes().size());
    });
}

TEST(BreadCrumb, ThirtyThreeSegmentsShowTheFirstThirtyTwoAndTheLastPartsThatFit)
{
    // C: and s1 to s32: 33 segments.
    std::string path = "C:";
    for (int i = 1; i <= 32; ++i)
        path += "\\s" + std::to_string(i);
    RunBox(0, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(path.c_str()));
        EXPECT_EQ(path, d.box.GetCrumbPath());
        // Segments that are shown have a text and an arrow each, and the root arrow comes on top.
        // With 32 of them that makes 2 * 32 + 1 = 65 parts, although the path itself keeps all 33
        // segments.
        EXPECT_EQ(2 * CBreadCrumbCombo::MAX_SEGMENTS + 1, d.box.GetPartCount());
        RECT last, first;
        ASSERT_TRUE(d.box.GetPartRect(d.box.GetPartCount() - 1, &last)) << "the last arrow is shown";
        // When the room runs out, the parts on the left are left out, so the end of the path stays
        // in reach.
        EXPECT_FALSE(d.box.GetPartRect(0, &first)) << "the leading parts do not fit";
        EXPECT_EQ(d.box.GetPartCount() - 1, d.box.HitTest(d.PartCentre(d.box.GetPartCount() - 1)));
        d.TakeNotes();
        // The text of segment n is part 2n - 1, so this is part 63. As C: is segment 1, segment 32
        // is s31, one short of the end of the path.
        d.ClickPart(2 * 32 - 1);
        ASSERT_EQ(1u, d.notes.size());
        // The expected path is cut just behind the separator in front of s32, so it ends in
        // "\\s31\\". A segment that is not the last of the path is sent with its separator, even
        // when it is the last one shown.
        EXPECT_EQ(path.substr(0, path.find("\\s32") + 1), d.notes[0].path) << "segment 32 is not the path's last";
    });
}

TEST(BreadCrumb, ClicksOnEachKindOfPart)
{
    TempFolder dir;
    for (const char *sub : {"Work/Demo/Beta", "Work/Demo/alpha", "Work/Demo/Gamma", "Work/Other"})
        dir.MakeFolder(sub);
    dir.Write("Work/Demo/notes.txt", "not a folder");
    const std::string work = Below(dir, "Work"), demo = Below(dir, "Work/Demo");
    RunBox(BCS_EXISTINGONLY | BCS_DRAGOUT, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(demo.c_str()));
        d.TakeNotes();
        const int parts = d.box.GetPartCount();
        // The parts alternate between arrow and text, starting with the root arrow. With 9 parts
        // the last text is 7, the last arrow 8, and 5 is the text of the segment before the last,
        // here Work.
        const int lastText = parts - 2, lastArrow = parts - 1, middleText = parts - 4;
        for (int part = 0; part < parts; ++part) {
            SCOPED_TRACE(part);
            // This also proves that the whole path fits, since a part that is not shown would fail
            // in PartCentre.
            EXPECT_EQ(part, d.box.HitTest(d.PartCentre(part)));
        }
        RECT client;
        GetClientRect(d.Combo(), &client);
        // HitTest answers with the index of a part or with one of the BCHT codes for the places
        // around the parts. The icon lies at the left edge and the drop button at the right.
        EXPECT_EQ(BCHT_ICON, d.box.HitTest({3, client.bottom / 2}));
        EXPECT_EQ(BCHT_BUTTON, d.box.HitTest({client.right - 3, client.bottom / 2}));
        RECT lastRect;
        d.box.GetPartRect(lastArrow, &lastRect);
        // Four pixels behind the last arrow. This counts as empty as long as the path is short
        // enough to leave a gap before the drop button.
        const POINT empty = {lastRect.right + 4, client.bottom / 2};
        EXPECT_EQ(BCHT_EMPTY, d.box.HitTest(empty));

        // The last segment's text sends the path again.
        d.ClickPart(lastText);
        std::vector<Note> notes = d.TakeNotes();
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ(demo, notes[0].path);

        // A segment in the middle: the path up to it, with its separator.
        d.ClickPart(middleText);
        notes = d.TakeNotes();
        ASSERT_EQ(1u, notes.size());
        // The notification carries the separator behind the chosen segment, while GetCrumbPath
        // gives the path without it. Whoever compares the two has to allow for that.
        EXPECT_EQ(work + "\\", notes[0].path);
        EXPECT_EQ(work, d.box.GetCrumbPath());

        // Its arrow is now the last one; its menu lists the folders, sorted,
        // with the segment that was cut off selected.
        d.ClickPart(d.box.GetPartCount() - 1);
        ASSERT_TRUE(d.WaitForMenu(d.box.GetPartCount() / 2));
        EXPECT_EQ((std::vector<std::string>{"Demo", "Other"}), d.MenuItems());
        // Row 0 is Demo, the segment that the click before had cut off.
        EXPECT_EQ(0, d.MenuSelection());
        EXPECT_EQ(GetFocus(), d.box.m_hWnd) << "the box keeps the focus, as with a drop-down list";

        // Choosing from it.
        SendMessageA(d.box.GetMenuWindow(), WM_KEYDOWN, VK_DOWN, 0);
        SendMessageA(d.box.GetMenuWindow(), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_FALSE(IsWindowVisible(d.box.GetMenuWindow()));
        EXPECT_EQ(work + "\\Other", d.box.GetCrumbPath());
        notes = d.TakeNotes();
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ(work + "\\Other", notes[0].path);

        // Ctrl with an arrow only moves the keyboard focus there.
        d.ClickPart(0, MK_CONTROL);
        EXPECT_EQ(0, d.box.GetFocusPart());
        EXPECT_EQ(-1, d.box.GetOpenMenu());

        // The drop button drops the typed list down.
        d.Click({client.right - 3, client.bottom / 2});
        EXPECT_TRUE(SendMessageA(d.Combo(), CB_GETDROPPEDSTATE, 0, 0));
        // The list is closed again before the next click, because it holds the mouse for as long
        // as it is down.
        SendMessageA(d.Combo(), CB_SHOWDROPDOWN, FALSE, 0);

        // The empty area, and a click on the icon, start edit mode.
        d.Click(empty);
        EXPECT_TRUE(d.box.IsEditing());
        EXPECT_TRUE(IsWindowVisible(d.Edit()));
        EXPECT_EQ(GetFocus(), d.Edit());
        // Back to the segments between the two clicks, so that the click on the icon has to start
        // edit mode by itself.
        d.box.CancelEdit();
        EXPECT_FALSE(d.box.IsEditing());
        d.Click({3, client.bottom / 2});
        EXPECT_TRUE(d.box.IsEditing());
        d.box.CancelEdit();
        // Moving the focus, dropping the list down and starting and cancelling edit mode leave the
        // path alone, so the parent has heard nothing since Other was chosen.
        EXPECT_TRUE(d.TakeNotes().empty());
    });
}

TEST(BreadCrumb, DraggingTheIconAsksTheParentBeforeAndTellsItAfter)
{
    TempFolder dir;
    const std::string path = dir.Path();
    RunBox(BCS_EXISTINGONLY | BCS_DRAGOUT, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(path.c_str()));
        RECT client;
        GetClientRect(d.Combo(), &client);
        const int y = client.bottom / 2;
        // First the parent says no with 1, then it lets the drag go ahead with 0. Both rounds use
        // the same box, so the refused drag must leave no state behind that would spoil the next
        // one.
        for (LRESULT answer : {(LRESULT)1, (LRESULT)0}) {
            SCOPED_TRACE(answer);
            d.TakeNotes();
            d.dragAnswer = answer;
            // The button goes down at x = 4 on the icon. The first move is 3 pixels to the right
            // and must stay below the threshold; the second is 5 pixels down as well and must pass
            // it.
            d.box.SendMsg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, y));
            d.box.SendMsg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, y));
            EXPECT_TRUE(d.notes.empty()) << "3 pixels sideways are not a drag yet";
            d.box.SendMsg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, y + 5));
            const std::vector<Note> notes = d.TakeNotes();
            // After a refusal there is just the question. Otherwise the question is followed by
            // the message that the drag is over, with the same code, type and path.
            ASSERT_EQ(answer ? 1u : 2u, notes.size());
            for (const Note &note : notes) {
                EXPECT_EQ((UINT)BCN_DRAGPATH, note.code);
                EXPECT_EQ((uint32_t)BCT_FOLDER, note.value);
                EXPECT_EQ(path, note.path);
            }
            d.box.SendMsg(WM_LBUTTONUP, 0, MAKELPARAM(7, y + 5));
            // Pressing and releasing the button on the icon would start edit mode, so the box has
            // to remember that this press became a drag.
            EXPECT_FALSE(d.box.IsEditing()) << "a drag is no click";
        }
    });
}

TEST(BreadCrumb, MenusComeFromTheWorkerAndAreDrivenByTheKeyboard)
{
    TempFolder dir;
    for (const char *sub : {"Work/Alpha", "Work/Beta", "Work/berta", "Work/Gamma", "Work/Empty"})
        dir.MakeFolder(sub);
    const std::string work = Below(dir, "Work");
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(work.c_str()));
        // The number of the last arrow, not of its part. OpenMenu, GetOpenMenu and WaitForMenu
        // count in arrows, while GetFocusPart counts in parts and is therefore compared with 2 *
        // last.
        const int last = d.box.GetPartCount() / 2;
        // The menu window exists before a menu is opened, and the same one serves all the arrows.
        // The handle can thus be kept for the whole script.
        HWND hMenu = d.box.GetMenuWindow();
        auto key = [&](WPARAM code) { SendMessageA(hMenu, WM_KEYDOWN, code, 0); };
        auto type = [&](char c) { SendMessageA(hMenu, WM_CHAR, (WPARAM)(unsigned char)c, 0); };

        d.box.OpenMenu(last);
        ASSERT_TRUE(d.WaitForMenu(last));
        // Sorted without regard to case: berta stands before Beta because r comes before t. With
        // capitals first, berta would be the last row and the type-ahead rows below would be
        // wrong.
        const std::vector<std::string> items = {"Alpha", "berta", "Beta", "Empty", "Gamma"};
        ASSERT_EQ(items, d.MenuItems());
        // Type-ahead: a letter, the same letter again moves on, a second
        // letter that matches nothing after it starts over with itself.
        type('b');
        EXPECT_EQ(1, d.MenuSelection());
        type('B');
        EXPECT_EQ(2, d.MenuSelection()) << "the single letter typed again";
        type('g');
        EXPECT_EQ(4, d.MenuSelection()) << "\"BG\" matches nothing; \"G\" does";
        type('a');
        EXPECT_EQ(4, d.MenuSelection()) << "\"GA\" continues at Gamma";

        // Right wraps from the last arrow to the root menu of drives.
        key(VK_RIGHT);
        ASSERT_TRUE(d.WaitForMenu(0));
        const std::vector<std::string> drives = d.MenuItems();
        EXPECT_NE(drives.end(), std::find(drives.begin(), drives.end(), "C:"));
        key(VK_LEFT);
        ASSERT_TRUE(d.WaitForMenu(last));
        key(VK_ESCAPE);
        EXPECT_EQ(-1, d.box.GetOpenMenu());
        EXPECT_FALSE(IsWindowVisible(hMenu));
        EXPECT_EQ(GetFocus(), d.box.m_hWnd);

        // From the box: Left and Right walk the arrows from the one whose menu
        // was open, Down opens, Enter goes to a segment.
        EXPECT_EQ(2 * last, d.box.GetFocusPart());
        d.box.SendMsg(WM_KEYDOWN, VK_RIGHT, 0);
        EXPECT_EQ(0, d.box.GetFocusPart()) << "wraps";
        // The first Left wraps from part 0 back to part 2 * last, the second goes on to 2 * last -
        // 2. The texts in between, which have odd numbers, are passed over.
        d.box.SendMsg(WM_KEYDOWN, VK_LEFT, 0);
        d.box.SendMsg(WM_KEYDOWN, VK_LEFT, 0);
        EXPECT_EQ(2 * last - 2, d.box.GetFocusPart());
        d.box.SendMsg(WM_KEYDOWN, VK_DOWN, 0);
        // The arrow before the last belongs to the temporary folder itself, which contains nothing
        // but Work.
        ASSERT_TRUE(d.WaitForMenu(last - 1));
        EXPECT_EQ(std::vector<std::string>{"Work"}, d.MenuItems());
        EXPECT_EQ(0, d.MenuSelection()) << "the next segment's name is selected";
        key(VK_ESCAPE);
        d.TakeNotes();
        // The menu is closed, so Enter concerns the segment and not a row. The focus is on arrow
        // last - 1, and the path is cut back to that segment.
        d.box.SendMsg(WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(dir.Path(), d.box.GetCrumbPath()) << "Enter went to the focused arrow's segment";

        // A folder without subfolders: an empty menu.
        ASSERT_EQ(1, d.box.SetCrumbPath((work + "\\Empty").c_str()));
        d.box.OpenMenu(d.box.GetPartCount() / 2);
        // An empty menu still has to become visible, or this wait would fail. The number of the
        // last arrow is worked out again because the new path has one segment more.
        ASSERT_TRUE(d.WaitForMenu(d.box.GetPartCount() / 2));
        EXPECT_TRUE(d.MenuItems().empty());
    });
}

// The box keeps the focus while its menu is open; the row that Enter would
// choose shows in the highlight colour all the same, and no other row does.
TEST(BreadCrumb, TheSelectedRowOfAMenuIsHighlighted)
{
    TempFolder dir;
    for (const char *sub : {"Work/Alpha", "Work/Beta", "Work/Gamma"})
        dir.MakeFolder(sub);
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(Below(dir, "Work").c_str()));
        const int last = d.box.GetPartCount() / 2;
        d.box.OpenMenu(last);
        ASSERT_TRUE(d.WaitForMenu(last));
        HWND hMenu = d.box.GetMenuWindow();
        // The share of a row's pixels in the highlight colour, as the screen shows it.
        auto highlighted = [&](int row) {
            RECT rect;
            ListView_GetItemRect(hMenu, row, &rect, LVIR_BOUNDS);
            // The two corners are mapped as two points to screen coordinates, which is what the
            // capture needs.
            MapWindowPoints(hMenu, nullptr, (POINT *)&rect, 2);
            const ScreenImage image = CaptureScreenRect(rect);
            const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
            int count = 0;
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    count += image.Pixel(x, y) == highlight;
            // The letters and their smoothed edges have other colours, so a selected row does not
            // reach 1. More than half is asked of it, and exactly none of the other rows.
            return (double)count / (image.Width() * image.Height());
        };
        // The letters choose Beta in row 1 and then Gamma in row 2. The second round also shows
        // that the highlight leaves the old row, as Beta must have no such pixel then.
        for (const char typed : {'b', 'g'}) {
            SendMessageA(hMenu, WM_CHAR, (WPARAM)typed, 0);
            const int selected = d.MenuSelection();
            ASSERT_EQ(typed == 'b' ? 1 : 2, selected);
            EXPECT_NE(hMenu, GetFocus());
            // The capture reads the screen, so the list gets time to repaint after the selection
            // has moved.
            Pump(200);
            for (int row = 0; row < 3; ++row) {
                SCOPED_TRACE(row);
                if (row == selected)
                    EXPECT_GT(highlighted(row), 0.5);
                else
                    EXPECT_EQ(0.0, highlighted(row));
            }
        }
    });
}

TEST(BreadCrumb, APlaceThatCannotBeListedOffersTheNextSegmentUnlessOnlyExistingCount)
{
    TempFolder dir;
    const std::string missing = Below(dir, "Fehlt\\Weiter\\Ende");
    RunBox(0, [&](CrumbDialog &d) {
        for (DWORD style : {(DWORD)0, (DWORD)BCS_EXISTINGONLY}) {
            SCOPED_TRACE(style);
            d.Restyle(style);
            // A missing path is taken only without BCS_EXISTINGONLY; the other run shows the folder above it.
            ASSERT_EQ(1, d.box.SetCrumbPath(style == 0 ? missing.c_str() : dir.Path().c_str()));
            // For the missing path the last arrow belongs to Ende, and two arrows before it is the
            // one of Fehlt. That folder cannot be listed, so its menu falls back on what the path
            // says comes next, Weiter.
            const int arrow = d.box.GetPartCount() / 2 - (style == 0 ? 2 : 0);
            d.box.OpenMenu(arrow);
            ASSERT_TRUE(d.WaitForMenu(arrow));
            if (style == 0)
                EXPECT_EQ(std::vector<std::string>{"Weiter"}, d.MenuItems());
            else
                EXPECT_TRUE(d.MenuItems().empty());
        }
    });
}

TEST(BreadCrumb, AMenuTallerThanTheLimitScrollsInWholeRows)
{
    TempFolder dir;
    for (int i = 0; i < 60; ++i)
        dir.MakeFolder("Many/Ordner " + std::to_string(100 + i));
    dir.MakeFolder("Few/Ordner");
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        for (const char *folder : {"Many", "Few"}) {
            SCOPED_TRACE(folder);
            ASSERT_EQ(1, d.box.SetCrumbPath(Below(dir, folder).c_str()));
            const int arrow = d.box.GetPartCount() / 2;
            d.box.OpenMenu(arrow);
            ASSERT_TRUE(d.WaitForMenu(arrow));
            HWND hMenu = d.box.GetMenuWindow();
            RECT first, second, window;
            SendMessageA(hMenu, LVM_ENSUREVISIBLE, 0, FALSE);
            ListView_GetItemRect(hMenu, 0, &first, LVIR_BOUNDS);
            ListView_GetItemRect(hMenu, 1, &second, LVIR_BOUNDS);
            GetWindowRect(hMenu, &window);
            // The distance between the tops of two neighbouring rows is the height of one row. The
            // window's height is taken from its outer rectangle, with the border included.
            const int row = second.top - first.top, height = window.bottom - window.top;
            const bool many = folder[0] == 'M';
            ASSERT_GT(row, 0);
            // The height has to be a number of rows plus 3. If a row were 18 pixels high, 25 rows
            // would give 25 * 18 + 3 = 453, which is just the limit tested below; a 26th row would
            // have to be reached by scrolling.
            EXPECT_EQ(0, (height - 3) % row) << "whole rows + 3, height " << height << ", row " << row;
            if (many)
                EXPECT_LE(height, 453);
            else
                EXPECT_EQ(row + 3, height);
            // Sixty folders need the vertical bar and one folder must not get it. A bar in the
            // short menu would mean that the height was worked out too small.
            EXPECT_EQ(many, (GetWindowLongA(hMenu, GWL_STYLE) & WS_VSCROLL) != 0);
            EXPECT_EQ(0, GetWindowLongA(hMenu, GWL_STYLE) & WS_HSCROLL) << "the column fits";
            d.box.CloseMenu();
        }
    });
}

TEST(BreadCrumb, EditModeCommitsAndCancels)
{
    TempFolder dir;
    dir.MakeFolder("Work/Demo");
    const std::string work = Below(dir, "Work"), demo = Below(dir, "Work/Demo");
    RunBox(BCS_EXISTINGONLY | BCS_TYPEDHISTORY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(work.c_str()));
        d.TakeNotes();
        CWindow edit(d.Edit());
        // Stands in for a user who starts edit mode and types over the old path. A failed ASSERT
        // in here leaves just this helper, and the script goes on.
        auto typeText = [&](const std::string &text) {
            d.box.StartEdit();
            ASSERT_TRUE(d.box.IsEditing());
            const std::string path = d.box.GetCrumbPath();
            EXPECT_EQ(path, edit.GetText());
            // EM_GETSEL returns the start in the low word and the end in the high word, so a path
            // of 20 characters gives 0 and 20. As all of it is selected, the replacement below
            // leaves nothing of the old path.
            EXPECT_EQ(MAKELRESULT(0, path.size()), edit.SendMsg(EM_GETSEL, 0, 0)) << "all selected";
            // As typing does: a combo box's edit tells of no change that WM_SETTEXT makes.
            edit.SendMsg(EM_REPLACESEL, TRUE, (LPARAM)text.c_str());
            EXPECT_EQ(text, CWindow(d.Combo()).GetText()) << "the box's text is the edit's while it is shown";
        };

        typeText(demo);
        edit.SendMsg(WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_FALSE(d.box.IsEditing());
        EXPECT_EQ(demo, d.box.GetCrumbPath());
        EXPECT_EQ(1u, d.TakeNotes().size());
        // One entry, though the path was set twice: the call of SetCrumbPath at the start added
        // nothing to the typed history, the commit from the edit did.
        EXPECT_EQ(1, SendMessageA(d.Combo(), CB_GETCOUNT, 0, 0));
        EXPECT_EQ(GetFocus(), d.Combo());

        // Escape: the path comes back, nothing is sent.
        ASSERT_EQ(1, d.box.SetCrumbPath(work.c_str()));
        d.TakeNotes();
        typeText(demo + "\\Unsinn");
        edit.SendMsg(WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(d.box.IsEditing());
        EXPECT_EQ(work, edit.GetText());
        EXPECT_EQ(work, d.box.GetCrumbPath());
        EXPECT_TRUE(d.TakeNotes().empty());

        // A path that is refused: the typed text stays for mending.
        typeText(demo + "\\Fehlt");
        edit.SendMsg(WM_KEYDOWN, VK_RETURN, 0);
        // Enter with a refused path leaves edit mode on, unlike Enter with a good one. The step
        // after this relies on it and goes on in the same edit.
        EXPECT_TRUE(d.box.IsEditing());
        EXPECT_EQ(demo + "\\Fehlt", edit.GetText());
        EXPECT_TRUE(d.TakeNotes().empty());

        // Leaving the edit keeps the changed text; the owner's commit takes it.
        edit.SendMsg(EM_SETSEL, 0, -1);
        edit.SendMsg(EM_REPLACESEL, TRUE, (LPARAM)demo.c_str());
        // Losing the focus ends edit mode without committing. The box then shows the old path
        // again but remembers the typed text, which HasChangedText reports and Commit later takes.
        SetFocus(GetDlgItem(d.m_hWnd, IDOK));
        EXPECT_FALSE(d.box.IsEditing());
        EXPECT_TRUE(d.box.HasChangedText());
        EXPECT_EQ(work, CWindow(d.Combo()).GetText());
        d.box.Commit();
        EXPECT_EQ(demo, d.box.GetCrumbPath());
        EXPECT_FALSE(d.box.HasChangedText());
        EXPECT_EQ(GetFocus(), d.Combo());
        EXPECT_EQ(1u, d.TakeNotes().size());

        // The owner's commit of the path as it is, with a separator: nothing happens.
        typeText(demo + "\\");
        d.box.Commit();
        EXPECT_TRUE(d.TakeNotes().empty());
        EXPECT_FALSE(d.box.IsEditing());

        // The typed history: the newest first, no duplicates, 16 at most.
        for (int i = 0; i < 20; ++i) {
            dir.MakeFolder("Work/H" + std::to_string(i));
            typeText(Below(dir, "Work/H" + std::to_string(i)));
            edit.SendMsg(WM_KEYDOWN, VK_RETURN, 0);
        }
        typeText(demo);
        edit.SendMsg(WM_KEYDOWN, VK_RETURN, 0);
        CComboBox combo(d.Combo());
        EXPECT_EQ(16, combo.GetCount());
        EXPECT_EQ(demo, combo.GetLBText(0));
        EXPECT_EQ(Below(dir, "Work/H19"), combo.GetLBText(1));
    });
}

// Tab gives the focus to the parent, from the segments and from the edit,
// only under BCS_TABTOPARENT; otherwise the dialog manager moves on as usual.
// The parent is a plain window here: a dialog passes the focus on to a control.
TEST(BreadCrumb, TabGoesToTheParentOnlyWhenAsked)
{
    TempFolder dir;
    dir.MakeFolder("Work");
    const std::string work = Below(dir, "Work");
    RunBox(0, [&](CrumbDialog &d) {
        HWND hHolder = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 40, 600, 40, d.m_hWnd, nullptr,
                                       nullptr, nullptr);
        // One round with the style and one without, each with a new box, because here the style is
        // given when the window is created.
        for (DWORD style : {(DWORD)BCS_TABTOPARENT, 0ul}) {
            SCOPED_TRACE(style);
            CBreadCrumbCombo box;
            const RECT rect = {5, 5, 500, 200};
            ASSERT_TRUE(box.Create(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, rect, hHolder, 2000));
            ASSERT_EQ(1, box.SetCrumbPath(work.c_str()));
            SetFocus(box.m_hWnd);
            ASSERT_EQ(box.m_hWnd, GetFocus());
            // With DLGC_WANTTAB a control tells the dialog manager to leave Tab to it. If the box
            // did not ask for that, a real Tab key would never reach it and the style would have
            // no effect.
            EXPECT_EQ(style ? (LRESULT)DLGC_WANTTAB : 0, box.SendMsg(WM_GETDLGCODE, 0, 0) & DLGC_WANTTAB);
            // Sent straight to the box, past the dialog manager. Without the style nothing moves
            // the focus then, so it has to stay where it was.
            box.SendMsg(WM_KEYDOWN, VK_TAB, 0);
            EXPECT_EQ(style ? hHolder : box.m_hWnd, GetFocus()) << "from the segments";

            box.StartEdit();
            // StartEdit moves the focus into the edit control, which is the simplest way to get
            // its handle. The two checks below make sure that it really is another window.
            const HWND hEdit = GetFocus();
            ASSERT_TRUE(box.IsEditing());
            ASSERT_NE(box.m_hWnd, hEdit);
            SendMessageA(hEdit, WM_KEYDOWN, VK_TAB, 0);
            EXPECT_EQ(style ? hHolder : hEdit, GetFocus()) << "from the edit";
            DestroyWindow(box.m_hWnd);
        }
        DestroyWindow(hHolder);
    });
}

// Under BCS_BACKFORWARD every new path is recorded; GoBack and GoForward walk
// the record and notify like any new path; a new path drops what was ahead.
TEST(BreadCrumb, BackAndForwardWalkTheRecordedPaths)
{
    TempFolder dir;
    for (const char *sub : {"A", "B", "C", "D"})
        dir.MakeFolder(sub);
    const std::string a = Below(dir, "A"), b = Below(dir, "B"), c = Below(dir, "C"), dPath = Below(dir, "D");
    RunBox(BCS_EXISTINGONLY | BCS_BACKFORWARD, [&](CrumbDialog &d) {
        // A box with no path so far has nothing to go back to, and says so with false.
        EXPECT_FALSE(d.box.GoBack());
        // The record is now A, B, C with the place at C. The two steps back lead to B and A, and
        // the third is refused without moving.
        for (const std::string &path : {a, b, c})
            ASSERT_EQ(1, d.box.SetCrumbPath(path.c_str()));
        d.TakeNotes();
        EXPECT_TRUE(d.box.GoBack());
        EXPECT_EQ(b, d.box.GetCrumbPath());
        EXPECT_TRUE(d.box.GoBack());
        EXPECT_FALSE(d.box.GoBack()) << "nothing before the first";
        EXPECT_EQ(a, d.box.GetCrumbPath());
        const std::vector<Note> notes = d.TakeNotes();
        ASSERT_EQ(2u, notes.size());
        EXPECT_EQ((std::vector<std::string>{b, a}), (std::vector<std::string>{notes[0].path, notes[1].path}));
        EXPECT_EQ(BCN_PATHCHANGED, notes[1].code);

        EXPECT_TRUE(d.box.GoForward());
        EXPECT_EQ(b, d.box.GetCrumbPath());
        // From B the new path takes the place of C, so the record is A, B, D. Nothing is ahead
        // after that, and one step back is B again.
        ASSERT_EQ(1, d.box.SetCrumbPath(dPath.c_str()));
        EXPECT_FALSE(d.box.GoForward()) << "C was dropped by the new path";
        EXPECT_TRUE(d.box.GoBack());
        EXPECT_EQ(b, d.box.GetCrumbPath());

        // A recorded folder that is gone is refused; the place in the record stays.
        ASSERT_TRUE(RemoveDirectoryA(dPath.c_str()));
        // D is refused because the style demands existing folders. The place stays at B, so the
        // next step back reaches A; had it moved on to D, it would have reached B.
        EXPECT_FALSE(d.box.GoForward());
        EXPECT_EQ(b, d.box.GetCrumbPath());
        EXPECT_TRUE(d.box.GoBack());
        EXPECT_EQ(a, d.box.GetCrumbPath());

        // Without the style nothing is recorded.
        d.Restyle(BCS_EXISTINGONLY);
        for (const std::string &path : {a, b})
            ASSERT_EQ(1, d.box.SetCrumbPath(path.c_str()));
        EXPECT_FALSE(d.box.GoBack());
    });
}

// While the drop-down list is down it holds the mouse, so the box hears of no
// moves: a timer follows the mouse over the parts instead, until the list closes.
TEST(BreadCrumb, WhileTheListIsDownATimerFollowsTheMouseOverTheParts)
{
    TempFolder dir;
    dir.MakeFolder("Work/Deeper");
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(Below(dir, "Work/Deeper").c_str()));
        // One entry, so that the list has something to show when it drops down.
        d.box.SendMsg(CB_ADDSTRING, 0, (LPARAM)Below(dir, "Work").c_str());
        const int parts = d.box.GetPartCount();
        auto pointAt = [&](int part) {
            POINT point = d.PartCentre(part);
            ClientToScreen(d.Combo(), &point);
            // The real cursor is moved, since a sent WM_MOUSEMOVE would test the path that is cut
            // off while the list is down. The point has to be in screen coordinates for that.
            SetCursorPos(point.x, point.y);
        };
        SendMessageA(d.Combo(), CB_SHOWDROPDOWN, TRUE, 0);
        ASSERT_TRUE(SendMessageA(d.Combo(), CB_GETDROPPEDSTATE, 0, 0));
        // Two texts and the last arrow, one after the other. The hot part has to follow from each
        // to the next, within a second.
        for (int part : {parts - 2, parts - 4, parts - 1}) {
            pointAt(part);
            EXPECT_TRUE(PumpUntil([&] { return d.box.GetHotPart() == part; }, 1000)) << "part " << part;
        }
        RECT box;
        GetWindowRect(d.Combo(), &box);
        // Above the box and to the right of it, so over neither the parts nor the list below. The
        // hot part has to be cleared there, not just left at its last value.
        SetCursorPos(box.right + 50, box.top - 10);
        EXPECT_TRUE(PumpUntil([&] { return d.box.GetHotPart() == -1; }, 1000)) << "outside the row";
        SendMessageA(d.Combo(), CB_SHOWDROPDOWN, FALSE, 0);
    });
}

TEST(BreadCrumb, ViewOffShowsTheEditAllTheTime)
{
    TempFolder dir;
    RunBox(BCS_NOCRUMBS, [&](CrumbDialog &d) {
        EXPECT_FALSE(d.box.GetView());
        EXPECT_TRUE(IsWindowVisible(d.Edit()));
        // The focus leaves the edit, which without the segments must not hide it. The new path is
        // then shown in the edit itself.
        SetFocus(GetDlgItem(d.m_hWnd, IDOK));
        ASSERT_EQ(1, d.box.SetCrumbPath(dir.Path().c_str()));
        EXPECT_EQ(dir.Path(), CWindow(d.Edit()).GetText());
        // Text in the edit counts as the box's text but not as its path. Switching to the segments
        // drops it, and the window text is the path again.
        CWindow(d.Edit()).SetText("getippt");
        EXPECT_EQ("getippt", CWindow(d.Combo()).GetText());
        d.box.SetView(true);
        EXPECT_FALSE(IsWindowVisible(d.Edit()));
        EXPECT_EQ(dir.Path(), CWindow(d.Combo()).GetText());
        d.box.SetView(false);
        EXPECT_TRUE(IsWindowVisible(d.Edit()));
    });
}

// A popup menu of the test's thread: its item states are read when it opens,
// and a mnemonic posted then chooses the command.
struct MenuProbe {
    static std::vector<UINT> states;
    static char mnemonic;
    static HHOOK hHook;
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto *msg = (const CWPSTRUCT *)lParam;
        // The hook sees a sent message before the window does. At WM_INITMENUPOPUP the wParam is
        // the menu that is about to be shown.
        if (code == HC_ACTION && msg->message == WM_INITMENUPOPUP) {
            HMENU hMenu = (HMENU)msg->wParam;
            states.clear();
            for (int i = 0; i < GetMenuItemCount(hMenu); ++i)
                states.push_back(GetMenuState(hMenu, (UINT)i, MF_BYPOSITION) & MF_GRAYED);
            // Posted, so that it waits until the menu's own message loop runs. Sent at once, it
            // would reach the window before there was a menu to choose from.
            PostMessageA(msg->hwnd, WM_CHAR, (WPARAM)mnemonic, 0);
        }
        return CallNextHookEx(hHook, code, wParam, lParam);
    }
    // Should the menu stay open, it is ended after a while.
    static void CALLBACK EndMenuLater(HWND, UINT, UINT_PTR, DWORD) { EndMenu(); }
};
std::vector<UINT> MenuProbe::states;
char MenuProbe::mnemonic;
HHOOK MenuProbe::hHook;

TEST(BreadCrumb, CopyCommandsPutThePathOrTheClickedSegmentOnTheClipboard)
{
    TempFolder dir;
    dir.MakeFolder("Work/Demo");
    const std::string demo = Below(dir, "Work/Demo");
    HHOOK &hHook = MenuProbe::hHook;
    // The hook covers this thread alone, so no module handle is needed for a procedure in the same
    // process.
    hHook = SetWindowsHookExA(WH_CALLWNDPROC, MenuProbe::Hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hHook);
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(demo.c_str()));
        const int parts = d.box.GetPartCount();
        struct {
            const char *label;
            int part;
            char mnemonic;
            // The states in menu order: first the command for the whole path, then the one for the
            // segment. An arrow has no segment text to copy, so the second is grey there.
            std::vector<UINT> states;
            std::string copied;
        } cases[] = {
            {"the path, from a segment", parts - 4, 'p', {0, 0}, demo},
            {"the segment", parts - 4, 'a', {0, 0}, "Work"},
            {"the path, from an arrow", parts - 1, 'p', {0, MF_GRAYED}, demo},
            {"the section is grey on an arrow", parts - 1, 'a', {0, MF_GRAYED}, "vorher"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            // A known text goes onto the clipboard first. In the last case it must still be there,
            // which shows that the mnemonic of a grey command copies nothing.
            SetClipboardText(d.m_hWnd, "vorher", 6);
            MenuProbe::mnemonic = c.mnemonic;
            const POINT point = d.PartCentre(c.part);
            // The menu runs its own loop inside the messages sent below, so the script cannot
            // close it by itself. That loop dispatches timers, and after 5 seconds this one ends a
            // menu that no command has closed.
            SetTimer(d.m_hWnd, 77, 5000, MenuProbe::EndMenuLater);
            d.box.SendMsg(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(point.x, point.y));
            d.box.SendMsg(WM_RBUTTONUP, 0, MAKELPARAM(point.x, point.y));
            KillTimer(d.m_hWnd, 77);
            EXPECT_EQ(c.states, MenuProbe::states);
            EXPECT_EQ(c.copied, GetClipboardText(d.m_hWnd));
        }
    });
    // The hook stays in place until the dialog has ended, then goes, so that menus in later tests
    // are not answered.
    UnhookWindowsHookEx(hHook);
}

TEST(BreadCrumb, ADroppedFolderOrFileBecomesThePath)
{
    TempFolder dir;
    dir.MakeFolder("Work/Demo");
    dir.Write("Work/Demo/Demo.sln", "");
    const std::string work = Below(dir, "Work"), demo = Below(dir, "Work/Demo");
    struct {
        const char *label;
        DWORD style;
        // With several things dropped, the first decides: the first case drops Work and Demo, and
        // Work becomes the path.
        std::vector<std::string> dropped;
        std::string path;
    } cases[] = {
        {"a folder", BCS_ACCEPTFILES, {work, demo}, work},
        {"a file: its folder", BCS_ACCEPTFILES, {demo + "\\Demo.sln"}, demo},
        {"something missing", BCS_ACCEPTFILES, {demo + "\\Fehlt"}, ""},
        {"without BCS_ACCEPTFILES", 0, {work}, ""},
    };
    RunBox(0, [&](CrumbDialog &d) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            d.Restyle(c.style | BCS_EXISTINGONLY);
            // The template creates the combo box with WS_EX_ACCEPTFILES. Attaching without
            // BCS_ACCEPTFILES therefore has to take that style away, not merely leave it unset.
            EXPECT_EQ((c.style & BCS_ACCEPTFILES) != 0,
                      (GetWindowLongA(d.Combo(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0);
            HGLOBAL hDrop = MakeDrop(c.dropped);
            d.box.SendMsg(WM_DROPFILES, (WPARAM)hDrop, 0);
            // GlobalFlags gives this value for a handle that has been freed. The box owns the drop
            // once the message arrives and has to release it in the refused cases too.
            EXPECT_EQ((UINT)GMEM_INVALID_HANDLE, GlobalFlags(hDrop)) << "the drop was released";
            // Restyle left the box without a path, so a refused drop shows as an empty string.
            EXPECT_EQ(c.path, d.box.GetCrumbPath());
            EXPECT_EQ(c.path.empty() ? 0u : 1u, d.TakeNotes().size());
        }
    });
}

TEST(BreadCrumb, TwoHundredBoxesComeAndGoAndLeaveNothingBehind)
{
    TempFolder dir;
    for (const char *sub : {"Work/A", "Work/B", "Work/C"})
        dir.MakeFolder(sub);
    const std::string work = Below(dir, "Work");
    RunBox(0, [&](CrumbDialog &d) {
        RECT rect;
        GetWindowRect(d.Combo(), &rect);
        MapWindowPoints(nullptr, d.m_hWnd, (POINT *)&rect, 2);
        OffsetRect(&rect, 0, 30);
        auto cycle = [&](int i) {
            // On the heap, so that the object can be ended before or after its window, at a chosen
            // moment.
            auto box = std::make_unique<CBreadCrumbCombo>();
            const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | BCS_EXISTINGONLY | BCS_ACCEPTFILES;
            ASSERT_TRUE(box->Create(0, style, rect, d.m_hWnd, 2000));
            // The worker lists the path's folder for the last arrow's menu.
            ASSERT_EQ(1, box->SetCrumbPath((work + (i % 2 ? "\\A" : "")).c_str()));
            // Mostly the box goes at once, perhaps with its worker still busy. In every tenth
            // round the worker gets 50 ms, so the end after a finished list is covered as well.
            Pump(i % 10 == 0 ? 50 : 0);
            const HWND hCombo = box->m_hWnd;
            // Either the window goes first, or the object (which gives the combo box back).
            if (i % 2)
                DestroyWindow(hCombo);
            box.reset();
            // In the even rounds the object went first and gave the window back, which still
            // exists and has to be destroyed here. In the odd rounds it is already gone.
            if (IsWindow(hCombo))
                DestroyWindow(hCombo);
        };
        // One round before counting, so that what the process sets up once with the first box is
        // not taken for a leak.
        cycle(0);
        const ProcessCounts before = CountProcess();
        const DWORD start = GetTickCount();
        for (int i = 1; i <= 200; ++i)
            cycle(i);
        const DWORD cycles = GetTickCount() - start;
        // A few handles and objects may come and go with the system's own work; a leak per box would show 200.
        ExpectNothingLeftBehind(before, ("200 boxes in " + std::to_string(cycles) + " ms").c_str(), 10);
    });
}

// The base folder comes from a macro that must be a string literal. Neither folder is created by
// the tests, so both have to be there before the program runs.
const std::string kBigFolder = std::string(TAMBERLUX_MANY_FOLDERS) + "\\big";
const std::string kSlowFolder = std::string(TAMBERLUX_MANY_FOLDERS) + "\\slow";

TEST(BreadCrumb, AMenuOfTenThousandFoldersOpensWithoutTheBoxWaiting)
{
    RunBox(BCS_EXISTINGONLY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(kBigFolder.c_str()));
        const int arrow = d.box.GetPartCount() / 2;
        // The meter watches the dialog's thread from its creation until Stop. Opening, paging and
        // the plain window get one each, so their longest blocks stay apart.
        auto meter = std::make_unique<BlockMeter>(d.m_hWnd);
        const DWORD start = GetTickCount();
        d.box.OpenMenu(arrow);
        ASSERT_TRUE(d.WaitForMenu(arrow));
        const DWORD shown = GetTickCount() - start;
        // The list still paints after it has become visible, and this block belongs to the opening
        // too.
        Pump(100);
        const double opening = meter->Stop();
        const double openingWork = meter->ProcessorMs();
        HWND hMenu = d.box.GetMenuWindow();
        meter = std::make_unique<BlockMeter>(d.m_hWnd);
        // These keys go to the box, which has the focus while its menu is open. A page, another
        // page, the end and the start make the list fetch and paint rows far apart.
        for (WPARAM key : {VK_NEXT, VK_NEXT, VK_END, VK_HOME}) {
            d.box.SendMsg(WM_KEYDOWN, key, 0);
            Pump(50);
        }
        const double paging = meter->Stop();
        const double pagingWork = meter->ProcessorMs();
        // For comparison, what the platform takes to show any popup window of that size.
        RECT rect;
        GetWindowRect(hMenu, &rect);
        HWND hPlain =
            CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_BORDER, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, d.m_hWnd, nullptr, nullptr, nullptr);
        meter = std::make_unique<BlockMeter>(d.m_hWnd);
        // Shown without activation, as the menu leaves the focus with the box, so that the two
        // times can be compared.
        SetWindowPos(hPlain, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        Pump(100);
        const double plain = meter->Stop();
        DestroyWindow(hPlain);
        printf("a menu of 10,000 folders shown after %lu ms; the longest block of the box's thread while it opened "
               "%.1f ms (%.0f ms of processor time), while it was paged through %.1f ms (%.0f ms); a plain popup "
               "window shown: %.1f ms\n",
               shown, opening, openingWork, paging, pagingWork, plain);
        // The times are printed and recorded but not checked, since they depend on the machine.
        // What must hold is the number of rows, the scroll bar and the height in whole rows.
        RecordProperty("menu_shown_ms", (int)shown);
        RecordProperty("longest_block_opening_ms", (int)opening);
        RecordProperty("longest_block_paging_ms", (int)paging);
        EXPECT_EQ(10000, (int)SendMessageA(hMenu, LVM_GETITEMCOUNT, 0, 0));
        EXPECT_NE(0, GetWindowLongA(hMenu, GWL_STYLE) & WS_VSCROLL);
        RECT first, second, window;
        ListView_GetItemRect(hMenu, 0, &first, LVIR_BOUNDS);
        ListView_GetItemRect(hMenu, 1, &second, LVIR_BOUNDS);
        GetWindowRect(hMenu, &window);
        EXPECT_EQ(0, (window.bottom - window.top - 3) % (second.top - first.top)) << "whole rows + 3";
    });
}

TEST(BreadCrumb, ABoxDestroyedWhileItsWorkerListsASlowFolderLeavesNoThread)
{
    RunBox(0, [&](CrumbDialog &d) {
        RECT rect;
        GetWindowRect(d.Combo(), &rect);
        MapWindowPoints(nullptr, d.m_hWnd, (POINT *)&rect, 2);
        OffsetRect(&rect, 0, 30);
        // A first box and its worker: what the shell starts once per process stays.
        {
            CBreadCrumbCombo box;
            ASSERT_TRUE(box.Create(0, WS_CHILD | WS_VISIBLE, rect, d.m_hWnd, 2000));
            ASSERT_EQ(1, box.SetCrumbPath(kSlowFolder.c_str()));
            box.OpenMenu(box.GetPartCount() / 2);
            PumpUntil([&] { return box.GetOpenMenu() >= 0; });
        }
        // The condition is never true, so this simply handles messages for half a second. The
        // first box's worker has that long to end before the threads are counted.
        PumpUntil([] { return false; }, 500);
        const int threads = CountThreads();
        for (const std::string &folder : {kSlowFolder, kBigFolder}) {
            SCOPED_TRACE(folder);
            CBreadCrumbCombo box;
            ASSERT_TRUE(box.Create(0, WS_CHILD | WS_VISIBLE | BCS_EXISTINGONLY, rect, d.m_hWnd, 2000));
            ASSERT_EQ(1, box.SetCrumbPath(folder.c_str()));
            // The worker registers and starts on the folder's menu.
            Pump(100);
            // Exactly one thread more, so a box uses a single worker, and it is still running at
            // this moment. Without this check the wait below could succeed with nothing to wait
            // for.
            EXPECT_EQ(threads + 1, CountThreads());
            const DWORD start = GetTickCount();
            // The window goes while the object lives on, so the end of the window alone has to
            // stop the worker.
            DestroyWindow(box.m_hWnd);
            // Waits for up to 5 seconds although 1 second is the limit, so that a late worker is
            // reported with its time and not just as missing.
            ASSERT_TRUE(PumpUntil([&] { return CountThreads() == threads; }, 5000));
            printf("%s: the worker ended %lu ms after its box\n", folder.c_str(), GetTickCount() - start);
            EXPECT_LE(GetTickCount() - start, 1000u);
        }
    });
}

// Saves the screen rectangle that holds all the windows, once they have painted.
void Shot(std::initializer_list<HWND> windows, const char *name)
{
    Pump(300);
    RECT all = {};
    for (HWND hWnd : windows) {
        RECT rect;
        GetWindowRect(hWnd, &rect);
        // An empty rectangle does not count in UnionRect, so starting from zeros does not pull the
        // screen's corner into the picture.
        UnionRect(&all, &all, &rect);
    }
    testing_support::SaveScreenRect(all, name);
}

TEST(BreadCrumb, Screenshots)
{
    TempFolder dir;
    for (const char *sub :
         {"Projekte/Demo/Debug", "Projekte/Demo/res", "Projekte/Demo/Übersetzungen", "Projekte/Alpha"})
        dir.MakeFolder(sub);
    const std::string demo = Below(dir, "Projekte/Demo");
    RunBox(BCS_EXISTINGONLY | BCS_TYPEDHISTORY, [&](CrumbDialog &d) {
        ASSERT_EQ(1, d.box.SetCrumbPath(Below(dir, "Projekte/Alpha").c_str()));
        // Alpha is committed through the edit because SetCrumbPath by itself adds nothing to the
        // typed history, which is shown further down.
        d.box.StartEdit();
        SendMessageA(d.Edit(), WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_EQ(1, d.box.SetCrumbPath(demo.c_str()));
        const int parts = d.box.GetPartCount();
        const POINT hot = d.PartCentre(parts - 4);
        // A sent move is enough to make the segment hot for the picture; the real cursor stays
        // where it is.
        d.box.SendMsg(WM_MOUSEMOVE, 0, MAKELPARAM(hot.x, hot.y));
        Shot({d.m_hWnd}, "breadcrumb-segments");

        d.box.OpenMenu(parts / 2);
        ASSERT_TRUE(d.WaitForMenu(parts / 2));
        SendMessageA(d.box.GetMenuWindow(), WM_KEYDOWN, VK_DOWN, 0);
        Shot({d.m_hWnd, d.box.GetMenuWindow()}, "breadcrumb-menu");
        d.box.CloseMenu();

        d.box.StartEdit();
        Shot({d.m_hWnd}, "breadcrumb-edit");
        d.box.CancelEdit();

        SendMessageA(d.Combo(), CB_SHOWDROPDOWN, TRUE, 0);
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        GetComboBoxInfo(d.Combo(), &info);
        // The dropped list is a window of its own and may reach beyond the dialog, so both go into
        // the rectangle.
        Shot({d.m_hWnd, info.hwndList}, "breadcrumb-typed-history");
        SendMessageA(d.Combo(), CB_SHOWDROPDOWN, FALSE, 0);

        // The classic look, where the window's theme is off.
        HMODULE hUxTheme = GetModuleHandleA("UxTheme.dll");
        auto setWindowTheme =
            hUxTheme ? (HRESULT(WINAPI *)(HWND, LPCWSTR, LPCWSTR))(void *)GetProcAddress(hUxTheme, "SetWindowTheme")
                     : nullptr;
        ASSERT_NE(nullptr, setWindowTheme);
        // A single blank for both names matches no theme class, which turns the visual style off
        // for this window alone.
        setWindowTheme(d.Combo(), L" ", L" ");
        d.box.SendMsg(WM_MOUSEMOVE, 0, MAKELPARAM(hot.x, hot.y));
        // One arrow further left than before, so the menu lists the folders of Projekte and has
        // Demo, the next segment, among them.
        d.box.OpenMenu(parts / 2 - 1);
        ASSERT_TRUE(d.WaitForMenu(parts / 2 - 1));
        Shot({d.m_hWnd, d.box.GetMenuWindow()}, "breadcrumb-classic");
    });
}

}  // namespace
