// CMenu: a popup menu owned by the object, built, shown and destroyed in one scope.
#pragma once

#include <windows.h>

class CMenu {
public:
    CMenu() = default;
    ~CMenu()
    {
        if (m_hMenu)
            DestroyMenu(m_hMenu);
    }
    CMenu(const CMenu &) = delete;
    CMenu &operator=(const CMenu &) = delete;

    operator HMENU() const { return m_hMenu; }
    /* False when the menu cannot be made */
    bool CreatePopupMenu()
    {
        if (m_hMenu)
            DestroyMenu(m_hMenu);
        m_hMenu = ::CreatePopupMenu();
        return m_hMenu != nullptr;
    }
    /* flags MF_STRING, MF_GRAYED, MF_SEPARATOR... */
    BOOL AppendMenu(UINT flags, UINT_PTR id, const char *text) const { return ::AppendMenuA(m_hMenu, flags, id, text); }
    /* With TPM_RETURNCMD: the command chosen, 0 when the menu was dismissed */
    int TrackPopupMenu(UINT flags, int x, int y, HWND hOwner) const
    {
        return (int)::TrackPopupMenu(m_hMenu, flags, x, y, 0, hOwner, nullptr);
    }

private:
    HMENU m_hMenu = nullptr;
};
