// CWinApp: the application object whose InitInstance does a program's work, and where its resources live.
#pragma once

#include <windows.h>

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

protected:
    int m_argc = 0;
    char **m_argv = nullptr;
};
