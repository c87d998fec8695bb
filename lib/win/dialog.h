// CDialog: a modal dialog from a resource or in-memory template, with data exchange and one message dispatch.
#pragma once

#include "win/window.h"

#include <string>

// Inputs and outputs of a dialog are plain members: the caller sets them before
// DoModal, OnInitDialog copies them into the controls (DoDataExchange(false)),
// and whoever needs the typed values copies them back (DoDataExchange(true)).
//
// Messages arrive in OnMessage, the one dispatch, which calls the named
// handlers below. A derived dialog overrides the handlers it needs, and
// OnMessage itself (calling the base for the rest) for messages that have none.
// A control's WM_COMMAND notification goes to the control first, as
// WM_REFLECT_COMMAND, and reaches OnCommand unless the control handled it.
// No C++ exception leaves the dialog procedure: one that escapes a handler is
// caught there, reported in a message box owned by the dialog (one at a time),
// and the message counts as not handled.
class CDialog : public CWindow {
public:
    // Template from the program's resources.
    explicit CDialog(UINT idTemplate) : m_idTemplate(idTemplate) {}
    // Template in memory; the caller keeps it alive while the dialog runs.
    explicit CDialog(const DLGTEMPLATE *pTemplate) : m_pTemplate(pTemplate) {}
    virtual ~CDialog() = default;
    CDialog(const CDialog &) = delete;
    CDialog &operator=(const CDialog &) = delete;

    // Runs the dialog until EndDialog; returns EndDialog's result, or -1 when
    // the dialog could not be created. Without a parent the running
    // application's main window (if any) owns the dialog.
    INT_PTR DoModal(HWND hParent = nullptr);
    BOOL EndDialog(INT_PTR result) const { return ::EndDialog(m_hWnd, result); }

    // save true: controls to members; false: members to controls.
    void UpdateData(bool save) { DoDataExchange(save); }

protected:
    virtual void DoDataExchange(bool save) { (void)save; }
    void ExchangeText(bool save, int id, std::string &value) const;
    // value is 0 (unchecked), 1 (checked) or 2 (indeterminate).
    void ExchangeCheck(bool save, int id, int &value) const;

    // The dispatch: calls the handlers below; returns the dialog procedure's result.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Fills the controls from the members; true lets the system set the focus.
    virtual bool OnInitDialog();
    // Copies the controls into the members and ends the dialog with IDOK.
    virtual void OnOK();
    // Ends the dialog with IDCANCEL (Cancel button, Escape, close box).
    virtual void OnCancel();
    // Any other command; true when handled. A menu or accelerator command
    // that is not handled goes on to the running application (CWinApp::OnCommand).
    virtual bool OnCommand(int code, int id, HWND hControl);
    // F1 (WM_HELP): a top-level dialog sends ID_HELP to the main window;
    // true when it did.
    virtual bool OnHelp();
    // True when the handler painted; false leaves painting to the system.
    virtual bool OnPaint() { return false; }
    // The cursor shown while the minimised window is dragged; null for the system's.
    virtual HICON OnQueryDragIcon() { return nullptr; }
    // Called after the controls have been told of the colour change.
    virtual void OnSysColorChange() {}
    virtual void OnDestroy() {}

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // what: null for memory that ran out, else what the exception said.
    void ReportFailure(const char *what);

    UINT m_idTemplate = 0;
    const DLGTEMPLATE *m_pTemplate = nullptr;
    bool m_bReporting = false;  // a failure's message box is open
};
