// CWinApp: the application object whose InitInstance does a program's work, its main window, its command routing,
// and where its resources live.
#pragma once

#include "win/window.h"

// The framework's standard Help command: F1 in a dialog sends it to the main
// window, and unless a window handles it, it reaches the application object.
enum : int { ID_HELP = 0xE146 };

// The program's resources (dialogs, icons, bitmaps) are linked into the executable itself.
inline HINSTANCE GetResourceInstance()
{
    return GetModuleHandleA(nullptr);
}

// A program derives one class from CWinApp, makes one global object of it and
// lets its entry call Run. There is no main frame and no message loop of the
// application's own: every window runs its own modal loop inside InitInstance.
class CWinApp {
public:
    virtual ~CWinApp() = default;

    // Prepares the controls, stores the command line (as the run time splits
    // it, argv[0] being the program) and calls InitInstance. The program ends
    // when Run returns, whatever InitInstance answered; the result is the exit code.
    int Run(int argc, char **argv);

    // Returns false once the program's work is done, so that it ends.
    virtual bool InitInstance() = 0;

    // The application's command routing: a command (menu, accelerator or sent
    // WM_COMMAND without a control) that no dialog handled; true when handled.
    // The base handles none.
    virtual bool OnCommand(int id)
    {
        (void)id;
        return false;
    }
    // The framework's help handler: asks the system's help viewer for the
    // contents of the program's help file (its own path with .hlp), owned by
    // the main window. What the viewer shows when there is no such file is its own affair.
    virtual void OnHelp();

    // The window that owns dialogs opened without a parent while it runs, and
    // that F1 reports to; null when none. The object stays the caller's.
    CWindow *m_pMainWnd = nullptr;

protected:
    int m_argc = 0;
    char **m_argv = nullptr;
};

// The application object whose Run is running; null outside Run.
CWinApp *GetRunningApp();
// The running application's main window while it exists; null otherwise.
HWND GetMainWindow();
