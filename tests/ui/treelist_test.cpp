// The "TreeList" control: its message interface on the window's thread and
// through the direct-call entry from a second thread, and what the tree view
// inside it shows and reports.
#include "common/testwindow_win32.h"
#include "ui/treelist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises a tree control that keeps items in a store of its own, which the tree view inside it
// follows once messages are pumped. The fixture creates the control afresh for a test and reads
// the two sides separately: Children asks the store through the control's messages, while Shown,
// NativeTop and ShownCount ask the inner view. The sides use different handles, so a handle from
// Insert must not be sent to the inner view, nor one from NativeTop to the control. Checks of the
// inner view therefore come after Pump or PumpUntil. Notifications pass through CSwallowingTree
// and then the parent's handler, and both record them for comparison.
int CALLBACK CompareText(const char *a, const char *b, LPARAM)
{
    return strcmp(a, b);
}

using testing_support::BlockMeter;
using testing_support::NotifyHandler;
using testing_support::Pump;
using testing_support::PumpUntil;
using testing_support::TestParent;

// What the parent window heard from the control.
struct Heard {
    // Runs parallel to items: entry n of both vectors belongs to the same notification.
    std::vector<UINT> codes;
    std::vector<HTREEITEM> items;
    // Returned to the control for whatever notification comes next; a test sets it to see the
    // value travel back to the sender.
    LRESULT answer = 0;
};

// A derived control that takes some notifications for itself.
class CSwallowingTree : public CTreeListCtrl {
public:
    std::vector<UINT> seen;
    // Zero matches none of the codes the tests send, so by default everything goes on to the base
    // class.
    UINT swallow = 0;

protected:
    // Records the code before deciding, so a swallowed notification still shows up in seen.
    // Returning 7 without calling the base class is what keeps it from the parent; every other
    // message takes the normal route.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == TLM_NOTIFY) {
            const UINT code = ((NMHDR *)lParam)->code;
            seen.push_back(code);
            if (code == swallow)
                return 7;
        }
        return CTreeListCtrl::WindowProc(message, wParam, lParam);
    }
};

class TreeListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent has to exist first, because the control is created as its child and reports
        // to it.
        m_hParent = TestParent();
        ASSERT_NE(nullptr, m_hParent);
        // Installed before Create so that notifications sent during creation are recorded too. The
        // lambda holds this, which is why TearDown has to take it out again before the fixture
        // goes away.
        NotifyHandler() = [this](NMHDR *header) {
            m_heard.codes.push_back(header->code);
            HTREEITEM item = nullptr;
            // Just these two codes are read as NMTREEVIEWA. Other codes may come with a plain
            // NMHDR, where reading itemNew would run past the end of the structure; they get a
            // null item, which keeps both vectors equally long.
            if (header->code == TVN_SELCHANGEDA || header->code == TVN_ITEMEXPANDEDA)
                item = ((NMTREEVIEWA *)header)->itemNew.hItem;
            m_heard.items.push_back(item);
            return m_heard.answer;
        };
        RECT rect = {5, 5, 300, 360};
        ASSERT_TRUE(m_tree.Create(WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | 0x7, rect, m_hParent, 1099));
        // The option is read, not set, and its value is the function that worker threads call
        // instead of sending messages.
        m_direct = (PFNTLDIRECT)m_tree.SendMsg(TLM_OPTION, TLO_DIRECTCALL, 0);
        ASSERT_NE(nullptr, m_direct);
    }
    void TearDown() override
    {
        // Cleared before the window is destroyed, so that nothing sent during destruction reaches
        // this fixture. The short pump afterwards lets messages still queued run out before the
        // next test.
        NotifyHandler() = nullptr;
        DestroyWindow(m_tree);
        Pump(20);
    }

    // Goes through the control's message, so the result is the control's own handle, or null when
    // the parent no longer exists. The new item is announced as having children, whether or not
    // any follow.
    HTREEITEM Insert(HTREEITEM parent, const char *text, HTREEITEM after = TVI_LAST, UINT state = 0)
    {
        TVINSERTSTRUCTA insert = {};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_CHILDREN;
        insert.item.pszText = (LPSTR)text;
        insert.item.state = state;
        // State and mask are the same value, so only bits that are set get written: 0x10000 sets
        // that one bit, and the default 0 touches none.
        insert.item.stateMask = state;
        insert.item.cChildren = 1;
        return (HTREEITEM)m_tree.SendMsg(TVM_INSERTITEMA, 0, (LPARAM)&insert);
    }
    // Walks the siblings in the store's order without pumping, so it shows a change as soon as the
    // message that made it returns. A deleted or childless parent gives an empty list.
    std::vector<std::string> Children(HTREEITEM parent) const
    {
        std::vector<std::string> texts;
        for (HTREEITEM item = m_tree.GetChildItem(parent); item; item = m_tree.GetNextSiblingItem(item))
            texts.push_back(m_tree.GetItemText(item));
        return texts;
    }
    // What the tree view inside shows below native (TVI_ROOT for the top).
    std::vector<std::string> Shown(HTREEITEM native) const
    {
        std::vector<std::string> texts;
        HWND hTree = m_tree.GetTreeWindow();
        // TVGN_CHILD needs a real item to start from, so the top level is asked for with
        // TVGN_ROOT, which ignores the item passed along.
        HTREEITEM item = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, native == TVI_ROOT ? TVGN_ROOT : TVGN_CHILD,
                                                 (LPARAM)native);
        for (; item; item = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
            // Emptied for each item, so a failed read adds an empty text and not the previous
            // item's.
            char text[MAX_PATH] = "";
            TVITEMA tvi = {};
            tvi.mask = TVIF_TEXT;
            tvi.hItem = item;
            tvi.pszText = text;
            tvi.cchTextMax = sizeof text;
            SendMessageA(hTree, TVM_GETITEMA, 0, (LPARAM)&tvi);
            texts.push_back(text);
        }
        return texts;
    }
    // The tree view's own item of the top-level item at index.
    HTREEITEM NativeTop(int index) const
    {
        HWND hTree = m_tree.GetTreeWindow();
        HTREEITEM item = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
        // Steps along the top level only: with A:, C:, D: and Z: shown, index 2 makes two steps
        // and ends at D:. An index past the end gives null.
        while (item && index-- > 0)
            item = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item);
        return item;
    }
    // Counts items at all levels, collapsed ones included, which makes it a simple sign that the
    // view has caught up with the store.
    int ShownCount() const { return (int)SendMessageA(m_tree.GetTreeWindow(), TVM_GETCOUNT, 0, 0); }

    HWND m_hParent = nullptr;
    Heard m_heard;
    CSwallowingTree m_tree;
    PFNTLDIRECT m_direct = nullptr;
};

TEST_F(TreeListTest, ItemsInsertedReadAndDeletedByHandle)
{
    // The order grows as C:, then C: Z:, then A: C: Z: through TVI_FIRST, and finally A: C: D: Z:
    // because D: names C: as the item to follow.
    HTREEITEM c = Insert(TVI_ROOT, "C:", TVI_LAST, 0x10000);
    HTREEITEM z = Insert(TVI_ROOT, "Z:");
    HTREEITEM a = Insert(TVI_ROOT, "A:", TVI_FIRST);
    HTREEITEM d = Insert(TVI_ROOT, "D:", c);
    ASSERT_TRUE(a && c && d && z);
    EXPECT_EQ((std::vector<std::string>{"A:", "C:", "D:", "Z:"}), Children(TVI_ROOT));
    EXPECT_EQ(a, m_tree.GetRootItem());
    // A top-level item answers null for its parent, not TVI_ROOT.
    EXPECT_EQ(nullptr, m_tree.GetParentItem(c));
    EXPECT_EQ(0x10000u, m_tree.GetItemState(c, 0xFFFF0000));

    const std::string longText(400, 'x');
    HTREEITEM work = Insert(c, "Work");
    HTREEITEM deep = Insert(work, longText.c_str());
    EXPECT_EQ(c, m_tree.GetParentItem(work));
    EXPECT_EQ(std::string(MAX_PATH - 1, 'x'), m_tree.GetItemText(deep)) << "texts are cut to 259 characters";
    // Four drives plus Work and the long-named folder make six.
    PumpUntil([&] { return ShownCount() == 6; });
    EXPECT_EQ((std::vector<std::string>{"A:", "C:", "D:", "Z:"}), Shown(TVI_ROOT));

    // Sorted by a callback: the store's order, and the tree view's after it.
    for (const char *text : {"y", "b", "x", "a"})
        Insert(d, text);
    // Sorting takes the place of the insertion order y, b, x, a. The four new items bring the
    // view's count from 6 to 10.
    TLSORTCB sort = {CompareText, 0};
    EXPECT_TRUE(m_tree.SendMsg(TLM_SORTCHILDRENCB, (WPARAM)d, (LPARAM)&sort));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "x", "y"}), Children(d));
    PumpUntil([&] { return ShownCount() == 10; });
    EXPECT_EQ((std::vector<std::string>{"a", "b", "x", "y"}), Shown(NativeTop(2)));

    // Names go with items; find by text or by state.
    EXPECT_EQ(0, m_tree.SendMsg(TLM_GETITEMNAME, 0, (LPARAM)c));
    EXPECT_TRUE(m_tree.SendMsg(TLM_SETITEMNAME, (WPARAM)c, (LPARAM) "\\\\"));
    EXPECT_STREQ("\\\\", (const char *)m_tree.SendMsg(TLM_GETITEMNAME, 0, (LPARAM)c));
    // Lower case on purpose: the search finds Z: all the same, so case does not matter.
    TLFINDCHILD byText = {nullptr, "z:", 0, 0};
    EXPECT_EQ(z, (HTREEITEM)m_tree.SendMsg(TLM_FINDCHILD, (WPARAM)TVI_ROOT, (LPARAM)&byText));
    TLFINDCHILD byState = {nullptr, nullptr, 0x10000, 0x10000};
    EXPECT_EQ(c, (HTREEITEM)m_tree.SendMsg(TLM_FINDCHILD, (WPARAM)TVI_ROOT, (LPARAM)&byState));
    // The search now starts behind C:, the one drive with the bit, so it finds nothing.
    byState.after = c;
    EXPECT_EQ(nullptr, (HTREEITEM)m_tree.SendMsg(TLM_FINDCHILD, (WPARAM)TVI_ROOT, (LPARAM)&byState));
    TLFINDCHILD missing = {nullptr, "Y:", 0, 0};
    EXPECT_EQ(nullptr, (HTREEITEM)m_tree.SendMsg(TLM_FINDCHILD, (WPARAM)TVI_ROOT, (LPARAM)&missing));

    // A deleted item takes its subtree along; its handles find nothing after.
    EXPECT_TRUE(m_tree.SendMsg(TVM_DELETEITEM, 0, (LPARAM)c));
    EXPECT_EQ("", m_tree.GetItemText(work));
    EXPECT_EQ(nullptr, m_tree.GetChildItem(c));
    // This item went with C: two levels above it, so deleting it a second time reports failure.
    EXPECT_FALSE(m_tree.SendMsg(TVM_DELETEITEM, 0, (LPARAM)deep));
    EXPECT_FALSE(m_tree.SelectItem(work));
    EXPECT_EQ(0, m_tree.SendMsg(TLM_GETITEMNAME, 0, (LPARAM)c));
    EXPECT_EQ(nullptr, Insert(work, "orphan"));
    // Of the ten items, C:, Work and the long-named folder are gone, which leaves seven.
    PumpUntil([&] { return ShownCount() == 7; });
    EXPECT_EQ((std::vector<std::string>{"A:", "D:", "Z:"}), Shown(TVI_ROOT));
    EXPECT_TRUE(m_tree.SendMsg(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT));
    PumpUntil([&] { return ShownCount() == 0; });
    EXPECT_EQ(nullptr, m_tree.GetRootItem());
}

TEST_F(TreeListTest, SecondThreadChangesItemsWhileTheWindowKeepsAnswering)
{
    HTREEITEM root = Insert(TVI_ROOT, "C:");
    m_tree.Expand(root, TVE_EXPAND);
    const int count = 3000;
    std::atomic<bool> done{false};
    HWND hWnd = m_tree;
    PFNTLDIRECT direct = m_direct;
    // A third thread asks the window for an answer, again and again: how long
    // the window kept it waiting is what the worker's changes cost the window.
    BlockMeter meter(hWnd);
    std::thread worker([&] {
        // Descending, each sorted into place: every insertion lands in front.
        for (int i = count - 1; i >= 0; --i) {
            char text[16];
            // Padded with zeros so that comparing as text gives numeric order: 00009 sorts before
            // 00010, while 9 would sort behind 10.
            snprintf(text, sizeof text, "%05d", i);
            TLINSERTSTRUCT insert = {};
            insert.insert.hParent = root;
            // Asks for the sorted place, which the control finds with the compare function carried
            // next to the ordinary insert structure.
            insert.insert.hInsertAfter = TLI_SORTCB;
            insert.insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
            insert.insert.item.pszText = text;
            insert.compare = CompareText;
            ASSERT_NE(nullptr, (HTREEITEM)direct(hWnd, TVM_INSERTITEMA, 0, (LPARAM)&insert));
        }
        // Every tenth one goes again.
        for (HTREEITEM item = (HTREEITEM)direct(hWnd, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)root); item;) {
            // Fetched before the deletion, since a deleted item's handle no longer leads to its
            // sibling.
            HTREEITEM next = (HTREEITEM)direct(hWnd, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item);
            char text[16] = "";
            TVITEMA tvi = {};
            tvi.mask = TVIF_TEXT;
            tvi.hItem = item;
            tvi.pszText = text;
            tvi.cchTextMax = sizeof text;
            direct(hWnd, TVM_GETITEMA, 0, (LPARAM)&tvi);
            // 00000 counts as a tenth one too, so 300 of the 3000 go: 0, 10, 20 and so on up to
            // 2990.
            if (atoi(text) % 10 == 0)
                direct(hWnd, TVM_DELETEITEM, 0, (LPARAM)item);
            item = next;
        }
        // Set last, as it ends the pumping on the window's thread, which then joins.
        done = true;
    });
    // The window answers while the worker inserts.
    PumpUntil([&] { return done.load(); }, INFINITE);
    worker.join();
    // Stopped before the wait below, so the view's catching up after the worker has ended is not
    // part of the figure.
    const double longest = meter.Stop();
    // The root and 2700 remaining children make 2701.
    ASSERT_TRUE(PumpUntil([&] { return ShownCount() == 1 + count - count / 10; }, 30000));
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i)
        if (i % 10 != 0) {
            char text[16];
            snprintf(text, sizeof text, "%05d", i);
            expected.push_back(text);
        }
    EXPECT_EQ(expected, Children(root));
    EXPECT_EQ(expected, Shown(NativeTop(0))) << "the tree view shows the store's order";
    printf("[ figures  ] the longest of %d answers while the worker changed %d items: %.1f ms\n", meter.Answers(),
           count + count / 10, longest);
    EXPECT_LT(longest, 1000.0);
}

TEST_F(TreeListTest, NotificationsCarryTheControlsHandlesAndReachTheDerivedClassFirst)
{
    HTREEITEM c = Insert(TVI_ROOT, "C:");
    HTREEITEM work = Insert(c, "Work");
    Pump(50);
    // The record starts from the selection, without whatever the insertions caused.
    m_heard.codes.clear();
    m_heard.items.clear();
    ASSERT_TRUE(m_tree.SelectItem(work));
    Pump(50);
    EXPECT_EQ(work, m_tree.GetCaretItem());
    EXPECT_EQ(TVIS_SELECTED, m_tree.GetItemState(work, TVIS_SELECTED));
    ASSERT_FALSE(m_heard.codes.empty());
    EXPECT_EQ((UINT)TVN_SELCHANGEDA, m_heard.codes.back());
    EXPECT_EQ(work, m_heard.items.back()) << "the control's own handle, not the tree view's";
    // seen was not cleared after the insertions, so the lists can match only if inserting sent no
    // notifications at all.
    EXPECT_EQ(m_heard.codes, m_tree.seen) << "the derived class saw each one first";

    // TLM_SETCARET moves the caret and tells nobody.
    m_heard.codes.clear();
    m_tree.seen.clear();
    ASSERT_TRUE(m_tree.SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)c));
    // Gives a late notification time to arrive; without it the empty lists below would prove
    // little.
    Pump(50);
    EXPECT_EQ(c, m_tree.GetCaretItem());
    EXPECT_TRUE(m_heard.codes.empty());
    EXPECT_TRUE(m_tree.seen.empty());

    // What the derived class answers never reaches the parent.
    m_tree.swallow = NM_DBLCLK;
    HWND hTree = m_tree.GetTreeWindow();
    // Made by hand and sent to the control as if the inner tree view had reported it, so no mouse
    // input is needed.
    NMHDR dblclk = {hTree, 1, (UINT)NM_DBLCLK};
    EXPECT_EQ(7, SendMessageA(m_tree, WM_NOTIFY, 1, (LPARAM)&dblclk));
    EXPECT_TRUE(m_heard.codes.empty());
    NMHDR click = {hTree, 1, (UINT)NM_CLICK};
    // The parent's 5 has to come back as the result of WM_NOTIFY, which shows that answers pass
    // through the control unchanged.
    m_heard.answer = 5;
    EXPECT_EQ(5, SendMessageA(m_tree, WM_NOTIFY, 1, (LPARAM)&click));
    EXPECT_EQ((std::vector<UINT>{(UINT)NM_CLICK}), m_heard.codes);
}

TEST_F(TreeListTest, ExpansionHitTestCaretViewAndColumn)
{
    HTREEITEM c = Insert(TVI_ROOT, "C:");
    std::vector<HTREEITEM> children;
    // Far more rows than a window 355 pixels high can show, so the first and the last child cannot
    // be visible together.
    for (int i = 0; i < 100; ++i)
        children.push_back(Insert(c, ("Folder " + std::to_string(i)).c_str()));
    EXPECT_TRUE(m_tree.Expand(c, TVE_EXPAND));
    EXPECT_EQ(TVIS_EXPANDED, m_tree.GetItemState(c, TVIS_EXPANDED));
    Pump(50);
    HWND hTree = m_tree.GetTreeWindow();
    HTREEITEM nativeC = NativeTop(0);
    EXPECT_EQ(TVIS_EXPANDED, (UINT)SendMessageA(hTree, TVM_GETITEMSTATE, (WPARAM)nativeC, TVIS_EXPANDED));

    m_tree.SelectItem(children[0]);
    Pump(50);
    EXPECT_EQ(TLCV_VISIBLE, m_tree.SendMsg(TLM_GETCARETVIEW, (WPARAM)-1, 0));
    m_tree.SelectItem(children[99]);
    m_tree.SendMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)children[99]);
    Pump(50);
    EXPECT_EQ(TLCV_VISIBLE, m_tree.SendMsg(TLM_GETCARETVIEW, (WPARAM)-1, 0));
    // Scrolls back to the top while the caret stays on the last child.
    m_tree.SendMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)c);
    Pump(50);
    EXPECT_EQ(TLCV_NONE, m_tree.SendMsg(TLM_GETCARETVIEW, (WPARAM)-1, 0)) << "scrolled away";
    std::atomic<LRESULT> fromWorker{-1};
    // join blocks the window's thread and nothing is pumped meanwhile, so the direct call has to
    // answer from what is already stored. A call that had to wait for this thread would never
    // return.
    std::thread([&] { fromWorker = m_direct(m_tree, TLM_GETCARETVIEW, (WPARAM)-1, 0); }).join();
    EXPECT_EQ(TLCV_NONE, fromWorker.load()) << "the last measure";

    // The item under a point of the control's client area.
    RECT rect;
    TreeView_GetItemRect(hTree, nativeC, &rect, TRUE);
    // HitTest takes points of the control, not of the tree view inside it. Passing 2 converts the
    // rectangle as its two corner points.
    MapWindowPoints(hTree, m_tree, (POINT *)&rect, 2);
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    UINT flags = 0;
    EXPECT_EQ(c, m_tree.HitTest(point, &flags));
    EXPECT_TRUE(flags & TVHT_ONITEM);

    EXPECT_TRUE(m_tree.Expand(c, TVE_COLLAPSE));
    Pump(50);
    EXPECT_EQ(0u, m_tree.GetItemState(c, TVIS_EXPANDED));
    EXPECT_EQ(0u, (UINT)SendMessageA(hTree, TVM_GETITEMSTATE, (WPARAM)nativeC, TVIS_EXPANDED));

    // One column that fills the width.
    TLCOLUMN column = {"Ordner", 50, HDF_LEFT};
    EXPECT_EQ(0, m_tree.SendMsg(TLM_INSERTCOLUMN, 0, (LPARAM)&column));
    // Setting an option answers with its previous value, hence TLCF_NONE here; the next call
    // leaves out TLO_SET and just reads.
    EXPECT_EQ(TLCF_NONE, m_tree.SendMsg(TLM_OPTION, TLO_COLUMNFIT | TLO_SET, TLCF_LAST));
    EXPECT_EQ(TLCF_LAST, m_tree.SendMsg(TLM_OPTION, TLO_COLUMNFIT, 0));
    HWND hHeader = GetDlgItem(m_tree, 2);
    HDITEMA header = {};
    header.mask = HDI_WIDTH;
    SendMessageA(hHeader, HDM_GETITEMA, 0, (LPARAM)&header);
    RECT client;
    GetClientRect(m_tree, &client);
    // A client area starts at 0, so its right edge is also its width.
    EXPECT_EQ(client.right, header.cxy);
    // Resizing sends WM_SIZE before MoveWindow returns, so the column can be measured again
    // without pumping.
    MoveWindow(m_tree, 0, 0, 200, 300, TRUE);
    GetClientRect(m_tree, &client);
    SendMessageA(hHeader, HDM_GETITEMA, 0, (LPARAM)&header);
    EXPECT_EQ(client.right, header.cxy) << "and follows it";
}

}  // namespace
