// CComboBox: a thin wrapper of a combo box window, one line per message.
#pragma once

#include "win/window.h"

// Holds only the handle, as CWindow does. Item data of an owner-drawn box
// without CBS_HASSTRINGS is whatever the caller stored with AddString.
class CComboBox : public CWindow {
public:
    CComboBox() = default;
    explicit CComboBox(HWND hWnd) : CWindow(hWnd) {}

    /* CB_ERR (-1) on error */
    int GetCount() const { return (int)SendMsg(CB_GETCOUNT, 0, 0); }
    /* If no item is selected, it returns CB_ERR (-1) */
    int GetCurSel() const { return (int)SendMsg(CB_GETCURSEL, 0, 0); }
    /* -1 clears the selection; CB_ERR (-1) also when index is out of range */
    int SetCurSel(int index) const { return (int)SendMsg(CB_SETCURSEL, (WPARAM)index, 0); }
    /* The new item's index; CB_ERR or CB_ERRSPACE (negative) on failure */
    int AddString(const char *text) const { return (int)SendMsg(CB_ADDSTRING, 0, (LPARAM)text); }
    /* index -1 adds at the end; the new item's index, CB_ERR or CB_ERRSPACE on failure */
    int InsertString(int index, const char *text) const
    {
        return (int)SendMsg(CB_INSERTSTRING, (WPARAM)index, (LPARAM)text);
    }
    /* The count left, CB_ERR (-1) when index is out of range */
    int DeleteString(int index) const { return (int)SendMsg(CB_DELETESTRING, (WPARAM)index, 0); }
    void ResetContent() const { SendMsg(CB_RESETCONTENT, 0, 0); }
    /* CB_ERR (-1) when index is out of range */
    LRESULT GetItemData(int index) const { return SendMsg(CB_GETITEMDATA, (WPARAM)index, 0); }
    /* The item's text, empty when index is out of range (boxes with CBS_HASSTRINGS only) */
    std::string GetLBText(int index) const
    {
        LRESULT length = SendMsg(CB_GETLBTEXTLEN, (WPARAM)index, 0);
        if (length == CB_ERR)
            return std::string();
        std::string text((size_t)length + 1, '\0');
        length = SendMsg(CB_GETLBTEXT, (WPARAM)index, (LPARAM)&text[0]);
        text.resize(length == CB_ERR ? 0 : (size_t)length);
        return text;
    }
    bool GetDroppedState() const { return SendMsg(CB_GETDROPPEDSTATE, 0, 0) != FALSE; }
    void ShowDropDown(bool show = true) const { SendMsg(CB_SHOWDROPDOWN, show, 0); }
    /* index -1 is the selection field; CB_ERR (-1) on error */
    int GetItemHeight(int index) const { return (int)SendMsg(CB_GETITEMHEIGHT, (WPARAM)index, 0); }
    int SetItemHeight(int index, int height) const { return (int)SendMsg(CB_SETITEMHEIGHT, (WPARAM)index, height); }
};
