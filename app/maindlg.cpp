// CMainDlg: default folder, control set-up, the rename job on OK, and the minimised icon.
#include "app/maindlg.h"

#include "app/resource.h"

#include "files/registry_win32.h"
#include "ui/buttonbitmap.h"
#include "ui/controlhook.h"
#include "ui/pathdlg.h"
#include "win/app.h"
#include "win/gdi.h"

CMainDlg::CMainDlg() : CDialog(IDD_MAIN_DIALOG)
{
    m_hIcon = LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    CRegistry registry;
    // A failed open leaves the path empty. Whatever is read here is only a default, since
    // CMainApp::InitInstance overwrites it afterwards with a path from the command line.
    if (registry.Open(HKEY_CURRENT_USER, "Software\\Microsoft\\DevStudio\\6.0\\Directories", 2))
        registry.ReadString(m_strProjectPath, "WorkspaceDir");
}

// Serves both directions: save true copies the edit fields into the strings, false writes the
// strings to the fields.
void CMainDlg::DoDataExchange(bool save)
{
    ExchangeText(save, IDC_PROJECT_PATH, m_strProjectPath);
    ExchangeText(save, IDC_PROJECT_NAME, m_strProjectName);
    ExchangeText(save, IDC_NEW_PROJECT_NAME, m_strNewProjectName);
}

bool CMainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetButtonBitmap(GetDlgItem(IDC_BROWSE), IDB_BROWSE);
    SubclassControl(GetDlgItem(IDC_PROJECT_PATH), PathEditProc);
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    return true;
}

void CMainDlg::OnOK()
{
    // The strings are stale until this fetches what was typed.
    UpdateData(true);
    // The dialog passes itself as the job's IRenameUi, so the job's messages come back through
    // ShowMessage.
    RenameJob(*this).Run(m_strProjectPath, m_strProjectName, m_strNewProjectName);
}

bool CMainDlg::OnPaint()
{
    if (!IsIconic())
        return false;
    // Where minimised windows are shown as icons, the dialog draws its own.
    CPaintDC dc(m_hWnd);
    SendMsg(WM_ICONERASEBKGND, (WPARAM)dc.m_hDC, 0);
    RECT client;
    GetClientRect(&client);
    // Centres the icon, rounding an odd gap up: a client width of 37 and an icon of 32 give (5 +
    // 1) / 2 = 3.
    int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    return true;
}

HICON CMainDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CMainDlg::OnSysColorChange()
{
    // The plain picture's greys were mapped to the old colours when it was loaded.
    HWND hBrowse = GetDlgItem(IDC_BROWSE);
    RemoveButtonBitmap(hBrowse);
    SetButtonBitmap(hBrowse, IDB_BROWSE);
}

void CMainDlg::OnDestroy()
{
    // The child controls still exist during WM_DESTROY, so the button can still be reached here.
    RemoveButtonBitmap(GetDlgItem(IDC_BROWSE));
}

bool CMainDlg::OnCommand(int code, int id, HWND hControl)
{
    if (id == IDC_BROWSE && code == BN_CLICKED) {
        OnBrowse();
        return true;
    }
    return CDialog::OnCommand(code, id, hControl);
}

void CMainDlg::OnBrowse()
{
    CPathDlg dialog;
    // Must precede the chooser: UpdateData(false) below rewrites all three fields, and names typed
    // since the last exchange would be lost.
    UpdateData(true);
    dialog.SetPath(m_strProjectPath.c_str());
    if (dialog.DoModal() != IDOK)
        return;
    m_strProjectPath = dialog.GetPath(0);
    UpdateData(false);
}

int CMainDlg::ShowMessage(const std::string &text, const char *caption, unsigned type)
{
    return MsgBox(text.c_str(), caption, type);
}

void CMainDlg::SetArrowCursor()
{
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}
