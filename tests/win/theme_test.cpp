// Theme data of a window, and the classic road when the window's theme is switched off.
#include "win/gdi.h"
#include "win/theme.h"

#include <gtest/gtest.h>

namespace {

// Opens theme data for a window that is never shown, draws with it into a memory bitmap, and
// checks the cases where opening must fail. It holds with visual styles on or off:
// IsThemeActiveNow supplies the expected result, and drawing is tried only if the theme opened.
TEST(Theme, OpensWhileStylesAreOnAndNotForAWindowWhoseThemeIsOff)
{
    HWND hWnd = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hWnd);
    CTheme theme;
    EXPECT_EQ(IsThemeActiveNow(), theme.Open(hWnd, L"Header"));
    if (!theme.IsNull()) {
        CDC dc;
        ASSERT_NE(nullptr, dc.CreateCompatibleDC());
        CBitmap bitmap(CreateBitmap(40, 20, 1, 32, nullptr));
        HGDIOBJ hOld = dc.SelectObject(bitmap);
        EXPECT_TRUE(theme.DrawBackground(dc, 1, 2, RECT{0, 0, 40, 20}));
        dc.SelectObject(hOld);
    }
    EXPECT_FALSE(theme.Open(hWnd, L"NoSuchClass"));
    // A failed Open leaves the owner empty, even if it held a theme before.
    EXPECT_TRUE(theme.IsNull());
    EXPECT_FALSE(theme.DrawBackground(nullptr, 1, 1, RECT{0, 0, 1, 1}));

    // GetModuleHandleA does not load the library; if it is not in the process, the last check is
    // skipped.
    HMODULE hUxTheme = GetModuleHandleA("UxTheme.dll");
    auto setWindowTheme =
        hUxTheme ? (HRESULT(WINAPI *)(HWND, LPCWSTR, LPCWSTR))(void *)GetProcAddress(hUxTheme, "SetWindowTheme")
                 : nullptr;
    if (setWindowTheme) {
        // A blank name matches no theme section, which turns theming off for this window alone.
        setWindowTheme(hWnd, L" ", L" ");
        EXPECT_FALSE(theme.Open(hWnd, L"Header"));
    }
    DestroyWindow(hWnd);
}

}  // namespace
