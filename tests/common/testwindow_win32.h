// One visible top-level window for the tests of controls, and a message pump that waits for a condition.
#pragma once

#include <windows.h>

#include <functional>

namespace testing_support {

// Handles the parent's WM_NOTIFY while set; the answer goes back to the control.
inline std::function<LRESULT(NMHDR *)> &NotifyHandler()
{
    static std::function<LRESULT(NMHDR *)> handler;
    return handler;
}

inline LRESULT CALLBACK TestParentProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && NotifyHandler())
        return NotifyHandler()((NMHDR *)lParam);
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Under Wine without a window manager, hiding or destroying a visible
// top-level window waits two seconds: one window serves the whole test
// program and goes with it. Controls are its children.
inline HWND TestParent()
{
    static HWND hParent = [] {
        WNDCLASSA parentClass = {};
        parentClass.lpfnWndProc = TestParentProc;
        parentClass.hInstance = GetModuleHandleA(nullptr);
        parentClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        parentClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        parentClass.lpszClassName = "TamberluxTestParent";
        RegisterClassA(&parentClass);
        return CreateWindowA("TamberluxTestParent", "Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 360, 480, nullptr,
                             nullptr, nullptr, nullptr);
    }();
    return hParent;
}

// Dispatches the calling thread's messages until done() holds (true) or the
// time is up (false).
inline bool PumpUntil(const std::function<bool()> &done, DWORD milliseconds = 10000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

inline void Pump(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace testing_support
