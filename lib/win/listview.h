// CListViewCtrl: a thin wrapper of a list view window, one line per message.
#pragma once

#include "win/window.h"

#include <commctrl.h>

// Holds only the handle, as CWindow does.
class CListViewCtrl : public CWindow {
public:
    CListViewCtrl() = default;
    explicit CListViewCtrl(HWND hWnd) : CWindow(hWnd) {}

    /* Returns the extended style that was set before */
    DWORD SetExtendedListViewStyle(DWORD mask, DWORD style) const
    {
        return (DWORD)SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style);
    }
    BOOL SetBkColor(COLORREF colour) const { return (BOOL)SendMsg(LVM_SETBKCOLOR, 0, colour); }
    BOOL SetTextBkColor(COLORREF colour) const { return (BOOL)SendMsg(LVM_SETTEXTBKCOLOR, 0, colour); }
    /* which: LVSIL_SMALL or LVSIL_NORMAL; returns the list set before. Under
       LVS_SHAREIMAGELISTS the list stays the caller's */
    HIMAGELIST SetImageList(HIMAGELIST hList, int which) const
    {
        return (HIMAGELIST)SendMsg(LVM_SETIMAGELIST, (WPARAM)which, (LPARAM)hList);
    }
    /* The new column's index, -1 on failure */
    int InsertColumn(int index, int width) const
    {
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH;
        column.cx = width;
        return (int)SendMsg(LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&column);
    }
    BOOL SetColumnWidth(int column, int width) const
    {
        return (BOOL)SendMsg(LVM_SETCOLUMNWIDTH, (WPARAM)column, width);
    }
    int GetColumnWidth(int column) const { return (int)SendMsg(LVM_GETCOLUMNWIDTH, (WPARAM)column, 0); }
    /* The item count of a list with LVS_OWNERDATA; flags LVSICF_... */
    BOOL SetItemCountEx(int count, DWORD flags) const { return (BOOL)SendMsg(LVM_SETITEMCOUNT, (WPARAM)count, flags); }
    int GetItemCount() const { return (int)SendMsg(LVM_GETITEMCOUNT, 0, 0); }
    int GetCountPerPage() const { return (int)SendMsg(LVM_GETCOUNTPERPAGE, 0, 0); }
    int GetTopIndex() const { return (int)SendMsg(LVM_GETTOPINDEX, 0, 0); }
    /* code: LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL; FALSE when index is out of range */
    BOOL GetItemRect(int index, RECT *rect, int code) const
    {
        rect->left = code;
        return (BOOL)SendMsg(LVM_GETITEMRECT, (WPARAM)index, (LPARAM)rect);
    }
    /* flags LVNI_...; -1 when no item fits */
    int GetNextItem(int start, UINT flags) const { return (int)SendMsg(LVM_GETNEXTITEM, (WPARAM)start, flags); }
    UINT GetItemState(int index, UINT mask) const { return (UINT)SendMsg(LVM_GETITEMSTATE, (WPARAM)index, mask); }
    /* index -1 applies the state to every item */
    BOOL SetItemState(int index, UINT state, UINT mask) const
    {
        LVITEMA item = {};
        item.state = state;
        item.stateMask = mask;
        return (BOOL)SendMsg(LVM_SETITEMSTATE, (WPARAM)index, (LPARAM)&item);
    }
    BOOL EnsureVisible(int index, bool partialOk) const
    {
        return (BOOL)SendMsg(LVM_ENSUREVISIBLE, (WPARAM)index, partialOk);
    }
    /* The item under the client point, -1 for none */
    int HitTest(POINT point) const
    {
        LVHITTESTINFO info = {};
        info.pt = point;
        return (int)SendMsg(LVM_HITTEST, 0, (LPARAM)&info);
    }
    /* Returns the hover time that was set before */
    DWORD SetHoverTime(DWORD milliseconds) const { return (DWORD)SendMsg(LVM_SETHOVERTIME, 0, milliseconds); }
};
