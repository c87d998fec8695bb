// SubclassControl, the hook protocol with its window property, and the folder field's drop hook.
#include "ui/controlhook.h"

#include <richedit.h>
#include <shellapi.h>

namespace {

// Process-wide, set up by the first SubclassControl and kept to the end; an
// atom of 0 means not yet. The previous procedure of each hooked window lives
// in a property named by the atom.
ATOM g_atomHookData = 0;
WNDPROC g_pfnSystemEditProc = nullptr;
WNDPROC g_pfnSystemComboProc = nullptr;

LPCWSTR HookProperty()
{
    return (LPCWSTR)MAKEINTATOM(g_atomHookData);
}

WNDPROC PreviousProc(HWND hWnd)
{
    return (WNDPROC)GetPropW(hWnd, HookProperty());
}

WNDPROC SystemProc(HWND hWnd)
{
    char name[64] = "";
    const int length = GetClassNameA(hWnd, name, sizeof(name));
    // Classes of versioned controls may carry a prefix ending in '!'.
    const char kCombo[] = "ComboBox";
    const int comboLength = (int)sizeof(kCombo) - 1;
    if (length >= comboLength && lstrcmpiA(name + length - comboLength, kCombo) == 0 &&
        (length == comboLength || name[length - comboLength - 1] == '!'))
        return g_pfnSystemComboProc;
    return g_pfnSystemEditProc;
}

}  // namespace

LRESULT SubclassControl(HWND hControl, WNDPROC hook)
{
    if (!hook)
        return 0;
    if (!g_atomHookData) {
        g_atomHookData = GlobalAddAtomW(L"CeData");
        WNDCLASSA edit = {}, combo = {};
        if (GetClassInfoA(nullptr, "EDIT", &edit))
            g_pfnSystemEditProc = edit.lpfnWndProc;
        if (GetClassInfoA(nullptr, "COMBOBOX", &combo))
            g_pfnSystemComboProc = combo.lpfnWndProc;
    }
    return hook(hControl, WM_HOOK_ATTACH, 0, 0);
}

bool HandleHookProtocol(WNDPROC self, HWND hWnd, UINT message, LPARAM lParam, LRESULT *result)
{
    if (message == WM_HOOK_ATTACH) {
        WNDPROC previous = (WNDPROC)lParam;
        if (!previous) {
            previous = (WNDPROC)GetWindowLongPtrA(hWnd, GWLP_WNDPROC);
            if (previous == self)
                previous = SystemProc(hWnd);
            SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)self);
        }
        SetPropW(hWnd, HookProperty(), (HANDLE)previous);
        *result = 1;
        return true;
    }
    if (message == WM_HOOK_DETACH) {
        WNDPROC previous = PreviousProc(hWnd);
        if (!lParam)
            SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)previous);
        RemovePropW(hWnd, HookProperty());
        *result = (LRESULT)previous;
        return true;
    }
    return false;
}

LRESULT CallPreviousProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(PreviousProc(hWnd), hWnd, message, wParam, lParam);
}

LRESULT CALLBACK PathEditProc(HWND hEdit, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(PathEditProc, hEdit, message, lParam, &result))
        return result;
    if (message != WM_DROPFILES)
        return CallPreviousProc(hEdit, message, wParam, lParam);

    HDROP hDrop = (HDROP)wParam;
    if (DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0) >= 1) {
        WORD id = LOWORD(GetWindowLongPtrA(hEdit, GWLP_ID));
        // DragQueryFileA cuts a longer path to what fits, terminator included.
        char path[MAX_PATH] = "";
        DragQueryFileA(hDrop, 0, path, sizeof(path));
        // Set through the edit's own procedure, past this hook.
        CallPreviousProc(hEdit, WM_SETTEXT, 0, (LPARAM)path);
        HWND hParent = GetParent(hEdit);
        PostMessageA(hParent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), (LPARAM)hEdit);
        // The rich edit's code for dropped files, passed on as a command.
        PostMessageA(hParent, WM_COMMAND, MAKEWPARAM(id, EN_DROPFILES), (LPARAM)hEdit);
    }
    DragFinish(hDrop);
    return 0;
}
