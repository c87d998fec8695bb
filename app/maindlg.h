// CMainDlg: the program's window, with the project's folder, old and new name, and OK to rename.
#pragma once

#include "rename/renamejob.h"
#include "win/dialog.h"

#include <string>

// Runs the rename job on OK and stays open; Abbrechen (the default button, so
// also Enter), Escape and the close box end it. The rename job's messages are
// message boxes owned by the dialog.
class CMainDlg : public CDialog, private IRenameUi {
public:
    // Takes the default project folder from Developer Studio's settings
    // (creating their key when it is missing).
    CMainDlg();

    // The three inputs, exchanged with the edit fields.
    std::string m_strProjectPath;
    std::string m_strProjectName;
    std::string m_strNewProjectName;
    // The program's icon; shared, so never destroyed.
    HICON m_hIcon;

protected:
    void DoDataExchange(bool save) override;
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnPaint() override;
    HICON OnQueryDragIcon() override;
    void OnSysColorChange() override;
    void OnDestroy() override;
    bool OnCommand(int code, int id, HWND hControl) override;
    // The browse button: the folder chooser, starting at the folder field's
    // path; its choice replaces the field, Cancel leaves every field as typed.
    void OnBrowse();

private:
    int ShowMessage(const std::string &text, const char *caption, unsigned type) override;
    void SetArrowCursor() override;
};
