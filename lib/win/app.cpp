// CWinApp: control set-up, the call of InitInstance, the main window and the help handler.
#include "win/app.h"

#include <commctrl.h>

#include <string>

namespace {

// Set for the duration of Run: the framework finds the main window and the
// command routing through it, as the one application object of the process.
CWinApp *g_pRunningApp = nullptr;

}  // namespace

int CWinApp::Run(int argc, char **argv)
{
    m_argc = argc;
    m_argv = argv;
    // Loads the common controls that the program's manifest selects, so that
    // dialog templates can use their classes and image lists.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp *outer = g_pRunningApp;
    g_pRunningApp = this;
    InitInstance();
    g_pRunningApp = outer;
    return 0;
}

void CWinApp::OnHelp()
{
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
    if (length == 0 || length >= sizeof(module))
        return;
    std::string path(module, length);
    size_t name = path.find_last_of("\\/:") + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name)
        dot = path.size();
    path.replace(dot, std::string::npos, ".hlp");
    WinHelpA(GetMainWindow(), path.c_str(), HELP_FINDER, 0);
}

CWinApp *GetRunningApp()
{
    return g_pRunningApp;
}

HWND GetMainWindow()
{
    if (!g_pRunningApp || !g_pRunningApp->m_pMainWnd)
        return nullptr;
    HWND hWnd = g_pRunningApp->m_pMainWnd->m_hWnd;
    return hWnd && IsWindow(hWnd) ? hWnd : nullptr;
}
