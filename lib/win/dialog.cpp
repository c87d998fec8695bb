// CDialog: the dialog procedure, the dispatch and the data exchange.
#include "win/dialog.h"

#include "win/app.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {

const char kNoMemory[] = "Nicht genug Speicher. Die Aktion wurde abgebrochen.";
const char kUnexpected[] = "Unerwarteter Fehler: %s\nDie Aktion wurde abgebrochen.";

BOOL CALLBACK ForwardSysColorChange(HWND hChild, LPARAM)
{
    SendMessageA(hChild, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

}  // namespace

INT_PTR CDialog::DoModal(HWND hParent)
{
    // A dialog opened without a parent belongs to the program's main window,
    // which it disables while it runs and which it stays above.
    if (!hParent)
        hParent = GetMainWindow();
    if (m_pTemplate)
        return DialogBoxIndirectParamA(GetResourceInstance(), m_pTemplate, hParent, DialogProc, (LPARAM)this);
    return DialogBoxParamA(GetResourceInstance(), MAKEINTRESOURCEA(m_idTemplate), hParent, DialogProc, (LPARAM)this);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog *dialog;
    if (message == WM_INITDIALOG) {
        dialog = (CDialog *)lParam;
        dialog->m_hWnd = hWnd;
        SetWindowLongPtrA(hWnd, DWLP_USER, (LONG_PTR)dialog);
    } else {
        dialog = (CDialog *)GetWindowLongPtrA(hWnd, DWLP_USER);
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) and after WM_NCDESTROY have no object.
    if (!dialog)
        return FALSE;
    INT_PTR result = FALSE;
    try {
        result = dialog->OnMessage(message, wParam, lParam);
    } catch (const std::bad_alloc &) {
        dialog->ReportFailure(nullptr);
    } catch (const std::exception &e) {
        dialog->ReportFailure(e.what());
    } catch (...) {
        dialog->ReportFailure("");
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    return result;
}

// The last resort: the handler's work is cut off, and the user must learn it.
// The text is made without the heap, which may be what ran out.
void CDialog::ReportFailure(const char *what)
{
    if (m_bReporting)
        return;  // a handler that fails again while the box is open
    char text[512];
    if (what == nullptr)
        snprintf(text, sizeof text, "%s", kNoMemory);
    else
        snprintf(text, sizeof text, kUnexpected, *what ? what : "unbekannt");
    m_bReporting = true;
    MessageBoxA(m_hWnd, text, "Fehler", MB_OK | MB_ICONERROR);
    m_bReporting = false;
}

INT_PTR CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND: {
        int code = HIWORD(wParam), id = LOWORD(wParam);
        if (lParam && SendMessageA((HWND)lParam, WM_REFLECT_COMMAND, wParam, lParam))
            return TRUE;
        if (code == BN_CLICKED && id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (code == BN_CLICKED && id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        if (OnCommand(code, id, (HWND)lParam))
            return TRUE;
        // Menu and accelerator commands go on to the application's routing.
        CWinApp *app = GetRunningApp();
        return !lParam && code <= 1 && app && app->OnCommand(id) ? TRUE : FALSE;
    }
    case WM_HELP:
        return OnHelp() ? TRUE : FALSE;
    case WM_PAINT:
        return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        // One of the messages whose result a dialog procedure returns directly.
        return (INT_PTR)OnQueryDragIcon();
    case WM_SYSCOLORCHANGE:
        // Controls keep colours of their own; only top-level windows hear of the change.
        EnumChildWindows(m_hWnd, ForwardSysColorChange, 0);
        OnSysColorChange();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    default:
        return FALSE;
    }
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    UpdateData(true);
    EndDialog(IDOK);
}

bool CDialog::OnHelp()
{
    // F1 with a modifier key, or in a child dialog, is left to the system.
    if ((GetStyle() & WS_CHILD) || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return false;
    HWND hMain = GetMainWindow();
    if (!hMain)
        return false;
    SendMessageA(hMain, WM_COMMAND, ID_HELP, 0);
    return true;
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool CDialog::OnCommand(int code, int id, HWND hControl)
{
    (void)code;
    (void)id;
    (void)hControl;
    return false;
}

void CDialog::ExchangeText(bool save, int id, std::string &value) const
{
    CWindow control(GetDlgItem(id));
    if (save)
        value = control.GetText();
    else
        control.SetText(value.c_str());
}

void CDialog::ExchangeCheck(bool save, int id, int &value) const
{
    if (save)
        value = (int)IsDlgButtonChecked(m_hWnd, id);
    else
        CheckDlgButton(m_hWnd, id, (UINT)value);
}
