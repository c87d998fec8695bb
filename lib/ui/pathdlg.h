// CPathDlg: the folder chooser, a resizable modal dialog with a path box, a folder list and drive box filled by a
// worker thread, and the buttons to accept, cancel and go up.
#pragma once

#include "files/filescan.h"
#include "text/strlist.h"
#include "ui/breadcrumb.h"
#include "ui/foldertree.h"
#include "win/dialog.h"
#include "win/sync.h"

#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Options of a run (DoModal).
enum : uint32_t {
    PATHDLG_MUSTEXIST = 1,      // OK takes only an existing folder or drive root; a missing start path becomes the
                                // current folder
    PATHDLG_CREATE = 2,         // OK creates a missing path (CreatePath)
    PATHDLG_LOCALONLY = 4,      // no network name space
    PATHDLG_NOTREE = 8,         // no tree view, "Baum anzeigen" hidden, its setting neither read nor stored
    PATHDLG_NOBREADCRUMB = 16,  // no breadcrumb view, "Brotkrumen" hidden, its setting neither read nor stored
};

// Control ids of the dialog's template, and its own commands and messages.
enum : int {
    IDC_PD_TREEVIEW = 1001,
    IDC_PD_BREADCRUMB = 1002,
    IDC_PD_PATH_LABEL = 1007,
    IDC_PD_DRIVE_LABEL = 1009,
    IDC_PD_FOLDERS = 1015,
    IDC_PD_DRIVES = 1016,
    IDC_PD_PATH = 1017,
    IDC_PD_UP = 1018,
    ID_PD_DRIVES_READY = 1043,  // posted by the list worker: the drive entries are complete
    ID_PD_LIST_READY = 1044,    // posted by the list worker: a listing is complete
    IDT_PD_FILL = 1045,         // 200 ms timer: new rows into the folder list
    ID_PD_SYNC_TREE = 1098,
    IDC_PD_TREE = 1099,
};
enum : UINT {
    // Sent by the hooks of the folder list and the path box: wParam the HDROP.
    WM_PD_DROPFILES = WM_USER + 0x123,
    // Posted to itself while a long listing is moved into the folder list.
    WM_PD_FILL_MORE = WM_USER + 0x124,
};

// The registry place of the two view settings (below HKEY_CURRENT_USER).
extern const char kPathDlgSettingsKey[];

class CPathDlg : public CDialog {
public:
    // Without a parent, the running program's main window owns the dialog.
    explicit CPathDlg(HWND hParent = nullptr);
    ~CPathDlg() override;

    // Normalises text (blanks skipped, made a full path, `/` as `\`, trailing
    // blanks and separators dropped except the one of a drive root) into the
    // current path and returns it. Null changes nothing.
    const std::string &SetPath(const char *text);
    // 0: the current path; after OK the chosen folder without a trailing
    // separator (X: for a drive root). Nonzero: the chosen folder with one
    // (X:\), set by OK only.
    const std::string &GetPath(int which) const { return which ? m_strResult : m_strPath; }
    // The caption of the next run; null or empty gives "Verzeichnis wählen".
    void SetTitle(const char *text);
    // PATHDLG_NOBREADCRUMB, which DoModal leaves as it is.
    void SetNoBreadCrumb(bool on);
    // Runs the dialog with the options PATHDLG_MUSTEXIST, PATHDLG_CREATE,
    // PATHDLG_LOCALONLY and PATHDLG_NOTREE taken from options; IDOK or IDCANCEL.
    INT_PTR DoModal(uint32_t options = PATHDLG_MUSTEXIST | PATHDLG_CREATE);

    // Creates path with every missing folder above it: 0 failed (no such
    // drive, a file in the way, an empty component, the system refused),
    // 1 created, 2 already a folder or a drive root.
    static int CreatePath(const char *path);

    // The text of the folder list's row (the chain first, then the current
    // folder's subfolders) as its listing stored it; empty beyond the rows.
    std::string GetRowText(int row);
    // The row of the current folder, -1 before the first listing.
    int GetCurrentRow();

    // The view settings, exchanged with "Baum anzeigen" and "Brotkrumen".
    int m_nTreeMode = 0;
    int m_bBreadCrumb = 1;

protected:
    void DoDataExchange(bool save) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int code, int id, HWND hControl) override;
    void OnDestroy() override;

private:
    // Data block of a folder list entry.
    struct ListEntry {
        int32_t icon;    // index into the system's small image list
        int32_t indent;  // pixels: 5 for the first row, 5 more per level
        int32_t kind;    // 0 a file-system folder; 1 the network root and the network items under it
        int32_t spare;
    };
    // Data block of a drive entry.
    struct DriveEntry {
        int32_t icon;
        int32_t kind;  // 0 a drive (C:\), 1 the network entry, 2 the network root of the start path
    };

    void HandleOK(bool fromDoubleClick);
    bool Accept();
    void SettleStartPath();
    void PutPathIntoBox(const std::string &text);
    HWND PathBoxEdit() const;
    void OnDropFiles(HDROP hDrop);
    void OnUp();
    void OnPathSelChange();
    void OnBreadCrumbPath(const char *path);
    void OnBreadCrumbClicked();
    void OnSyncTree();
    void OnTreeClicked();
    void OnTreeTick();
    void OnTreeActivate(const char *path);
    void ShowListControls(bool show);
    void CreateTree();
    // The breadcrumb box while its view is on and it is in use as an edit.
    bool IsEditingBreadCrumb() const;
    void ReadSettings();
    void WriteSetting(const char *name, int value) const;
    bool IsNetworkPath(const std::string &path) const;

    // Folder list, drive box and list worker.
    static unsigned __stdcall ListWorkerProc(void *param);
    void RunWorker();
    void ScanDrives(CFileScan &scan);
    void RunListing(CFileScan &scan);
    int AddListEntry(const char *text, int length, int icon, int indent, int kind);
    void RequestListing();
    void StopListWorker(bool remember);
    void FetchIcons();
    void SetListItemHeight();
    void FillList();
    void OnFillMore();
    void OnDrivesReady();
    void OnListReady();
    int SelectDriveOfPath();
    void OnDriveSelChange();
    void OpenListEntry();
    void DrawListItem(const DRAWITEMSTRUCT &item);
    void DrawDriveItem(const DRAWITEMSTRUCT &item);
    void DrawRow(const DRAWITEMSTRUCT &item, const char *text, int length, int icon, int indent) const;
    LRESULT OnListChar(HWND hList, char c);
    static LRESULT CALLBACK FolderListProc(HWND hList, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PathBoxProc(HWND hBox, UINT message, WPARAM wParam, LPARAM lParam);

    // Layout and remembered position, process-wide (pathdlg_layout.cpp).
    void CaptureLayout();
    void OnSize(int cx, int cy);
    void OnSizing(int edge, RECT *rect);
    void OnExitSizeMove();
    void RememberRect();
    void RestoreRect();

    HWND m_hParent;
    uint32_t m_nOptions = PATHDLG_MUSTEXIST;
    std::string m_strPath;
    std::string m_strResult;
    std::string m_strCaption;      // empty: the template's
    std::string m_strLastListed;   // whose listing was last completed, or the start path
    int m_nStartType = 0;          // PT_* of the start path; for a network path 5 reachable share, 4 a
                                   // folder in one, -1 none
    std::string m_strNetworkRoot;  // a network start path with a trailing separator
    bool m_bInModal = false;
    int m_nTreeCountdown = 0;  // fill timer ticks until the tree's selection goes into the path box
    std::unique_ptr<CFolderTree> m_pTree;  // from initialisation to WM_DESTROY
    std::unique_ptr<CBreadCrumbCombo> m_pBreadCrumb;  // attached to the path box from initialisation to WM_DESTROY
    bool m_bPuttingPath = false;  // the dialog itself is setting the path box's text

    // Shared with the list worker. m_cs guards the three lists, the request
    // buffer, the current row, the current drive and the chosen network root.
    CCriticalSection m_cs;
    CSemaphore m_semaphore{1, 1};                      // wakes the worker; several releases collapse into one
    CStrList m_listModel{(int)sizeof(ListEntry)};      // row i of the folder list
    CStrList m_driveEntries{(int)sizeof(DriveEntry)};  // row i of the drive box; complete before
                                                       // ID_PD_DRIVES_READY
    CStrList m_drivePaths;  // parallel to the drive entries: the path last shown on each in this run
    char m_szRequest[256] = "";
    int m_nCurrentRow = -1;    // the current folder's row
    int m_nCurrentDrive = -1;  // the drive entry of the current listing
    int m_nNetworkRoot = -1;   // the kind 2 drive entry chosen last, -1 none
    // State bytes without the lock: request and quit written by the UI thread,
    // idle and running by the worker.
    std::atomic<bool> m_bRunning{false}, m_bIdle{false}, m_bRequest{false}, m_bQuit{false};
    CFileScan m_workerScan;  // the worker's; the UI thread only calls its Stop
    CThread m_worker;

    // UI thread only.
    bool m_bRefill = false;
    bool m_bFillPosted = false;  // a WM_PD_FILL_MORE is on its way
    bool m_bSelectCurrent = false;
    HIMAGELIST m_hSystemImages = nullptr;  // the shell's, never destroyed
    int m_nSystemDriveIcon = -1;
    int m_nOpenFolderIcon = -1;
    int m_nClosedFolderIcon = -1;
    int m_nNetworkIcon = -1;  // the worker's: set by its drive scan
    int m_nTextOffset = 2;
    int m_nTypedCount = 0;
    DWORD m_nTypedTick = 0;
    char m_szTyped[8] = {};
};

// The form in which the folder list and drive box show a name: one without
// lower-case and accented capital letters is shown with each word capitalised
// and the letter after its last `.` in lower case (PROGRA~1 as Progra~1,
// README.TXT as Readme.txt); any other stays. Changes text in place.
void MakeDisplayName(char *text, int length);
