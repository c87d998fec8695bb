// Expanding and collapsing items of a tree-list control as the user does: by
// keyboard, in the tree view inside, on the caret item.
#pragma once

#include "common/testwindow_win32.h"
#include "ui/treelist.h"

#include <gtest/gtest.h>

namespace testing_support {

// Makes item the caret and presses + (expand) or - there. The tree view
// takes the caret a little later than the control's items, on the window's
// thread (later still on a busy machine): the key waits until it has.
inline void UserExpand(CTreeListCtrl &tree, HTREEITEM item, bool expand)
{
    tree.SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)item);
    const HWND hTree = tree.GetTreeWindow();
    // The tree view's items carry the control's item handles.
    EXPECT_TRUE(PumpUntil([&] {
        TVITEMA tvi = {};
        tvi.mask = TVIF_PARAM;
        tvi.hItem = (HTREEITEM)SendMessageA(hTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
        return tvi.hItem && SendMessageA(hTree, TVM_GETITEMA, 0, (LPARAM)&tvi) && tvi.lParam == (LPARAM)item;
    })) << "the tree view never took the caret";
    const UINT key = expand ? VK_ADD : VK_SUBTRACT;
    SetFocus(hTree);
    SendMessageA(hTree, WM_KEYDOWN, key, 1);
    SendMessageA(hTree, WM_KEYUP, key, 0xC0000001);
}

}  // namespace testing_support
