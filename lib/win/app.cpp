// CWinApp: control set-up and the call of InitInstance.
#include "win/app.h"

#include <commctrl.h>

int CWinApp::Run(int argc, char **argv)
{
    m_argc = argc;
    m_argv = argv;
    // Loads the common controls that the program's manifest selects, so that
    // dialog templates can use their classes and image lists.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    InitInstance();
    return 0;
}
