// CMainApp: the command line into the main dialog, then the dialog.
#include "app/mainapp.h"

#include "app/maindlg.h"

#include "rename/startup.h"

bool CMainApp::InitInstance()
{
    CMainDlg dialog;
    m_pMainWnd = &dialog;
    StartupValues values = ParseStartupArguments(m_argc, m_argv);
    // A value the command line does not give leaves the dialog's default.
    if (!values.path.empty())
        dialog.m_strProjectPath = values.path;
    if (!values.projectName.empty())
        dialog.m_strProjectName = values.projectName;
    if (!values.newName.empty())
        dialog.m_strNewProjectName = values.newName;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

bool CMainApp::OnCommand(int id)
{
    if (id != ID_HELP)
        return false;
    OnHelp();
    return true;
}
