// SubclassControl's attach/detach protocol and the folder field's drop hook, on real edit windows.
#include "ui/controlhook.h"

#include "common/dropblock_win32.h"

#include <richedit.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::MakeDrop;

// A hidden parent with one edit; posted notifications stay in the thread's queue.
class EditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hParent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
        m_hEdit = CreateWindowExA(WS_EX_ACCEPTFILES, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 280, 20,
                                  m_hParent, (HMENU)1000, nullptr, nullptr);
        ASSERT_NE(nullptr, m_hEdit);
    }
    void TearDown() override
    {
        DestroyWindow(m_hParent);
        // Only posted ones: a window of an earlier test that waits for painting
        // would give WM_PAINT again and again.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE))
            ;
    }

    std::string Text() const
    {
        char text[1024] = "";
        GetWindowTextA(m_hEdit, text, sizeof(text));
        return text;
    }
    // The command notifications posted to the parent, in order: (id, code) pairs.
    std::vector<std::pair<int, int>> Posted() const
    {
        std::vector<std::pair<int, int>> posted;
        MSG msg;
        while (PeekMessageA(&msg, m_hParent, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            EXPECT_EQ((LPARAM)m_hEdit, msg.lParam);
            posted.emplace_back(LOWORD(msg.wParam), HIWORD(msg.wParam));
        }
        return posted;
    }
    static HANDLE Property(HWND hWnd) { return GetPropW(hWnd, (LPCWSTR)MAKEINTATOM(GlobalFindAtomW(L"CeData"))); }
    static WNDPROC Proc(HWND hWnd) { return (WNDPROC)GetWindowLongPtrA(hWnd, GWLP_WNDPROC); }

    HWND m_hParent = nullptr;
    HWND m_hEdit = nullptr;
};

TEST_F(EditFixture, DropPutsTheFirstPathIntoTheEditAndTellsTheParent)
{
    ASSERT_EQ(1, SubclassControl(m_hEdit, PathEditProc));
    std::string longPath = "C:\\" + std::string(296, 'L') + "\\end";
    struct {
        const char *label;
        std::vector<std::string> paths;
        std::string text;
    } cases[] = {
        {"one file", {"C:\\Work\\NewDemo\\Demo.vcxproj"}, "C:\\Work\\NewDemo\\Demo.vcxproj"},
        {"one folder", {"Z:\\tmp\\Projekte\\Übung"}, "Z:\\tmp\\Projekte\\Übung"},
        {"several items", {"C:\\First", "C:\\Second\\x.cpp", "D:\\Third"}, "C:\\First"},
        {"path longer than the buffer", {longPath}, longPath.substr(0, MAX_PATH - 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetWindowTextA(m_hEdit, "before");
        Posted();
        HGLOBAL hDrop = MakeDrop(c.paths);
        EXPECT_EQ(0, SendMessageA(m_hEdit, WM_DROPFILES, (WPARAM)hDrop, 0));
        EXPECT_EQ(c.text, Text());
        EXPECT_EQ((std::vector<std::pair<int, int>>{{1000, EN_CHANGE}, {1000, EN_DROPFILES}}), Posted());
        // DragFinish released the block.
        EXPECT_EQ((UINT)GMEM_INVALID_HANDLE, GlobalFlags(hDrop));
    }
}

LRESULT CALLBACK Relay(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA((WNDPROC)GetPropA(hWnd, "relay-next"), hWnd, message, wParam, lParam);
}

TEST_F(EditFixture, AttachKeepsThePreviousProcedureAndDetachPutsItBack)
{
    EXPECT_EQ(0, SubclassControl(m_hEdit, nullptr));

    // Someone else's subclass first, so that "previous" is not the class's own procedure.
    SetPropA(m_hEdit, "relay-next", (HANDLE)SetWindowLongPtrA(m_hEdit, GWLP_WNDPROC, (LONG_PTR)Relay));
    ASSERT_EQ(1, SubclassControl(m_hEdit, PathEditProc));
    EXPECT_EQ(PathEditProc, Proc(m_hEdit));
    EXPECT_EQ((HANDLE)Relay, Property(m_hEdit));
    SetWindowTextA(m_hEdit, "through the chain");
    EXPECT_EQ("through the chain", Text());

    EXPECT_EQ((LRESULT)Relay, SendMessageA(m_hEdit, WM_HOOK_DETACH, 0, 0));
    EXPECT_EQ(Relay, Proc(m_hEdit));
    EXPECT_EQ(nullptr, Property(m_hEdit));

    // The caller installs the hook itself and only tells it what it replaced.
    SetWindowLongPtrA(m_hEdit, GWLP_WNDPROC, (LONG_PTR)PathEditProc);
    EXPECT_EQ(1, SendMessageA(m_hEdit, WM_HOOK_ATTACH, 0, (LPARAM)Relay));
    EXPECT_EQ((HANDLE)Relay, Property(m_hEdit));
    // ... and takes it off itself: the hook only forgets.
    EXPECT_EQ((LRESULT)Relay, SendMessageA(m_hEdit, WM_HOOK_DETACH, 0, 1));
    EXPECT_EQ(PathEditProc, Proc(m_hEdit));
    EXPECT_EQ(nullptr, Property(m_hEdit));
    SetWindowLongPtrA(m_hEdit, GWLP_WNDPROC, (LONG_PTR)Relay);
}

TEST_F(EditFixture, SecondAttachFallsBackToTheSystemEditProcedureAndNeverLoops)
{
    ASSERT_EQ(1, SubclassControl(m_hEdit, PathEditProc));
    ASSERT_EQ(1, SubclassControl(m_hEdit, PathEditProc));
    WNDCLASSA edit = {};
    ASSERT_TRUE(GetClassInfoA(nullptr, "EDIT", &edit));
    EXPECT_EQ((HANDLE)edit.lpfnWndProc, Property(m_hEdit));
    EXPECT_EQ(PathEditProc, Proc(m_hEdit));

    SetWindowTextA(m_hEdit, "still an edit");
    EXPECT_EQ("still an edit", Text());
    HGLOBAL hDrop = MakeDrop({"C:\\Work\\Demo"});
    SendMessageA(m_hEdit, WM_DROPFILES, (WPARAM)hDrop, 0);
    EXPECT_EQ("C:\\Work\\Demo", Text());
    EXPECT_EQ(2u, Posted().size());
}

// A hook that only speaks the protocol, as a combo box hook does for what it leaves alone.
LRESULT CALLBACK PassHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(PassHook, hWnd, message, lParam, &result))
        return result;
    return CallPreviousProc(hWnd, message, wParam, lParam);
}

TEST_F(EditFixture, SecondAttachToAComboBoxFallsBackToTheSystemComboBoxProcedure)
{
    HWND hCombo = CreateWindowA("COMBOBOX", "", WS_CHILD | CBS_DROPDOWN | CBS_HASSTRINGS, 0, 0, 200, 100, m_hParent,
                                (HMENU)1001, nullptr, nullptr);
    ASSERT_NE(nullptr, hCombo);
    ASSERT_EQ(1, SubclassControl(hCombo, PassHook));
    ASSERT_EQ(1, SubclassControl(hCombo, PassHook));
    WNDCLASSA combo = {};
    ASSERT_TRUE(GetClassInfoA(nullptr, "COMBOBOX", &combo));
    EXPECT_EQ((HANDLE)combo.lpfnWndProc, Property(hCombo));
    EXPECT_EQ(0, SendMessageA(hCombo, CB_ADDSTRING, 0, (LPARAM) "still a combo box"));
    EXPECT_EQ(1, SendMessageA(hCombo, CB_GETCOUNT, 0, 0));
}

}  // namespace
