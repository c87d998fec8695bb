// Expanding and collapsing items of a tree-list control as the user does: by
// keyboard, in the tree view inside, on the caret item; and what that tree
// view shows, which the keys reach.
#pragma once

#include "common/testwindow_win32.h"
#include "ui/treelist.h"

#include <gtest/gtest.h>

namespace testing_support {

// Makes item the caret and presses + (expand) or - there. The tree view
// takes the caret a little later than the control's items, on the window's
// thread (later still on a busy machine): the key waits until it has.
// The tree view's own item that shows the control's item below from, or null
// while it shows none.
inline HTREEITEM ShownItem(HWND hTree, HTREEITEM item, HTREEITEM from = TVI_ROOT)
{
    for (auto native = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)from); native;
         native = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)native)) {
        TVITEMA tvi = {};
        tvi.mask = TVIF_PARAM;
        tvi.hItem = native;
        if (SendMessageA(hTree, TVM_GETITEMA, 0, (LPARAM)&tvi) && tvi.lParam == (LPARAM)item)
            return native;
        if (HTREEITEM below = ShownItem(hTree, item, native))
            return below;
    }
    return nullptr;
}

// How many children the tree view shows open under item, -1 while it shows
// the item closed or not at all: keys move among these, whatever the
// control's items already hold.
inline int ShownChildren(const CTreeListCtrl &tree, HTREEITEM item)
{
    const HWND hTree = tree.GetTreeWindow();
    HTREEITEM native = ShownItem(hTree, item);
    if (!native || !(SendMessageA(hTree, TVM_GETITEMSTATE, (WPARAM)native, TVIS_EXPANDED) & TVIS_EXPANDED))
        return -1;
    int count = 0;
    for (auto child = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)native); child;
         child = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)child))
        ++count;
    return count;
}

// The control's item that the tree view shows as its caret, or null.
inline HTREEITEM ShownCaret(const CTreeListCtrl &tree)
{
    const HWND hTree = tree.GetTreeWindow();
    // The tree view's items carry the control's item handles.
    TVITEMA tvi = {};
    tvi.mask = TVIF_PARAM;
    tvi.hItem = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    return tvi.hItem && SendMessageA(hTree, TVM_GETITEMA, 0, (LPARAM)&tvi) ? (HTREEITEM)tvi.lParam : nullptr;
}

inline void UserExpand(CTreeListCtrl &tree, HTREEITEM item, bool expand)
{
    tree.SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)item);
    const HWND hTree = tree.GetTreeWindow();
    EXPECT_TRUE(PumpUntil([&] { return ShownCaret(tree) == item; })) << "the tree view never took the caret";
    const UINT key = expand ? VK_ADD : VK_SUBTRACT;
    SetFocus(hTree);
    SendMessageA(hTree, WM_KEYDOWN, key, 1);
    SendMessageA(hTree, WM_KEYUP, key, 0xC0000001);
}

}  // namespace testing_support
