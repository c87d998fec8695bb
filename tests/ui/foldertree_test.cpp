// CFolderTree in a window under Wine, on real folders: roots, listing and
// merging, SelectPath, the selection's timing, double-click, copy, drag, Tab,
// the network rules that need no network, and Stop.
#include "common/screenshot_win32.h"
#include "common/tempfolder.h"
#include "common/testwindow_win32.h"
#include "common/treelistkeys_win32.h"
#include "ui/foldertree.h"
#include "win/clipboard.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::NotifyHandler;
using testing_support::Pump;
using testing_support::PumpUntil;
using testing_support::SaveScreenRect;
using testing_support::TempFolder;
using testing_support::TestParent;

struct Notification {
    UINT code;
    LONG value;
    std::string path;
    DWORD tick;
};

class FolderTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OleInitialize(nullptr); }

    void SetUp() override
    {
        ASSERT_NE(nullptr, TestParent());
        NotifyHandler() = [this](NMHDR *header) -> LRESULT {
            if (header->code < FTN_SELECTED || header->code > FTN_ACTIVATE)
                return 0;
            auto *nm = (NMFOLDERTREE *)header;
            m_heard.push_back({header->code, nm->value, nm->path ? nm->path : "", GetTickCount()});
            return header->code == FTN_DRAGOUT && nm->value == 0 ? m_nDragAnswer : 0;
        };
    }
    void TearDown() override
    {
        m_tree.reset();
        NotifyHandler() = nullptr;
        Pump(20);
    }

    // A tree over the test window, its roots in place.
    void Make(DWORD style = FTS_DRAGOUT)
    {
        m_tree.reset(new CFolderTree);
        RECT rect = {5, 5, 340, 440};
        ASSERT_TRUE(
            m_tree->Create(WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, rect, TestParent(), 1099));
        ASSERT_TRUE(PumpUntil([&] { return FindRoot("Z:") != nullptr; }));
    }

    HTREEITEM FindRoot(const char *name) const
    {
        for (HTREEITEM item = m_tree->GetRootItem(); item; item = m_tree->GetNextSiblingItem(item))
            if (m_tree->GetItemText(item) == name)
                return item;
        return nullptr;
    }
    std::vector<std::string> Texts(HTREEITEM parent) const
    {
        std::vector<std::string> texts;
        for (HTREEITEM item = m_tree->GetChildItem(parent); item; item = m_tree->GetNextSiblingItem(item))
            texts.push_back(m_tree->GetItemText(item));
        return texts;
    }
    HTREEITEM Child(HTREEITEM parent, const std::string &text) const
    {
        for (HTREEITEM item = m_tree->GetChildItem(parent); item; item = m_tree->GetNextSiblingItem(item))
            if (m_tree->GetItemText(item) == text)
                return item;
        return nullptr;
    }
    int Children(HTREEITEM item) const
    {
        TVITEMA tvi = {};
        tvi.mask = TVIF_CHILDREN;
        tvi.hItem = item;
        return m_tree->SendMsg(TVM_GETITEMA, 0, (LPARAM)&tvi) ? tvi.cChildren : -1;
    }
    bool Listed(HTREEITEM item) const { return m_tree->GetItemState(item, FTIS_LISTED) != 0; }
    // Selects path and waits until the tree reported it and listed the folder.
    HTREEITEM Open(const std::string &path)
    {
        EXPECT_NE(0, m_tree->SelectPath(path.c_str(), nullptr, FTSP_LIST));
        HTREEITEM item = nullptr;
        EXPECT_TRUE(PumpUntil([&] {
            item = m_tree->GetCaretItem();
            return item && Listed(item) && m_tree->GetCurrentPath() == path;
        }));
        return item;
    }
    size_t Count(UINT code) const
    {
        size_t n = 0;
        for (const Notification &heard : m_heard)
            n += heard.code == code;
        return n;
    }
    // Sends the tree view's own notification, as if the tree view inside had.
    LRESULT FromTreeView(UINT code, HTREEITEM item = nullptr)
    {
        NMTREEVIEWA nm = {};
        nm.hdr = {m_tree->GetTreeWindow(), 1, code};
        nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
        nm.itemNew.lParam = (LPARAM)item;
        nm.itemNew.hItem = item;
        return SendMessageA(*m_tree, WM_NOTIFY, 1, (LPARAM)&nm);
    }
    void UserExpand(HTREEITEM item, bool expand) { testing_support::UserExpand(*m_tree, item, expand); }
    void PressKey(UINT key)
    {
        HWND hTree = m_tree->GetTreeWindow();
        SetFocus(hTree);
        SendMessageA(hTree, WM_KEYDOWN, key, 1);
        SendMessageA(hTree, WM_KEYUP, key, 0xC0000001);
    }
    // Puts the mouse over the middle of item's text.
    bool PointAt(HTREEITEM item)
    {
        m_tree->SendMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)item);
        Pump(50);
        TVHITTESTINFO hit = {};
        RECT client;
        GetClientRect(m_tree->GetTreeWindow(), &client);
        for (int y = 0; y < client.bottom; y += 2) {
            for (int x = 0; x < client.right; x += 8) {
                POINT point = {x, y};
                MapWindowPoints(m_tree->GetTreeWindow(), *m_tree, &point, 1);
                if (m_tree->HitTest(point, &hit.flags) == item && (hit.flags & TVHT_ONITEMLABEL)) {
                    ClientToScreen(*m_tree, &point);
                    return SetCursorPos(point.x, point.y) != FALSE;
                }
            }
        }
        return false;
    }

    TempFolder m_dir;
    std::unique_ptr<CFolderTree> m_tree;
    std::vector<Notification> m_heard;
    LRESULT m_nDragAnswer = 0;
};

std::string Under(const TempFolder &dir, const char *rel)
{
    return dir / rel;
}

TEST_F(FolderTreeTest, RootsAreTheDrivesAndTheNetwork)
{
    Make();
    ASSERT_TRUE(PumpUntil([&] { return Texts(TVI_ROOT).size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"C:", "Z:", "Netzwerksumgebung"}), Texts(TVI_ROOT));
    HTREEITEM c = FindRoot("C:"), network = FindRoot("Netzwerksumgebung");
    EXPECT_EQ(FTIS_ROOT, m_tree->GetItemState(c, 0xFFFF0000));
    EXPECT_EQ(FTIS_ROOT | FTIS_NETWORK | FTIS_NOREFRESH, m_tree->GetItemState(network, 0xFFFF0000));
    EXPECT_STREQ("\\\\", (const char *)m_tree->SendMsg(TLM_GETITEMNAME, 0, (LPARAM)network));

    // Wine's network neighbourhood is empty: listed, the root loses its button.
    UserExpand(network, true);
    EXPECT_TRUE(PumpUntil([&] { return Listed(network); }));
    EXPECT_EQ(0, Children(network));

    Make(FTS_NONETWORK);
    Pump(200);
    EXPECT_EQ((std::vector<std::string>{"C:", "Z:"}), Texts(TVI_ROOT));
}

TEST_F(FolderTreeTest, SelectPathFollowsDeepPathsAndRefusesWhatIsNotThere)
{
    for (const char *folder : {"a/b/c/d", "a/x", "a/b/y"})
        m_dir.MakeFolder(folder);
    m_dir.Write("a/file.txt", "");
    Make();
    const std::string deep = Under(m_dir, "a/b/c/d");
    EXPECT_EQ(2, m_tree->SelectPath(deep.c_str(), nullptr, FTSP_LIST)) << "items were made for it";
    ASSERT_TRUE(PumpUntil([&] { return Count(FTN_SELECTED) == 1; }));
    EXPECT_EQ(deep, m_heard.back().path);
    EXPECT_EQ(FTK_FOLDER, m_heard.back().value);
    EXPECT_EQ(deep, m_tree->GetCurrentPath());
    // The folders on the way were listed: their other children show.
    HTREEITEM d = m_tree->GetCaretItem(), c = m_tree->GetParentItem(d), b = m_tree->GetParentItem(c),
              a = m_tree->GetParentItem(b);
    ASSERT_TRUE(PumpUntil([&] { return Texts(a).size() == 2 && Texts(b).size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"b", "x"}), Texts(a));
    EXPECT_EQ((std::vector<std::string>{"c", "y"}), Texts(b));
    EXPECT_EQ(TVIS_EXPANDED, m_tree->GetItemState(c, TVIS_EXPANDED));

    struct {
        const char *label;
        std::string path;
        const char *relative;
        int result;
        std::string current;
    } cases[] = {
        {"the same again", deep, nullptr, 1, deep},
        {"another form of it", m_dir.Path() + "\\a\\.\\b\\..\\b\\c\\d\\", nullptr, 1, deep},
        {"a relative part", Under(m_dir, "a"), "b\\y", 1, Under(m_dir, "a/b/y")},
        {"slashes", Under(m_dir, "a") + "/x/", nullptr, 1, Under(m_dir, "a/x")},
        {"partly missing", Under(m_dir, "a/b/missing/deeper"), nullptr, 0, Under(m_dir, "a/x")},
        {"a file", Under(m_dir, "a/file.txt"), nullptr, 0, Under(m_dir, "a/x")},
        {"a drive that is not there", "Q:\\Work", nullptr, 0, Under(m_dir, "a/x")},
        {"longer than a path", Under(m_dir, "a/") + std::string(300, 'l'), nullptr, 0, Under(m_dir, "a/x")},
        {"the root of a drive", "C:\\", nullptr, 1, "C:\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.result, m_tree->SelectPath(c.path.c_str(), c.relative, 0));
        Pump(30);
        EXPECT_EQ(c.current, m_tree->GetCurrentPath());
    }
    EXPECT_EQ(FTK_ROOT, m_heard.back().value);
    // Null: the current path again.
    EXPECT_EQ(1, m_tree->SelectPath(nullptr, nullptr, FTSP_SHOW));
}

TEST_F(FolderTreeTest, ListingMergesChildrenInNaturalOrder)
{
    for (const char *folder : {"top/Projekt 10/src", "top/Projekt 2", "top/projekt 1/x",
                               "top/\xDC"
                               "bung",
                               "top/a;b/inner", "top/empty", "top/.hidden"})
        m_dir.MakeFolder(folder);
    m_dir.Write("top/file.cpp", "");
    Make();
    HTREEITEM top = Open(Under(m_dir, "top"));
    ASSERT_NE(nullptr, top);
    UserExpand(top, true);
    const std::vector<std::string> expected = {".hidden",
                                               "a;b",
                                               "empty",
                                               "projekt 1",
                                               "Projekt 2",
                                               "Projekt 10",
                                               "\xDC"
                                               "bung"};
    ASSERT_TRUE(PumpUntil([&] { return Texts(top).size() == expected.size(); }));
    EXPECT_EQ(expected, Texts(top)) << "folders only, in natural order";

    // A `;` in a name is a character: the folder's own child shows.
    HTREEITEM semicolon = Child(top, "a;b");
    UserExpand(semicolon, true);
    ASSERT_TRUE(PumpUntil([&] { return Listed(semicolon); }));
    EXPECT_EQ((std::vector<std::string>{"inner"}), Texts(semicolon));

    // Background checks take the button from folders without sub-folders.
    HTREEITEM empty = Child(top, "empty"), project = Child(top, "Projekt 10");
    EXPECT_TRUE(PumpUntil([&] { return Children(empty) == 0; }));
    EXPECT_EQ(1, Children(project));
    UserExpand(project, true);
    ASSERT_TRUE(PumpUntil([&] { return Texts(project).size() == 1; }));
    // Wine shows what this thread painted while the thread waits for messages.
    RedrawWindow(TestParent(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Pump(300);
    RECT rect;
    GetWindowRect(TestParent(), &rect);
    SaveScreenRect(rect, "foldertree_expanded");
}

TEST_F(FolderTreeTest, DeletedFoldersGoAndFoldersThatCannotBeListedLoseTheirButton)
{
    for (const char *folder : {"p/untouched", "p/gone", "p/unlistable/inner"})
        m_dir.MakeFolder(folder);
    Make();
    HTREEITEM p = Open(Under(m_dir, "p"));
    UserExpand(p, true);
    ASSERT_TRUE(PumpUntil([&] { return Texts(p).size() == 3; }));
    HTREEITEM gone = Child(p, "gone"), unlistable = Child(p, "unlistable");
    // The checks for sub-folders run one at a time in the children's order,
    // and untouched's, the last, is the one whose answer shows: after it no
    // check still lists a folder deleted next (where a listing does not let
    // its folder be deleted meanwhile, as under Wine, that would fail).
    ASSERT_TRUE(PumpUntil([&] { return Children(Child(p, "untouched")) == 0; }));
    EXPECT_EQ(1, Children(unlistable));
    std::filesystem::remove_all(Under(m_dir, "p/gone"));
    std::filesystem::remove_all(Under(m_dir, "p/unlistable"));

    // Expanding a folder that cannot be listed: no children, no button.
    UserExpand(unlistable, true);
    EXPECT_TRUE(PumpUntil([&] { return Listed(unlistable) && Children(unlistable) == 0; }));
    EXPECT_TRUE(Texts(unlistable).empty());

    // The next listing of the parent (it is expanded again) drops both.
    UserExpand(p, false);
    UserExpand(p, true);
    ASSERT_TRUE(PumpUntil([&] { return Texts(p).size() == 1; }));
    EXPECT_EQ((std::vector<std::string>{"untouched"}), Texts(p));
    EXPECT_EQ("", m_tree->GetItemText(gone)) << "its item is gone";
}

TEST_F(FolderTreeTest, KeyboardMovesReportAfterTheKeysRestClicksAtOnce)
{
    for (const char *folder : {"k/a", "k/b", "k/c", "k/d"})
        m_dir.MakeFolder(folder);
    Make();
    HTREEITEM k = Open(Under(m_dir, "k"));
    UserExpand(k, true);
    // The keys reach what the tree view shows, which follows the items a little later.
    ASSERT_TRUE(PumpUntil([&] { return testing_support::ShownChildren(*m_tree, k) == 4; }));
    // The keys start from a, made the caret behind every change still to be
    // shown: the tree view shows them in order, so once it shows a none is
    // left to move its caret between the keys.
    HTREEITEM a = Child(k, "a");
    m_tree->SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)a);
    ASSERT_TRUE(PumpUntil([&] { return testing_support::ShownCaret(*m_tree) == a; }));
    m_heard.clear();

    // Down, then down again 300 ms later: one report, a second after the last key.
    PressKey(VK_DOWN);
    ASSERT_EQ("b", m_tree->GetItemText(m_tree->GetCaretItem()));
    Pump(300);
    const DWORD last = GetTickCount();
    PressKey(VK_DOWN);
    ASSERT_EQ("c", m_tree->GetItemText(m_tree->GetCaretItem()));
    Pump(600);
    EXPECT_EQ(0u, Count(FTN_SELECTED)) << "not while keys may follow";
    ASSERT_TRUE(PumpUntil([&] { return Count(FTN_SELECTED) == 1; }, 3000));
    const DWORD waited = m_heard.back().tick - last;
    EXPECT_GE(waited, 900u);
    EXPECT_LE(waited, 1600u);
    EXPECT_EQ(Under(m_dir, "k/c"), m_heard.back().path);
    Pump(400);
    EXPECT_EQ(1u, Count(FTN_SELECTED));

    // A click (any selection not made by keys) reports at once.
    HTREEITEM d = Child(k, "d");
    ASSERT_TRUE(PointAt(d));
    m_heard.clear();
    const DWORD clicked = GetTickCount();
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
    ASSERT_TRUE(PumpUntil([&] { return Count(FTN_SELECTED) == 1; }, 3000));
    EXPECT_LT(m_heard.back().tick - clicked, 500u);
    EXPECT_EQ(Under(m_dir, "k/d"), m_heard.back().path);
}

TEST_F(FolderTreeTest, DoubleClickActivatesAndCopyPutsTheFolderOnTheClipboard)
{
    for (const char *folder : {"w/one/inner", "w/two"})
        m_dir.MakeFolder(folder);
    Make();
    HTREEITEM w = Open(Under(m_dir, "w"));
    UserExpand(w, true);
    ASSERT_TRUE(PumpUntil([&] { return Texts(w).size() == 2; }));
    HTREEITEM one = Child(w, "one");
    ASSERT_TRUE(PointAt(one));
    m_heard.clear();
    EXPECT_EQ(1, FromTreeView(NM_DBLCLK)) << "handled: the tree view does not expand it";
    ASSERT_EQ(1u, Count(FTN_ACTIVATE));
    EXPECT_EQ(Under(m_dir, "w/one"), m_heard.back().path);
    EXPECT_EQ(FTK_FOLDER, m_heard.back().value);
    EXPECT_EQ(0u, m_tree->GetItemState(one, TVIS_EXPANDED));
    Pump(50);
    EXPECT_EQ(one, m_tree->GetCaretItem());

    // Off any item: nothing.
    RECT client;
    GetClientRect(*m_tree, &client);
    POINT below = {client.right - 5, client.bottom - 5};
    ClientToScreen(*m_tree, &below);
    SetCursorPos(below.x, below.y);
    EXPECT_EQ(0, FromTreeView(NM_DBLCLK));
    EXPECT_EQ(1u, Count(FTN_ACTIVATE));

    m_tree->SendMsg(WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(*m_tree));
    HDROP hDrop = (HDROP)GetClipboardData(CF_HDROP);
    char path[MAX_PATH] = "";
    ASSERT_EQ(1u, DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0));
    DragQueryFileA(hDrop, 0, path, sizeof path);
    CloseClipboard();
    EXPECT_EQ(Under(m_dir, "w/one"), path);

    // A drive is not copied: the clipboard keeps what it had.
    ASSERT_TRUE(SetClipboardText(*m_tree, "before", 6));
    ASSERT_EQ(1, m_tree->SelectPath("C:\\", nullptr, 0));
    Pump(50);
    m_tree->SendMsg(WM_COPY, 0, 0);
    EXPECT_EQ("before", GetClipboardText(*m_tree));
}

TEST_F(FolderTreeTest, DragOutAsksTheParentBeforeAndTellsItAfter)
{
    m_dir.MakeFolder("drag/me");
    Make(FTS_DRAGOUT | FTS_ACCEPTFILES);
    HTREEITEM drag = Open(Under(m_dir, "drag"));
    UserExpand(drag, true);
    ASSERT_TRUE(PumpUntil([&] { return Texts(drag).size() == 1; }));
    HTREEITEM me = Child(drag, "me");

    m_heard.clear();
    FromTreeView(TVN_BEGINDRAGA, me);
    ASSERT_EQ(2u, m_heard.size()) << "no button is held, so the drag ends at once";
    EXPECT_EQ(FTN_DRAGOUT, m_heard[0].code);
    EXPECT_EQ(0, m_heard[0].value);
    EXPECT_EQ(Under(m_dir, "drag"), m_heard[0].path) << "the tree's current path";
    EXPECT_EQ(1, m_heard[1].value);
    EXPECT_TRUE(GetWindowLongA(*m_tree, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "taking drops again";

    struct {
        const char *label;
        LRESULT answer;
        HTREEITEM item;
        size_t heard;
    } cases[] = {
        {"the parent says no", 1, me, 1},
        {"a drive is never dragged", 0, FindRoot("C:"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        m_heard.clear();
        m_nDragAnswer = c.answer;
        FromTreeView(TVN_BEGINDRAGA, c.item);
        EXPECT_EQ(c.heard, m_heard.size());
    }

    Make(0);
    m_heard.clear();
    FromTreeView(TVN_BEGINDRAGA, FindRoot("Z:"));
    EXPECT_TRUE(m_heard.empty()) << "without FTS_DRAGOUT";
}

TEST_F(FolderTreeTest, TabGoesToTheParentOnlyWhenAsked)
{
    for (DWORD style : {(DWORD)FTS_TABTOPARENT, 0ul}) {
        SCOPED_TRACE(style);
        Make(style);
        HWND hTree = m_tree->GetTreeWindow();
        SetFocus(hTree);
        ASSERT_EQ(hTree, GetFocus());
        SendMessageA(hTree, WM_KEYDOWN, VK_TAB, 1);
        EXPECT_EQ(style ? TestParent() : hTree, GetFocus());
    }
}

TEST_F(FolderTreeTest, NetworkPathsNeedANetwork)
{
    Make();
    ASSERT_EQ(1, m_tree->SelectPath("Z:\\", nullptr, 0));
    Pump(50);
    struct {
        const char *label;
        const char *path;
    } cases[] = {
        {"a share", "\\\\server\\share"},
        {"slashes", "//server/share/Work"},
        {"a server", "\\\\server"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(0, m_tree->SelectPath(c.path, nullptr, FTSP_LIST));
        Pump(50);
        EXPECT_EQ("Z:\\", m_tree->GetCurrentPath()) << "the selection stays";
    }
    // The network root was listed once on the way.
    HTREEITEM network = FindRoot("Netzwerksumgebung");
    EXPECT_TRUE(PumpUntil([&] { return Listed(network); }));
    EXPECT_EQ(1, m_tree->SelectPath("\\\\", nullptr, 0)) << "the network root itself";
    Pump(50);
    EXPECT_EQ("\\\\", m_tree->GetCurrentPath());
    EXPECT_EQ(FTK_NETWORK, m_heard.back().value);

    Make(FTS_NONETWORK);
    EXPECT_EQ(0, m_tree->SelectPath("\\\\", nullptr, 0));
}

}  // namespace
