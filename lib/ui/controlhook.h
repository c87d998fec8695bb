// Hooking a control's window procedure: SubclassControl and the attach/detach protocol every hook procedure speaks.
#pragma once

#include <windows.h>

// Private messages a hook procedure answers.
enum : UINT {
    // lParam 0: install the receiving hook procedure on the window (it keeps
    // the procedure it replaces); lParam nonzero: the caller installed it and
    // lParam is the procedure it replaced. Returns 1.
    WM_HOOK_ATTACH = 0x69FD,
    // Removes the hook's record of the previous procedure and returns it;
    // with lParam 0 also puts that procedure back in place.
    WM_HOOK_DETACH = 0x69FC,
};

// Installs hook on control by sending it WM_HOOK_ATTACH directly; returns its
// answer (1), or 0 when hook is null.
LRESULT SubclassControl(HWND hControl, WNDPROC hook);

// For hook procedures: answers WM_HOOK_ATTACH and WM_HOOK_DETACH for the hook
// self and returns true with *result set; false for every other message.
// Attaching a hook to a window it already hooks records the system procedure
// of the window's kind as previous (the combo box's for a combo box, the
// edit's for any other window), so that the hook never ends up calling itself.
bool HandleHookProtocol(WNDPROC self, HWND hWnd, UINT message, LPARAM lParam, LRESULT *result);

// Passes a message the hook does not handle to the procedure it replaced.
LRESULT CallPreviousProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The folder field's hook: a file or folder dropped on the edit becomes its
// text (the first one, when several come), and the parent is told by posted
// WM_COMMAND notifications EN_CHANGE and EN_DROPFILES. The edit must carry
// WS_EX_ACCEPTFILES to get drops at all.
LRESULT CALLBACK PathEditProc(HWND hEdit, UINT message, WPARAM wParam, LPARAM lParam);
