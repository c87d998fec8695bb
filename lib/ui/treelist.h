// CTreeListCtrl and the window class "TreeList": a tree with one header
// column whose items a second thread may read and change while the window's
// thread keeps answering.
#pragma once

#include "win/window.h"

#include <commctrl.h>

// The control keeps its items in a store of its own, guarded by its own lock,
// and shows them through a standard tree view (a child window under a header
// child). Item handles are the store's: they never point into memory, so a
// handle of an item that is gone finds nothing instead of something wrong.
//
// Messages it answers as a tree view does: TVM_INSERTITEMA, TVM_DELETEITEM,
// TVM_EXPAND, TVM_SETIMAGELIST, TVM_GETNEXTITEM (TVGN_ROOT, NEXT, PREVIOUS,
// PARENT, CHILD, CARET), TVM_GETITEMA, TVM_SETITEMA, TVM_ENSUREVISIBLE,
// TVM_SETEXTENDEDSTYLE (with the TLXS_ styles). TVM_SETIMAGELIST,
// TVM_SETEXTENDEDSTYLE, TVM_HITTEST and TLM_INSERTCOLUMN work on the window's
// thread only. Texts of at most 259 characters; no text or image callbacks.
// TVM_INSERTITEMA also takes hInsertAfter TLI_SORTCB, below.
//
// Any thread may send these through the direct-call entry (TLM_OPTION,
// TLO_DIRECTCALL): the store changes at once and answers at once, and what the
// window shows follows on the window's thread shortly after, in small steps
// so that the window never stops answering. The window's own thread may use
// SendMessage as well. A caller that changes items from two threads keeps its
// own order by its own lock; the control's lock is never held while it calls
// out (its comparison callbacks excepted, which must not call the control).
//
// Item state bits: TVIS_SELECTED marks the caret item, TVIS_EXPANDED the
// expanded ones; bits from 0x10000 up are the owner's, kept and never read.
// An item with a children count of 1 can be expanded before it has children:
// they show as they come.
//
// Notifications of the tree (TVN_SELCHANGING/ED, TVN_ITEMEXPANDING/ED,
// TVN_BEGINDRAG, TVN_BEGINRDRAG, TVN_KEYDOWN, NM_CLICK, NM_DBLCLK, NM_RCLICK,
// NM_RETURN, NM_SETFOCUS, NM_KILLFOCUS) come with the control as sender and
// its own item handles (hItem, lParam, state). Each is first sent to the
// control's own window as TLM_NOTIFY, so that a class derived from
// CTreeListCtrl handles it; what reaches the default handling goes on to the
// parent as WM_NOTIFY, and the parent's answer is the result. Keys pressed in
// the tree reach the control's window first, too. Expansions are reported
// when the user makes them (TVN_ITEMEXPANDED follows TVN_ITEMEXPANDING also
// for an item whose children are still to come), not those that TVM_EXPAND
// or TVM_ENSUREVISIBLE make.

// Messages of the control beyond the tree view's.
enum : UINT {
    TLM_SETITEMNAME = 0x114F,   // wParam item, lParam text or null: a copy of the text goes with the item; TRUE
    TLM_GETITEMNAME = 0x1150,   // wParam 0, lParam item: its text from TLM_SETITEMNAME, or 0 (valid until changed)
    TLM_SETCARET = 0x115E,      // wParam -1, lParam item: makes it the caret item without notifications; FALSE if gone
    TLM_GETCARETVIEW = 0x115F,  // wParam -1: TLCV_ value of where the caret item stands in the window
    TLM_OPTION = 0x1160,        // wParam TLO_ option (| TLO_SET with lParam the new value): the option's (old) value
    TLM_SORTCHILDRENCB = 0x1168,  // wParam item (TVI_ROOT), lParam const TLSORTCB *: sorts its children; FALSE if gone
    TLM_FINDCHILD = 0x1169,       // wParam item (TVI_ROOT), lParam const TLFINDCHILD *: the child found, or 0
    TLM_SELECTITEM = 0x117A,      // wParam 0, lParam item: selects it as a click would; 0 when it is gone
    TLM_INSERTCOLUMN = 0x117C,    // wParam index, lParam const TLCOLUMN *: the column's index, -1 on failure
    TLM_NOTIFY = 0x204E,          // lParam NMHDR *: a notification offered to the control itself, see above
};

// TLM_GETCARETVIEW: the caret item is ...
enum : int {
    TLCV_NONE = 0,     // missing, or not in the window (scrolled away or under a collapsed item)
    TLCV_PARTLY = 2,   // cut by the window's edge
    TLCV_VISIBLE = 4,  // shown whole
};

// TLM_OPTION options.
enum : WPARAM {
    TLO_DIRECTCALL = 11,   // read only: the direct-call entry, a PFNTLDIRECT
    TLO_COLUMNFIT = 15,    // TLCF_ value: how the columns follow the control's width
    TLO_SET = 0x80000000,  // with an option: set it to lParam
};
enum : LPARAM {
    TLCF_NONE = 0,  // columns keep their widths
    TLCF_LAST = 2,  // the last column takes what the others leave of the width
};

// TVM_SETEXTENDEDSTYLE (wParam mask, 0 for all; lParam styles): the old styles.
enum : DWORD {
    TLXS_FULLROWSELECT = 0x100,      // the whole row shows the selection (the tree draws no lines then)
    TLXS_DOUBLEBUFFER = 0x20000000,  // painted off screen: no flicker while items arrive
};

// Compares the texts of two items; negative when text1 sorts first.
typedef int(CALLBACK *PFNTLCOMPARE)(const char *text1, const char *text2, LPARAM data);

// TVM_INSERTITEMA with insert.hInsertAfter TLI_SORTCB: lParam points at this
// record; the item goes behind the last child that does not sort after it.
#define TLI_SORTCB ((HTREEITEM)(ULONG_PTR)-0x0FFF0)
struct TLINSERTSTRUCT {
    TVINSERTSTRUCTA insert;
    PFNTLCOMPARE compare;
    LPARAM data;
};

struct TLSORTCB {
    PFNTLCOMPARE compare;
    LPARAM data;
};

// The first child behind after (from the first when null) with the text
// (whole, ASCII case ignored; any text when null) and (state & stateMask) == state.
struct TLFINDCHILD {
    HTREEITEM after;
    const char *text;
    UINT stateMask;
    UINT state;
};

struct TLCOLUMN {
    const char *title;
    int width;
    int format;  // HDF_LEFT, HDF_RIGHT, HDF_CENTER
};

// Handles a message of the control on the calling thread, as its window
// procedure would; for the item messages above and TLM_ ones.
typedef LRESULT(CALLBACK *PFNTLDIRECT)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the window class "TreeList" once per process; false when it cannot.
bool RegisterTreeListClass();

// The C++ face of one "TreeList" window: its handle, the messages as calls,
// and WindowProc, which sees every message of the window first.
class CTreeListCtrl : public CWindow {
public:
    CTreeListCtrl() = default;
    virtual ~CTreeListCtrl();
    CTreeListCtrl(const CTreeListCtrl &) = delete;
    CTreeListCtrl &operator=(const CTreeListCtrl &) = delete;

    // Creates the window for this object; false when it cannot be created.
    // The destructor destroys a window that is still there.
    bool Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id);

    /* Null when there is no such item */
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return (HTREEITEM)SendMsg(TVM_GETNEXTITEM, code, (LPARAM)item);
    }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetCaretItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    /* 0 when the item is gone */
    UINT GetItemState(HTREEITEM item, UINT mask) const
    {
        TVITEMA tvi = {};
        tvi.mask = TVIF_STATE;
        tvi.hItem = item;
        tvi.stateMask = mask;
        return SendMsg(TVM_GETITEMA, 0, (LPARAM)&tvi) ? tvi.state & mask : 0;
    }
    /* Empty when the item is gone */
    std::string GetItemText(HTREEITEM item) const
    {
        char text[MAX_PATH] = "";
        TVITEMA tvi = {};
        tvi.mask = TVIF_TEXT;
        tvi.hItem = item;
        tvi.pszText = text;
        tvi.cchTextMax = MAX_PATH;
        return SendMsg(TVM_GETITEMA, 0, (LPARAM)&tvi) ? text : "";
    }
    BOOL Expand(HTREEITEM item, UINT code) const { return (BOOL)SendMsg(TVM_EXPAND, code, (LPARAM)item); }
    BOOL SelectItem(HTREEITEM item) const { return (BOOL)SendMsg(TLM_SELECTITEM, 0, (LPARAM)item); }
    HTREEITEM HitTest(POINT point, UINT *flags = nullptr) const
    {
        TVHITTESTINFO hit = {point, 0, nullptr};
        HTREEITEM item = (HTREEITEM)SendMsg(TVM_HITTEST, 0, (LPARAM)&hit);
        if (flags)
            *flags = hit.flags;
        return item;
    }
    /* The tree view that shows the items; for tests and screenshots */
    HWND GetTreeWindow() const { return ::GetDlgItem(m_hWnd, 1); }

protected:
    // Every message of the window arrives here first; the default gives it to
    // the control. A derived class handles what it wants and passes the rest
    // on, timers and posted messages that are not its own included.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend LRESULT CALLBACK TreeListWindowProc(HWND, UINT, WPARAM, LPARAM);
};
