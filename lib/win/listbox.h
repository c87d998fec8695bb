// CListBox: a thin wrapper of a list box window, one line per message.
#pragma once

#include "win/window.h"

// Holds only the handle, as CWindow does. Item data of an owner-drawn box
// without LBS_HASSTRINGS is whatever the caller stored with AddString or InsertString.
class CListBox : public CWindow {
public:
    CListBox() = default;
    explicit CListBox(HWND hWnd) : CWindow(hWnd) {}

    /* LB_ERR (-1) on error */
    int GetCount() const { return (int)SendMsg(LB_GETCOUNT, 0, 0); }
    /* If no item is selected, it returns LB_ERR (-1) */
    int GetCurSel() const { return (int)SendMsg(LB_GETCURSEL, 0, 0); }
    /* -1 clears the selection; LB_ERR (-1) also then, by design of the message */
    int SetCurSel(int index) const { return (int)SendMsg(LB_SETCURSEL, (WPARAM)index, 0); }
    int GetCaretIndex() const { return (int)SendMsg(LB_GETCARETINDEX, 0, 0); }
    int SetCaretIndex(int index, bool scroll) const { return (int)SendMsg(LB_SETCARETINDEX, (WPARAM)index, scroll); }
    int GetTopIndex() const { return (int)SendMsg(LB_GETTOPINDEX, 0, 0); }
    int SetTopIndex(int index) const { return (int)SendMsg(LB_SETTOPINDEX, (WPARAM)index, 0); }
    /* The new item's index; LB_ERR or LB_ERRSPACE (negative) on failure */
    int AddString(const char *text) const { return (int)SendMsg(LB_ADDSTRING, 0, (LPARAM)text); }
    /* index -1 adds at the end, even in a sorted box; the new item's index, LB_ERR or LB_ERRSPACE on failure */
    int InsertString(int index, const char *text) const
    {
        return (int)SendMsg(LB_INSERTSTRING, (WPARAM)index, (LPARAM)text);
    }
    void ResetContent() const { SendMsg(LB_RESETCONTENT, 0, 0); }
    /* LB_ERR (-1) on error */
    int GetItemHeight(int index) const { return (int)SendMsg(LB_GETITEMHEIGHT, (WPARAM)index, 0); }
    int SetItemHeight(int index, int height) const { return (int)SendMsg(LB_SETITEMHEIGHT, (WPARAM)index, height); }
};
