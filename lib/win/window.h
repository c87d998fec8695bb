// CWindow: a thin, non-owning wrapper of a window handle, one line per call.
#pragma once

#include <windows.h>

#include <string>

// A control's WM_COMMAND notification, sent back to the control by the
// dialog before the dialog's own handlers see it (same wParam and lParam), so
// that a control class can follow its own notifications. A nonzero answer
// means the control has handled it and the dialog's handlers are skipped.
enum : UINT { WM_REFLECT_COMMAND = WM_USER + 0x1C00 + WM_COMMAND };

// Holds only the handle; the window's life belongs to whoever created it.
class CWindow {
public:
    HWND m_hWnd = nullptr;

    CWindow() = default;
    explicit CWindow(HWND hWnd) : m_hWnd(hWnd) {}
    operator HWND() const { return m_hWnd; }

    LRESULT SendMsg(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return SendMessageA(m_hWnd, message, wParam, lParam);
    }
    // Posting is how another thread talks to a window: the call never waits
    // for the window's thread. False when the window is gone or its queue is full.
    BOOL PostMsg(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return PostMessageA(m_hWnd, message, wParam, lParam);
    }
    // A WM_COMMAND the window sends itself later, with no control.
    BOOL PostCommand(int id, int code = 0) const { return PostMsg(WM_COMMAND, MAKEWPARAM(id, code), 0); }

    /* Returns 0 when the timer cannot be made; setting an existing id restarts it */
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) const { return ::SetTimer(m_hWnd, id, milliseconds, nullptr); }
    BOOL KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }

    HWND GetParent() const { return ::GetParent(m_hWnd); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    bool IsWindow() const { return ::IsWindow(m_hWnd) != FALSE; }
    BOOL ShowWindow(int show) const { return ::ShowWindow(m_hWnd, show); }
    BOOL MoveWindow(const RECT &rect, bool repaint = true) const
    {
        return ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }
    BOOL Invalidate(bool erase = true) const { return InvalidateRect(m_hWnd, nullptr, erase); }
    // Off while many changes are made, so that the window does not repaint
    // after each; turning it on again does not repaint by itself (Invalidate).
    void SetRedraw(bool redraw) const { SendMsg(WM_SETREDRAW, redraw, 0); }
    DWORD GetStyle() const { return (DWORD)GetWindowLongPtrA(m_hWnd, GWL_STYLE); }

    /* Null if there is no child with that id */
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    BOOL GetClientRect(RECT *rect) const { return ::GetClientRect(m_hWnd, rect); }
    bool IsIconic() const { return ::IsIconic(m_hWnd) != FALSE; }
    /* Returns the icon that was set before, or null */
    HICON SetIcon(HICON icon, bool big) const
    {
        return (HICON)SendMsg(WM_SETICON, big ? ICON_BIG : ICON_SMALL, (LPARAM)icon);
    }

    BOOL SetText(const char *text) const { return SetWindowTextA(m_hWnd, text); }
    // The whole text, however long; empty when the window has none.
    std::string GetText() const
    {
        std::string text((size_t)GetWindowTextLengthA(m_hWnd) + 1, '\0');
        text.resize((size_t)GetWindowTextA(m_hWnd, &text[0], (int)text.size()));
        return text;
    }

    // A message box owned by this window (or by none when the handle is null); returns the button pressed.
    int MsgBox(const char *text, const char *caption, UINT type) const
    {
        return MessageBoxA(m_hWnd, text, caption, type);
    }
};
