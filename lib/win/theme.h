// Visual styles, loaded at run time: the program also starts where UxTheme.dll is missing.
#pragma once

#include <windows.h>
#include <uxtheme.h>

// True when UxTheme.dll is there and visual styles are on at this moment.
bool IsThemeActiveNow();

// The theme data of one window for a class list such as L"Header", closed
// with the object. Null when the library is missing, styles are off, or the
// window's theme was switched off (SetWindowTheme with empty names); callers
// then draw the classic way. Reopen it on WM_THEMECHANGED.
class CTheme {
public:
    CTheme() = default;
    ~CTheme() { Close(); }
    CTheme(const CTheme &) = delete;
    CTheme &operator=(const CTheme &) = delete;

    /* False when no theme data could be had (the object is then null) */
    bool Open(HWND hWnd, const wchar_t *classList);
    void Close();
    bool IsNull() const { return m_hTheme == nullptr; }

    /* False when nothing was drawn */
    bool DrawBackground(HDC hDC, int part, int state, const RECT &rect) const;

private:
    HTHEME m_hTheme = nullptr;
};
