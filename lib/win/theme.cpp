// The UxTheme functions, looked up once per process, and the theme data owner.
#include "win/theme.h"

namespace {

struct ThemeApi {
    BOOL(WINAPI *isThemeActive)() = nullptr;
    HTHEME(WINAPI *openThemeData)(HWND, LPCWSTR) = nullptr;
    HRESULT(WINAPI *closeThemeData)(HTHEME) = nullptr;
    HRESULT(WINAPI *drawThemeBackground)(HTHEME, HDC, int, int, const RECT *, const RECT *) = nullptr;

    ThemeApi()
    {
        // Not linked, and never unloaded: theme handles live until the program ends.
        HMODULE hUxTheme = LoadLibraryA("UxTheme.dll");
        if (!hUxTheme)
            return;
        isThemeActive = (decltype(isThemeActive))(void *)GetProcAddress(hUxTheme, "IsThemeActive");
        openThemeData = (decltype(openThemeData))(void *)GetProcAddress(hUxTheme, "OpenThemeData");
        closeThemeData = (decltype(closeThemeData))(void *)GetProcAddress(hUxTheme, "CloseThemeData");
        drawThemeBackground = (decltype(drawThemeBackground))(void *)GetProcAddress(hUxTheme, "DrawThemeBackground");
    }
};

// Made on first use by whichever thread comes first; read-only afterwards.
const ThemeApi &Api()
{
    static const ThemeApi api;
    return api;
}

}  // namespace

bool IsThemeActiveNow()
{
    return Api().isThemeActive && Api().isThemeActive();
}

bool CTheme::Open(HWND hWnd, const wchar_t *classList)
{
    Close();
    if (Api().openThemeData && Api().closeThemeData && Api().drawThemeBackground && IsThemeActiveNow())
        m_hTheme = Api().openThemeData(hWnd, classList);
    return m_hTheme != nullptr;
}

void CTheme::Close()
{
    if (m_hTheme)
        Api().closeThemeData(m_hTheme);
    m_hTheme = nullptr;
}

bool CTheme::DrawBackground(HDC hDC, int part, int state, const RECT &rect) const
{
    return m_hTheme && SUCCEEDED(Api().drawThemeBackground(m_hTheme, hDC, part, state, &rect, nullptr));
}
