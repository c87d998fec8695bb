// CPathDlg: template, options and settings, the start path, mode switches, path box events, drops, Aufwärts, and the
// OK rules with CreatePath.
#include "ui/pathdlg.h"

#include "files/paths.h"
#include "files/registry_win32.h"
#include "text/charclass.h"
#include "ui/controlhook.h"
#include "win/combobox.h"
#include "win/dlgtemplate.h"
#include "win/listbox.h"
#include "win/ole.h"

#include <shellapi.h>

// Runs a modal folder chooser around one current path, m_strPath. SetPath normalises text into it,
// PutPathIntoBox shows it in the path box, and RequestListing asks the list worker for its
// folders, whose rows the 200 ms timer moves into the list. OnInitDialog must settle the start
// path before it starts the worker, and OK and Cancel stop the worker before the dialog ends.
// While the dialog itself writes to the box, m_bPuttingPath keeps the box's report from coming
// back as a new request. OK often only lists or commits a typed path; Accept alone creates, checks
// and stores the result.
const char kPathDlgSettingsKey[] = "Software\\Vemo\\Common";

namespace {

const char kDefaultCaption[] = "Verzeichnis wählen";
const char kTreeModeValue[] = "PathDlgTreeMode";
const char kBreadCrumbValue[] = "PathDlgBreadCrumb";
const int kFullPathSize = 260;

// Built once per process; every dialog runs from the same template.
const DLGTEMPLATE *PathDlgTemplate()
{
    // The lambda runs on the first call. The static object lives until the process exits, so the
    // pointer each constructor hands to CDialog outlasts the dialog.
    static const CDialogTemplate dialogTemplate = [] {
        CDialogTemplate t(0x80CC0040, 0, 0, 0, 284, 279, kDefaultCaption, 8, "MS Sans Serif", 0, 0, 1);
        t.AddItem(IDC_PD_PATH, "COMBOBOX", "", 0x50210252, WS_EX_ACCEPTFILES, 5, 15, 210, 215);
        t.AddItem(IDC_PD_FOLDERS, "LISTBOX", "", 0x50A10113, WS_EX_ACCEPTFILES, 5, 30, 210, 218);
        t.AddItem(IDC_PD_DRIVES, "COMBOBOX", "", 0x50210013, 0, 5, 260, 210, 160);
        t.AddItem(IDOK, "BUTTON", "OK", 0x50010001, 0, 220, 5, 60, 14);
        t.AddItem(IDCANCEL, "BUTTON", "Abbrechen", 0x50010000, 0, 220, 25, 60, 14);
        t.AddItem(IDC_PD_UP, "BUTTON", "Aufwärts", 0x50010000, 0, 220, 65, 60, 14);
        // The two check boxes lack the WS_VISIBLE bit that the other controls carry (0x4001...
        // instead of 0x5001...). OnInitDialog shows each one only if its option allows it, so a
        // forbidden view never flashes up.
        t.AddItem(IDC_PD_BREADCRUMB, "BUTTON", "Brotkrumen", 0x40010003, 0, 220, 250, 63, 10);
        t.AddItem(IDC_PD_TREEVIEW, "BUTTON", "Baum anzeigen", 0x40010003, 0, 220, 262, 63, 10);
        t.AddItem(IDC_PD_DRIVE_LABEL, "STATIC", "Laufwerk:", 0x50020000, 0, 5, 250, 32, 8);
        t.AddItem(IDC_PD_PATH_LABEL, "STATIC", "Verzeichnisname:", 0x50020000, 0, 5, 5, 56, 8);
        return t;
    }();
    return dialogTemplate.Get();
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool StartsWithTwoSeparators(const std::string &path)
{
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool EqualNoCase(const std::string &a, const std::string &b)
{
    // Equal sizes are required first, so the comparison over a.size() characters covers both texts
    // and a mere prefix does not match.
    return a.size() == b.size() && CompareNoCaseN(a.c_str(), b.c_str(), (int)a.size()) == 0;
}

// Whether a file search for pattern finds anything at all.
bool FindsAnything(const std::string &pattern)
{
    WIN32_FIND_DATAA data;
    // With a pattern ending in * an empty subfolder still counts as found, because its . and ..
    // entries match.
    HANDLE hFind = FindFirstFileA(pattern.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    FindClose(hFind);
    return true;
}

std::string CurrentFolder()
{
    char folder[2048];
    DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    // When the buffer is too small the system returns the size it needs instead of a length, so a
    // value of sizeof(folder) or more means there is no usable text and the result is empty.
    return length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string();
}

// The parent's full path and the last component of path (without a trailing separator).
void SplitLast(const std::string &path, std::string &parent, std::string &last)
{
    size_t cut = path.find_last_of("\\/");
    parent = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    last = cut == std::string::npos ? path : path.substr(cut + 1);
}

// Shows the wait cursor for the length of a scope and puts the previous one back on every way out.
// Copies are forbidden because each would restore the cursor once more.
class CWaitCursor {
public:
    CWaitCursor() : m_hPrevious(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { SetCursor(m_hPrevious); }
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;

private:
    HCURSOR m_hPrevious;
};

}  // namespace

CPathDlg::CPathDlg(HWND hParent) : CDialog(PathDlgTemplate()), m_hParent(hParent) {}

CPathDlg::~CPathDlg()
{
    // A dialog whose window went without OK or Cancel has stopped its worker
    // in OnDestroy; this covers a run that never got that far.
    m_bQuit = true;
    // The quit flag is already up when the scan is stopped and the semaphore released, so a worker
    // woken here can see it. Join has to come last: the thread was started with this object as its
    // parameter, and the members go right after.
    m_workerScan.Stop();
    m_semaphore.Release();
    m_worker.Join();
}

const std::string &CPathDlg::SetPath(const char *text)
{
    if (!text)
        return m_strPath;
    while (IsCharClass((unsigned char)*text, CC_BLANK))
        ++text;
    std::string path = text;
    // A local text is resolved against the process's current directory, so docs typed while that
    // is C:\work becomes C:\work\docs. A text with two leading separators takes the network route
    // instead, unless only local paths are allowed.
    if ((m_nOptions & PATHDLG_LOCALONLY) || !StartsWithTwoSeparators(path)) {
        char full[kFullPathSize];
        DWORD length = GetFullPathNameA(text, sizeof(full), full, nullptr);
        // A text the system cannot resolve, or whose full path does not fit, stays as typed.
        if (length > 0 && length < sizeof(full))
            path.assign(full, length);
    } else {
        char normal[kFullPathSize];
        if (CFileScan::NormaliseNetworkPath(text, normal, sizeof(normal)) >= 0)
            path = normal;
    }
    for (char &c : path)
        if (c == '/')
            c = '\\';
    while (path.size() > 2) {
        char last = path.back();
        bool blank = IsCharClass((unsigned char)last, CC_BLANK);
        if (!blank && !(IsSeparator(last) && path[path.size() - 2] != ':'))
            break;
        path.pop_back();
    }
    m_strPath = path;
    return m_strPath;
}

void CPathDlg::SetTitle(const char *text)
{
    m_strCaption = text && *text ? text : kDefaultCaption;
}

void CPathDlg::SetNoBreadCrumb(bool on)
{
    m_nOptions = on ? (m_nOptions | PATHDLG_NOBREADCRUMB) : (m_nOptions & ~PATHDLG_NOBREADCRUMB);
}

INT_PTR CPathDlg::DoModal(uint32_t options)
{
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Only the bits in this mask are replaced for a run. With 17 stored and 2 passed, 17 & ~15
    // leaves 16 and the result is 18, so the breadcrumb option set by SetNoBreadCrumb survives.
    const uint32_t taken = PATHDLG_MUSTEXIST | PATHDLG_CREATE | PATHDLG_LOCALONLY | PATHDLG_NOTREE;
    m_nOptions = (m_nOptions & ~taken) | (options & taken);
    m_bInModal = true;
    INT_PTR result = CDialog::DoModal(m_hParent);
    m_bInModal = false;
    return result;
}

void CPathDlg::DoDataExchange(bool save)
{
    // Reading puts the box's text into m_strPath without SetPath, so OnPathSelChange and HandleOK
    // call SetPath themselves before they request a listing.
    ExchangeText(save, IDC_PD_PATH, m_strPath);
    ExchangeCheck(save, IDC_PD_TREEVIEW, m_nTreeMode);
    ExchangeCheck(save, IDC_PD_BREADCRUMB, m_bBreadCrumb);
}

INT_PTR CPathDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam != IDT_PD_FILL)
            break;
        FillList();
        OnTreeTick();
        return TRUE;
    case WM_PD_FILL_MORE:
        OnFillMore();
        return TRUE;
    case WM_DRAWITEM: {
        const auto &item = *(const DRAWITEMSTRUCT *)lParam;
        if (item.CtlID == IDC_PD_FOLDERS)
            DrawListItem(item);
        else if (item.CtlID == IDC_PD_DRIVES)
            DrawDriveItem(item);
        else if (item.CtlID == IDC_PD_PATH && m_pBreadCrumb)
            m_pBreadCrumb->DrawItem(&item);
        else
            break;
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto *header = (const NMHDR *)lParam;
        if (header->idFrom == IDC_PD_PATH && header->code == BCN_PATHCHANGED)
            OnBreadCrumbPath(((const NMBREADCRUMB *)lParam)->path);
        else if (header->idFrom == IDC_PD_TREE && header->code == FTN_SELECTED)
            m_nTreeCountdown = 3;
        else if (header->idFrom == IDC_PD_TREE && header->code == FTN_ACTIVATE)
            OnTreeActivate(((const NMFOLDERTREE *)lParam)->path);
        else
            break;
        // A dialog procedure hands back a message's result through DWLP_MSGRESULT; the returned
        // TRUE only says that the message was handled.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    case WM_SYSCOMMAND:
        // The close box ends a breadcrumb edit first, then closes as usual.
        if ((wParam & 0xFFF0) == SC_CLOSE && IsEditingBreadCrumb())
            m_pBreadCrumb->CancelEdit();
        // The message still goes on to the base class. Had the edit not been ended first, OnCancel
        // would merely end it and the dialog would stay open.
        break;
    case WM_PD_DROPFILES:
        OnDropFiles((HDROP)wParam);
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_SIZE:
        OnSize(LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_SIZING:
        OnSizing((int)wParam, (RECT *)lParam);
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_EXITSIZEMOVE:
        OnExitSizeMove();
        return TRUE;
    default:
        break;
    }
    return CDialog::OnMessage(message, wParam, lParam);
}

bool CPathDlg::OnInitDialog()
{
    // The same object can be run again, so the state left by the previous run's worker is cleared
    // before a new one starts.
    m_bRunning = m_bIdle = m_bRequest = m_bQuit = false;
    m_bRefill = false;
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 199);
    InitOleForThread();
    ReadSettings();
    m_nTreeCountdown = 0;
    // Must follow ReadSettings, since m_nTreeMode decides whether the tree starts visible, and
    // precede the test of PATHDLG_NOTREE, which a failed creation sets. It also takes the list's
    // place before the list is moved down by 6 pixels.
    CreateTree();
    if (!(m_nOptions & PATHDLG_NOTREE))
        CWindow(GetDlgItem(IDC_PD_TREEVIEW)).ShowWindow(SW_SHOWNA);
    SetTimer(IDT_PD_FILL, 200);
    // The list starts a little lower, clear of the path box's frame; before
    // the layout is captured, so that resizing keeps that place.
    HWND hList = GetDlgItem(IDC_PD_FOLDERS);
    RECT rect;
    GetWindowRect(hList, &rect);
    MapWindowPoints(nullptr, m_hWnd, (POINT *)&rect, 2);
    rect.top += 6;
    CWindow(hList).MoveWindow(rect);
    CaptureLayout();
    RestoreRect();

    // The box refuses a missing path only where OK could not create it, so
    // that a typed new folder can be listed and then created.
    DWORD crumbStyle = BCS_DRAGOUT | BCS_ACCEPTFILES;
    if (m_nOptions & PATHDLG_LOCALONLY)
        crumbStyle |= BCS_NONETWORK;
    if (!m_bBreadCrumb)
        crumbStyle |= BCS_NOCRUMBS;
    if ((m_nOptions & PATHDLG_MUSTEXIST) && !(m_nOptions & PATHDLG_CREATE))
        crumbStyle |= BCS_EXISTINGONLY;
    // If the box cannot be attached, the pointer stays null and the plain combo box serves. Every
    // use of m_pBreadCrumb therefore has to test it.
    m_pBreadCrumb = std::make_unique<CBreadCrumbCombo>();
    if (!m_pBreadCrumb->Attach(crumbStyle, GetDlgItem(IDC_PD_PATH)))
        m_pBreadCrumb.reset();
    if (!(m_nOptions & PATHDLG_NOBREADCRUMB))
        CWindow(GetDlgItem(IDC_PD_BREADCRUMB)).ShowWindow(SW_SHOWNA);

    if (!m_strCaption.empty())
        SetText(m_strCaption.c_str());
    FetchIcons();
    if (m_nOptions & PATHDLG_NOBREADCRUMB)
        SubclassControl(GetDlgItem(IDC_PD_PATH), PathBoxProc);
    SetWindowLongPtrA(hList, GWLP_USERDATA, (LONG_PTR)this);
    SubclassControl(hList, FolderListProc);
    SetListItemHeight();
    // Runs before the request buffer is filled and the worker started, because it may replace the
    // path with the current folder or cut a file name off it.
    SettleStartPath();

    {
        CLock lock(m_cs);
        m_driveEntries.RemoveAll();
        m_drivePaths.RemoveAll();
        m_nCurrentDrive = -1;
        m_nNetworkRoot = -1;
        // The drive scan matches the start path against the drives.
        m_szRequest[0] = 0;
        // Appending to an emptied buffer copies at most 255 characters and always ends them with a
        // zero, which strncpy would not do for a longer path.
        strncat(m_szRequest, m_strPath.c_str(), sizeof(m_szRequest) - 1);
    }
    CComboBox(GetDlgItem(IDC_PD_DRIVES)).ResetContent();
    // HandleOK accepts a path only if it equals the last listed one. Entering the start path here
    // lets an immediate OK take it without a listing first.
    if (!m_strPath.empty() && m_strLastListed.empty())
        m_strLastListed = m_strPath;

    m_bSelectCurrent = true;
    // Set before the thread starts, because the worker also writes this flag; setting it
    // afterwards could overwrite what a quickly ending worker had stored.
    m_bRunning = true;
    if (!m_worker.Start(ListWorkerProc, this, THREAD_PRIORITY_NORMAL))
        m_bRunning = false;

    // The start path goes into the box as the dialog's own, as PutPathIntoBox
    // puts it: the worker lists it once, and the current folder's row stays
    // selected.
    m_bPuttingPath = true;
    CDialog::OnInitDialog();
    m_bPuttingPath = false;
    // Has to follow the base class's initialisation, which fills the controls: in tree mode this
    // call reads m_strPath back from the box.
    OnSyncTree();
    return true;
}

void CPathDlg::CreateTree()
{
    // Where the folder list and the drive box are, which it replaces.
    RECT rect, drives;
    GetWindowRect(GetDlgItem(IDC_PD_FOLDERS), &rect);
    GetWindowRect(GetDlgItem(IDC_PD_DRIVES), &drives);
    rect.bottom = drives.bottom;
    MapWindowPoints(nullptr, m_hWnd, (POINT *)&rect, 2);
    DWORD style = WS_CHILD | WS_TABSTOP | FTS_DRAGOUT;
    if (m_nOptions & PATHDLG_LOCALONLY)
        style |= FTS_NONETWORK;
    if (m_nTreeMode)
        style |= WS_VISIBLE;
    m_pTree = std::make_unique<CFolderTree>();
    if (!m_pTree->Create(WS_EX_CLIENTEDGE, style, rect, m_hWnd, IDC_PD_TREE)) {
        // Without a tree the list view serves.
        m_pTree.reset();
        // Setting the option as well keeps the tree check box hidden. As m_pTree is null,
        // OnDestroy does not write this forced 0 over the stored setting.
        m_nTreeMode = 0;
        m_nOptions |= PATHDLG_NOTREE;
        return;
    }
    if (m_nTreeMode)
        ShowListControls(false);
    // Placing the tree behind the path box in the Z order also makes it the next stop of the Tab
    // key after that box.
    SetWindowPos(m_pTree->m_hWnd, GetDlgItem(IDC_PD_PATH), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CPathDlg::ShowListControls(bool show)
{
    for (int id : {IDC_PD_DRIVE_LABEL, IDC_PD_FOLDERS, IDC_PD_DRIVES})
        CWindow(GetDlgItem(id)).ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CPathDlg::ReadSettings()
{
    CRegistry registry;
    const bool open = registry.Open(HKEY_CURRENT_USER, kPathDlgSettingsKey, REGISTRY_READ);
    // A missing key or value leaves the setting as it was, and any nonzero number is read as 1. If
    // an option forbids a view, the setting is forced to 0 without a look at the registry.
    auto read = [&](const char *name, int &value) {
        DWORD data = 0;
        if (open && registry.ReadValue(&data, sizeof(data), name, REG_DWORD))
            value = data != 0;
    };
    if (m_nOptions & PATHDLG_NOTREE)
        m_nTreeMode = 0;
    else
        read(kTreeModeValue, m_nTreeMode);
    if (m_nOptions & PATHDLG_NOBREADCRUMB)
        m_bBreadCrumb = 0;
    else
        read(kBreadCrumbValue, m_bBreadCrumb);
}

void CPathDlg::WriteSetting(const char *name, int value) const
{
    CRegistry registry;
    const DWORD data = value != 0;
    if (registry.Open(HKEY_CURRENT_USER, kPathDlgSettingsKey, REGISTRY_CREATE))
        registry.WriteValue(&data, sizeof(data), name, REG_DWORD);
}

void CPathDlg::SettleStartPath()
{
    if (m_strPath.empty())
        SetPath(CurrentFolder().c_str());
    if ((m_nOptions & PATHDLG_LOCALONLY) || !StartsWithTwoSeparators(m_strPath)) {
        m_nStartType = GetPathType(m_strPath.c_str());
    } else {
        m_strNetworkRoot = m_strPath;
        AddBackslash(m_strNetworkRoot);
        m_nStartType = FindsAnything(m_strNetworkRoot + "*") ? 5 : -1;
        if (m_nStartType == 5) {
            std::string parent, last;
            SplitLast(m_strPath, parent, last);
            CFileScan scan;
            if (scan.Search(parent.c_str(), FS_FOLDERS | FS_NETWORK, last.c_str()) > 0 &&
                (scan.GetEntry(0)->attributes & SA_FOLDER))
                m_nStartType = 4;
        }
    }
    // m_nStartType keeps describing the path that was given, not the current folder put in its
    // place.
    if ((m_nOptions & PATHDLG_MUSTEXIST) && m_nStartType == PT_NONE)
        SetPath(CurrentFolder().c_str());
    if (m_nStartType == PT_FILE) {
        // A file's folder; for a file in a drive root that is the root itself (X:\).
        size_t cut = m_strPath.find_last_of('\\');
        // X:\a.txt has its last separator at 2, right after the colon, and is cut to 3 characters,
        // X:\. X:\docs\a.txt has it at 7 and becomes X:\docs.
        if (cut != std::string::npos)
            m_strPath.resize(cut > 0 && m_strPath[cut - 1] == ':' ? cut + 1 : cut);
    }
}

void CPathDlg::PutPathIntoBox(const std::string &text)
{
    // The breadcrumb box reports the text as a new path; the dialog asks for
    // its own listing of it.
    m_bPuttingPath = true;
    CWindow(GetDlgItem(IDC_PD_PATH)).SetText(text.c_str());
    m_bPuttingPath = false;
}

bool CPathDlg::OnCommand(int code, int id, HWND hControl)
{
    switch (id) {
    case ID_PD_DRIVES_READY:
        OnDrivesReady();
        return true;
    case ID_PD_LIST_READY:
        OnListReady();
        return true;
    case IDC_PD_UP:
        if (code == BN_CLICKED)
            OnUp();
        return true;
    case IDC_PD_DRIVES:
        if (code == CBN_SELCHANGE)
            OnDriveSelChange();
        return true;
    case IDC_PD_FOLDERS:
        if (code == LBN_DBLCLK)
            OpenListEntry();
        return true;
    case IDC_PD_PATH:
        if (code == CBN_SELCHANGE)
            OnPathSelChange();
        return true;
    case IDC_PD_BREADCRUMB:
        if (code == BN_CLICKED)
            OnBreadCrumbClicked();
        return true;
    case IDC_PD_TREEVIEW:
        if (code == BN_CLICKED)
            OnTreeClicked();
        return true;
    case ID_PD_SYNC_TREE:
        OnSyncTree();
        return true;
    default:
        return CDialog::OnCommand(code, id, hControl);
    }
}

void CPathDlg::OnPathSelChange()
{
    CComboBox box(GetDlgItem(IDC_PD_PATH));
    int selected = box.GetCurSel();
    // At CBN_SELCHANGE the edit field still holds the old text, so the new one is fetched from the
    // list and written to the box before UpdateData reads it back.
    std::string text = selected >= 0 ? box.GetLBText(selected) : box.GetText();
    box.SetText(text.c_str());
    UpdateData(true);
    SetPath(text.c_str());
    RequestListing();
}

void CPathDlg::OnBreadCrumbPath(const char *path)
{
    if (m_bPuttingPath || !path)
        return;
    std::string text = path;
    // In tree mode the tree is led to the new path and no listing is requested, since the folder
    // list is hidden.
    if (m_nTreeMode && m_pTree) {
        m_pTree->SelectPath(path, nullptr, FTSP_LIST);
        return;
    }
    if (EqualNoCase(text, m_strPath + '\\'))
        return;
    // To the system X: alone means the current folder of that drive, so the separator is added to
    // make SetPath resolve the root.
    if (text.size() == 2 && text[1] == ':')
        text += '\\';
    SetPath(text.c_str());
    RequestListing();
}

void CPathDlg::OnBreadCrumbClicked()
{
    if ((m_nOptions & PATHDLG_NOBREADCRUMB) || !m_pBreadCrumb)
        return;
    UpdateData(true);
    m_pBreadCrumb->SetView(m_bBreadCrumb != 0);
}

void CPathDlg::OnSyncTree()
{
    m_nTreeCountdown = 0;
    if (!m_nTreeMode || !m_pTree)
        return;
    UpdateData(true);
    // The nearest folder that exists.
    std::string path = m_strPath;
    // Climbs on a copy, so a typed path stays as it is. If only C:\docs exists, C:\docs\new\sub is
    // shortened twice and C:\docs is selected. The length test ends the loop once nothing more can
    // be removed.
    while (!path.empty() && GetPathType(path.c_str()) < PT_FOLDER) {
        const size_t before = path.size();
        RemoveFileName(path);
        RemoveBackslash(path);
        if (path.size() >= before)
            break;
    }
    m_pTree->SelectPath(path.c_str(), nullptr, FTSP_SHOW);
}

void CPathDlg::OnTreeClicked()
{
    if ((m_nOptions & PATHDLG_NOTREE) || !m_pTree)
        return;
    UpdateData(true);
    if (m_nTreeMode) {
        ShowListControls(false);
        m_pTree->ShowWindow(SW_SHOW);
        OnSyncTree();
        return;
    }
    ShowListControls(true);
    m_pTree->ShowWindow(SW_HIDE);
    // In tree mode OnUp and OnBreadCrumbPath request no listing, so the list may be behind. On the
    // way back the path is normalised, shown and listed afresh.
    SetPath(m_strPath.c_str());
    PutPathIntoBox(m_strPath);
    RequestListing();
}

// A countdown of 0 means nothing is pending. Each selection sets it to 3 and the third tick acts,
// so the box changes 400 to 600 ms after the last selection and not at every folder passed on the
// way.
void CPathDlg::OnTreeTick()
{
    // The path box follows the tree once its selection has rested a while.
    if (!m_nTreeMode || !m_pTree || m_nTreeCountdown == 0 || --m_nTreeCountdown > 0)
        return;
    m_strPath = m_pTree->GetCurrentPath();
    PutPathIntoBox(m_strPath);
}

void CPathDlg::OnTreeActivate(const char *path)
{
    SetPath(path);
    RequestListing();
    PutPathIntoBox(m_strPath);
    m_bBreadCrumb = 0;
    // Posted rather than called, so that OK runs after the tree's notification has returned and
    // not inside it.
    PostCommand(IDOK);
}

bool CPathDlg::IsEditingBreadCrumb() const
{
    return m_pBreadCrumb && m_pBreadCrumb->GetView() && m_pBreadCrumb->IsEditing() &&
           GetFocus() == PathBoxEdit();
}

HWND CPathDlg::PathBoxEdit() const
{
    COMBOBOXINFO info = {};
    // The call fails unless the size is filled in. Null is returned when the edit window cannot be
    // found.
    info.cbSize = sizeof(info);
    return GetComboBoxInfo(GetDlgItem(IDC_PD_PATH), &info) ? info.hwndItem : nullptr;
}

void CPathDlg::OnDropFiles(HDROP hDrop)
{
    char name[kFullPathSize + 1] = "";
    // The index 0xFFFFFFFF asks for the number of dropped items. Only the first is used; without
    // one the name stays empty.
    if (DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0) > 0)
        DragQueryFileA(hDrop, 0, name, sizeof(name));
    // Frees the drop's memory, so it follows the last query; the name has been copied by then.
    DragFinish(hDrop);
    int type = GetPathType(name);
    if (type <= PT_NONE)
        return;
    if (type == PT_FILE)
        RemoveFileName(name, -1);
    SetPath(name);
    PutPathIntoBox(m_strPath);
    RequestListing();
}

void CPathDlg::OnUp()
{
    if (m_nTreeMode) {
        // Up to the root: X: of a drive path, \\server of a network path.
        size_t root = 0;
        if (m_strPath.size() >= 2 && m_strPath[1] == ':') {
            root = 2;
        } else if (StartsWithTwoSeparators(m_strPath)) {
            root = m_strPath.find_first_of("\\/", 2);
            root = root == std::string::npos ? m_strPath.size() : root;
        }
        if (m_strPath.size() - root < 2)
            return;
        RemoveFileName(m_strPath);
        PutPathIntoBox(m_strPath);
        OnSyncTree();
        return;
    }
    // The rows above the current folder are its chain of parents, so the row before it is the one
    // to open. Row 0 has no parent, and -1 means nothing is listed yet.
    int current = GetCurrentRow();
    if (current <= 0)
        return;
    CListBox(GetDlgItem(IDC_PD_FOLDERS)).SetCurSel(current - 1);
    OpenListEntry();
}

void CPathDlg::OnOK()
{
    HandleOK(false);
}

void CPathDlg::HandleOK(bool fromDoubleClick)
{
    HWND hFocus = GetFocus();
    HWND hEdit = PathBoxEdit();
    // Both handles can be null when nothing has the focus and no edit was found; the first test
    // keeps that from counting as a match.
    const bool inEdit = hFocus && hFocus == hEdit;
    if ((inEdit || hFocus == GetDlgItem(IDC_PD_PATH)) && GetAsyncKeyState(VK_CONTROL) < 0) {
        OnSyncTree();
        return;
    }
    if (m_pBreadCrumb && m_pBreadCrumb->GetView() && (inEdit || m_pBreadCrumb->HasChangedText())) {
        // A typed path becomes the box's path first; the next OK takes it.
        m_pBreadCrumb->Commit();
        // Takes the focus out of the edit, so that the next OK is not caught here again.
        PostMsg(WM_NEXTDLGCTL, (WPARAM)GetDlgItem(IDOK), TRUE);
        return;
    }
    HWND hList = GetDlgItem(IDC_PD_FOLDERS);
    if (hFocus == hList && !fromDoubleClick) {
        CListBox list(hList);
        int selected = list.GetCurSel();
        int current = GetCurrentRow();
        OpenListEntry();
        list.SetCurSel(selected < current ? current + 1 : selected);
        return;
    }
    if (hFocus == GetDlgItem(IDC_PD_DRIVES)) {
        // OK with the focus in the drive box opens its list instead of ending the dialog.
        CComboBox(hFocus).ShowDropDown(true);
        return;
    }
    UpdateData(true);
    if (m_strPath.size() == 2 && m_strPath[1] == ':')
        m_strPath += '\\';
    // With C:\docs listed, c:\DOCS is taken at once, but C:\docs\new is listed first. In tree mode
    // no typed path waits for a listing.
    if (!EqualNoCase(m_strPath, m_strLastListed) && !m_nTreeMode) {
        // The typed path is listed first; a second OK takes it.
        SetPath(m_strPath.c_str());
        PutPathIntoBox(m_strPath);
        RequestListing();
        return;
    }
    Accept();
}

bool CPathDlg::IsNetworkPath(const std::string &path) const
{
    return !(m_nOptions & PATHDLG_LOCALONLY) && StartsWithTwoSeparators(path);
}

bool CPathDlg::Accept()
{
    const bool network = IsNetworkPath(m_strPath);
    if (network) {
        // The last component as the network name space writes it.
        CWaitCursor wait;
        std::string parent, last;
        SplitLast(m_strPath, parent, last);
        CFileScan scan;
        if (!last.empty() && scan.Search(parent.c_str(), FS_FOLDERS | FS_NETWORK, last.c_str()) > 0)
            SetPath(scan.GetPath(0));
    }
    if (m_nOptions & PATHDLG_CREATE) {
        // A network folder that can already be listed skips CreatePath. Otherwise only 0 is a
        // failure; 1 and 2 both mean the folder is there.
        bool reachable = network && FindsAnything(m_strPath + "\\*");
        if (!reachable && CreatePath(m_strPath.c_str()) == 0) {
            MsgBox("Der Pfad kann nicht erzeugt werden !", "Fehler", MB_ICONERROR);
            return false;
        }
    }
    // Checked after the creation, so with both options a folder made just now passes.
    if (m_nOptions & PATHDLG_MUSTEXIST) {
        int type = network ? (FindsAnything(m_strPath + "\\*") ? PT_FOLDER : PT_NONE) : GetPathType(m_strPath.c_str());
        if (type != PT_FOLDER && type != PT_DRIVE) {
            MsgBox("Der Pfad existiert nicht !", "Fehler", MB_ICONERROR);
            return false;
        }
    }
    m_strResult = m_strPath;
    AddBackslash(m_strResult);
    PutPathIntoBox(m_strResult);
    StopListWorker(true);
    CDialog::OnOK();
    // Comes last because the box now holds the form with a separator, which an exchange in the
    // base class's OK would bring back into m_strPath.
    RemoveBackslash(m_strPath);
    return true;
}

void CPathDlg::OnCancel()
{
    if (IsEditingBreadCrumb()) {
        m_pBreadCrumb->CancelEdit();
        return;
    }
    StopListWorker(true);
    CDialog::OnCancel();
}

void CPathDlg::OnDestroy()
{
    if (m_bRunning)
        StopListWorker(false);
    // The view settings are stored here and not in Accept, so they are kept after Cancel too.
    if (m_pTree) {
        m_pTree->Stop();
        m_pTree.reset();
        if (!(m_nOptions & PATHDLG_NOTREE))
            WriteSetting(kTreeModeValue, m_nTreeMode);
    }
    if (m_pBreadCrumb) {
        m_pBreadCrumb.reset();
        if (!(m_nOptions & PATHDLG_NOBREADCRUMB))
            WriteSetting(kBreadCrumbValue, m_bBreadCrumb);
    }
}

int CPathDlg::CreatePath(const char *path)
{
    if (!path)
        return 0;
    if (IsCharClass((unsigned char)path[0], CC_UPPER | CC_LOWER) && path[1] == ':') {
        // Clearing bit 0x20 turns c into C, so c: and C: both give 2 and test bit 2 of the drive
        // mask.
        int letter = (path[0] & ~0x20) - 'A';
        if (!(GetLogicalDrives() & (1u << letter)))
            return 0;
    }
    char full[kFullPathSize];
    DWORD length = GetFullPathNameA(path, sizeof(full), full, nullptr);
    if (length == 0 || length >= sizeof(full))
        return 0;
    std::string text(full, length);
    if (text.size() >= 2 && IsSeparator(text.back()) && text[text.size() - 2] == ':')
        return 2;
    if (!text.empty() && IsSeparator(text.back()))
        text.pop_back();

    // The first component, which is never created: the drive, or the share of a network path.
    size_t first;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        size_t server = text.find_first_of("\\/", 2);
        if (server == std::string::npos)
            return 2;
        // In \\srv\share\a this finds the separator after share. A server name alone has returned
        // 2 before, as there is nothing in it to create.
        first = text.find_first_of("\\/", server + 1);
    } else {
        first = text.find_first_of("\\/");
    }
    DWORD attributes = GetFileAttributesA(text.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 0;

    bool creating = false;
    // With C:\a present, C:\a\b\c is walked as C:\a, C:\a\b and C:\a\b\c, and the last two are
    // created. From the first missing folder on, existence is no longer asked. A file in the way
    // makes the creation below it fail; folders already made then remain.
    for (size_t at = first; at != std::string::npos;) {
        size_t next = text.find_first_of("\\/", at + 1);
        if (next == at + 1 || at + 1 == text.size())
            return 0;  // an empty component
        std::string prefix = text.substr(0, next);
        if (!creating && GetFileAttributesA(prefix.c_str()) == INVALID_FILE_ATTRIBUTES)
            creating = true;
        // A folder that something else created in the meantime is as good as one made here, so
        // that error does not stop the walk.
        if (creating && !CreateDirectoryA(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
        at = next;
    }
    return 1;
}

std::string CPathDlg::GetRowText(int row)
{
    // The worker changes the model, so the text is copied into the returned string while the lock
    // is still held; the pointer must not be used after that.
    CLock lock(m_cs);
    const char *text = m_listModel.GetString(row);
    return text ? text : "";
}

int CPathDlg::GetCurrentRow()
{
    CLock lock(m_cs);
    return m_nCurrentRow;
}
