// CPathDlg's folder list and drive box: the list worker that fills their models, the fill timer, drive selection,
// opening rows, owner drawing and the list's hook with type-ahead.
#include "ui/pathdlg.h"

#include "text/charclass.h"
#include "ui/controlhook.h"
#include "win/combobox.h"
#include "win/listbox.h"
#include "win/ole.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

namespace {

// Text of the row that stands for the whole network. OpenListEntry puts two backslashes in its
// place when it builds a path from the rows.
const char kNetworkRootText[] = "Netzwerkumgebung";
const int kWorkingPathSize = 260;  // 259 characters and the terminator
const DWORD kFillSliceMs = 15;     // the longest the folder list is filled at a time

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Three quarters of the window colour and one quarter of other, per channel.
COLORREF MixQuarter(COLORREF window, COLORREF other)
{
    // The mask drops the two bits that each shift pushes into the channel below. A channel is then
    // at most 63, and 63 * 3 + 63 = 252 cannot carry into the next one. White mixed with black
    // gives 189 per channel.
    return ((window >> 2) & 0x3F3F3F) * 3 + ((other >> 2) & 0x3F3F3F);
}

// The shell's small open-folder icon for a folder of this name, by attributes alone.
int OpenFolderIconOf(const char *name)
{
    SHFILEINFOA info = {};
    // With SHGFI_SYSICONINDEX only an index into the system image list comes back, so there is no
    // icon handle to destroy. DrawRow draws no icon for the -1 of a failed call.
    if (!SHGetFileInfoA(name, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                        SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_OPENICON))
        return -1;
    return info.iIcon;
}

}  // namespace

// Rewrites an all-capitals name in place, its length unchanged: PROGRAM FILES becomes Program
// Files and README.TXT becomes Readme.txt. One character of the lower-case or 8-bit letter classes
// is enough to leave the whole text as it is.
void MakeDisplayName(char *text, int length)
{
    // Lower-case letters count here too, because the loop below has already changed the characters
    // before the one it looks at.
    const uint32_t letter = CC_UPPER | CC_LOWER | CC_UPPER8 | CC_LOWER8;
    for (int i = 0; i < length; ++i)
        if (IsCharClass((unsigned char)text[i], CC_LOWER | CC_LOWER8 | CC_UPPER8))
            return;
    // A capital stays only at the start or behind something that is neither letter nor digit, such
    // as a space. Starting at 1 leaves the first character alone and keeps text[i - 1] in range.
    for (int i = 1; i < length; ++i)
        if (IsCharClass((unsigned char)text[i], CC_UPPER) && IsCharClass((unsigned char)text[i - 1], letter | CC_DIGIT))
            text[i] = (char)(text[i] + ('a' - 'A'));
    // Searched from the end so that only the last dot counts: A.B.TXT becomes A.B.txt, with the B
    // left as a capital.
    for (int i = length - 1; i >= 0; --i) {
        if (text[i] != '.')
            continue;
        if (i + 1 < length && IsCharClass((unsigned char)text[i + 1], CC_UPPER))
            text[i + 1] = (char)(text[i + 1] + ('a' - 'A'));
        break;
    }
}

// Thread entry; param is the dialog, which must outlive the thread. StopListWorker sees to that by
// waiting for m_bRunning to fall and then joining.
unsigned __stdcall CPathDlg::ListWorkerProc(void *param)
{
    auto *dialog = static_cast<CPathDlg *>(param);
    try {
        dialog->RunWorker();
    } catch (...) {
        // Out of memory: no more listings; the dialog still closes as usual.
    }
    // Reached after a normal return and after an exception alike. The wait in StopListWorker ends
    // only on this flag, so the thread must not touch the dialog after it.
    dialog->m_bRunning = false;
    return 0;
}

void CPathDlg::RunWorker()
{
    // The shell's icons and the network name space need COM on this thread.
    COleInit ole;
    // The drives come before any listing, as RunListing looks up the chosen network root in
    // m_driveEntries and uses the network icon found here.
    ScanDrives(m_workerScan);
    PostCommand(ID_PD_DRIVES_READY);
    m_bIdle = true;
    // The flags decide what happens, not the semaphore: a timeout or a surplus release only costs
    // another look at m_bQuit and m_bRequest.
    m_semaphore.Wait(5000);
    while (!m_bQuit) {
        if (m_bRequest)
            RunListing(m_workerScan);
        // Tells FillList that the model is at rest, and lets StopListWorker wait in shorter naps.
        m_bIdle = true;
        m_semaphore.Wait(5000);
    }
}

// Fills m_drivePaths and m_driveEntries in step, so that one index means the same drive in both
// and in the drive box. The path entries start empty; OnDriveSelChange later stores there the
// folder last used on each drive.
void CPathDlg::ScanDrives(CFileScan &scan)
{
    uint32_t flags = FS_FOLDERS | ((m_nOptions & PATHDLG_LOCALONLY) ? 0u : (uint32_t)FS_NETWORK);
    scan.Search(":", flags);
    int length = 0, index = 0;
    // m_bQuit is asked before each entry, so that closing the dialog need not wait for the
    // remaining drives.
    while (const char *name = m_bQuit ? nullptr : scan.GetNext(0, &length)) {
        ScanEntry *entry = scan.GetEntry(index++);
        // The kind steers OnDriveSelChange: 0 is a drive whose text ends in a backslash, 1 the
        // network as a whole, 2 the root from m_strNetworkRoot added below.
        DriveEntry data = {scan.GetIconIndex(entry, FS_ICON_SMALL), 0};
        std::string text(name, (size_t)length);
        if (entry->attributes & SA_NETWORK) {
            data.kind = 1;
            m_nNetworkIcon = data.icon;
        } else {
            text += '\\';
        }
        CLock lock(m_cs);
        m_drivePaths.InsertText(0, "", -1, nullptr);
        // The request buffer holds the start path until the first request.
        if (CompareNoCaseN(m_szRequest, name, length) == 0)
            m_nCurrentDrive = m_driveEntries.GetCount();
        m_driveEntries.InsertText((int)text.size(), text.c_str(), -1, &data);
    }
    // The extra root goes in last. SelectDriveOfPath searches from the end and so prefers it to
    // the general network entry.
    if (m_nStartType == 5) {
        DriveEntry data = {m_nSystemDriveIcon, 2};
        CLock lock(m_cs);
        m_drivePaths.InsertText(0, "", -1, nullptr);
        m_driveEntries.InsertText((int)m_strNetworkRoot.size(), m_strNetworkRoot.c_str(), -1, &data);
    }
}

// Returns the index of the new row, which RunListing records as the current row. The lock covers
// this one insertion only, so the dialog can read rows while a long listing is still growing.
int CPathDlg::AddListEntry(const char *text, int length, int icon, int indent, int kind)
{
    ListEntry data = {icon, indent, kind, 0};
    CLock lock(m_cs);
    return m_listModel.InsertText(length, text, -1, &data);
}

// Builds the model for the requested path: one row per path component, each 5 further in, then the
// subfolders one level deeper. For C:\Windows\Temp the rows C:\, Windows and Temp have indents 5,
// 10 and 15, Temp is the current row, and its subfolders stand at 20.
void CPathDlg::RunListing(CFileScan &scan)
{
    // A copy of its own, since the dialog may write the next request into m_szRequest while this
    // listing runs, and the network walk below may rewrite the path.
    char path[kWorkingPathSize] = "";
    std::string networkRoot;
    {
        CLock lock(m_cs);
        // Cleared before the request is copied: a request made from here on sets the flag again
        // and gets a run of its own.
        m_bRequest = false;
        m_bIdle = false;
        m_listModel.RemoveAll();
        m_nCurrentRow = -1;
        strncat(path, m_szRequest, sizeof(path) - 1);
        // A chosen network root holds while the path stays below it.
        if (m_nNetworkRoot >= 0) {
            int rootLength = 0;
            // The root is compared without its last character, so a path that lacks the closing
            // separator still matches. The row's text below leaves that character out as well.
            const char *root = m_driveEntries.GetString(m_nNetworkRoot, &rootLength);
            if (!root || rootLength < 2 || CompareNoCaseN(path, root, rootLength - 1) != 0)
                m_nNetworkRoot = -1;
            else
                networkRoot.assign(root, (size_t)rootLength);
        }
    }
    CListBox list(GetDlgItem(IDC_PD_FOLDERS));
    // Posted, not sent: a sent message would make the worker wait for the dialog's thread, which
    // may itself be waiting for the worker in StopListWorker.
    list.PostMsg(LB_RESETCONTENT, 0, 0);
    list.PostMsg(LB_SETCURSEL, (WPARAM)-1, 0);
    list.PostMsg(LB_SETCARETINDEX, (WPARAM)-1, TRUE);

    const bool localOnly = (m_nOptions & PATHDLG_LOCALONLY) != 0;
    int indent = 0, kind = 0, position = 0;
    bool networkWalk = false;
    auto setCurrent = [this](int row) {
        CLock lock(m_cs);
        m_nCurrentRow = row;
    };

    // A path starting with two separators is walked by searching for each component in turn,
    // because the scan has to tell whether it is a network item. A chosen network root skips this
    // and is shown as a single row further down.
    if (networkRoot.empty() && !localOnly && IsSeparator(path[0]) && IsSeparator(path[1])) {
        indent += 5;
        kind = 1;
        int icon = m_nNetworkIcon;
        setCurrent(AddListEntry(kNetworkRootText, (int)sizeof(kNetworkRootText) - 1, icon, indent, kind));
        networkWalk = true;
        position = 2;
        bool cut = false;
        while (path[position] && !m_bQuit && !cut) {
            int length = 0;
            while (path[position + length] && !IsSeparator(path[position + length]))
                ++length;
            // The separator behind the previous component, or a doubled one, is stepped over
            // without a row.
            if (length == 0) {
                ++position;
                continue;
            }
            std::string component(path + position, (size_t)length);
            std::string prefix(path, (size_t)position);
            if (prefix.size() >= 3 && !IsSeparator(prefix.back()))
                prefix += '\\';
            int found = scan.Search(prefix.c_str(), FS_FOLDERS | FS_NETWORK, component.c_str());
            ScanEntry *first = scan.GetEntry(0);
            // Without exactly one hit the row keeps the icon of the level above it.
            if (found == 1)
                icon = scan.GetIconIndex(first, FS_ICON_SMALL | FS_ICON_OPEN);
            if (icon == -1)
                icon = m_nOpenFolderIcon;
            if (!first || !(first->attributes & SA_NETWORK)) {
                // Not a network item: from here on a file-system path.
                cut = true;
                kind = 0;
                networkWalk = false;
                // The path becomes the item's folder followed by the components not yet shown, and
                // position moves to the end of that folder, so the same component is the next row.
                // The two std::min calls keep both values inside the text when it is cut to 259
                // characters.
                std::string folder = first ? scan.GetFolder(first) : prefix;
                std::string rest = path + position;
                std::string rewritten = folder + rest;
                path[0] = 0;
                strncat(path, rewritten.c_str(), sizeof(path) - 1);
                position = std::min((int)folder.size(), (int)strlen(path));
                length = std::min(length, (int)strlen(path) - position);
            }
            indent += 5;
            setCurrent(AddListEntry(path + position, length, icon, indent, kind));
            position += length;
        }
    }

    // False once the network walk has added a row: a component that follows such rows does not
    // keep its separator.
    bool first = GetCurrentRow() < 0;
    for (int length = (int)strlen(path); position < length && !m_bQuit;) {
        const char *text = path + position;
        int size = 0;
        int icon;
        bool chosenRoot = position == 0 && !networkRoot.empty();
        if (chosenRoot) {
            // The whole root is one row, however many components it has, and the path goes on
            // behind it.
            size = (int)networkRoot.size() - 1;
            text = networkRoot.c_str();
            icon = m_nSystemDriveIcon;
        } else {
            while (position + size < length && !IsSeparator(path[position + size]))
                ++size;
            // The first component keeps its separator: C:\.
            if (first && size > 0 && position + size < length)
                ++size;
            icon = -1;
        }
        // A size of 0 means that position stands on a separator, as with a doubled one. No row is
        // added and the separator is skipped below.
        if (size > 0) {
            if (!chosenRoot) {
                std::string name(text, (size_t)size);
                icon = OpenFolderIconOf(name.c_str());
            }
            indent += 5;
            setCurrent(AddListEntry(text, size, icon, indent, kind));
            first = false;
        }
        // The root's length comes from another string than path, so the step is limited to what is
        // left of the path.
        position += std::min(size, length - position);
        if (path[position] == '\\')
            ++position;
        if (path[position] == '/')
            ++position;
    }

    uint32_t flags = FS_FOLDERS | (localOnly ? 0u : (uint32_t)FS_NETWORK);
    scan.Search(path, flags);
    // Results of a pure network walk stay in the order of the scan; file-system folders are sorted
    // by name.
    if (!networkWalk)
        scan.Sort(SK_NAME, 0);
    indent += 5;
    int length = 0, index = 0;
    while (const char *name = m_bQuit ? nullptr : scan.GetNext(0, &length)) {
        // GetNext and GetEntry advance together, so index must go up once for each name.
        ScanEntry *entry = scan.GetEntry(index++);
        // Only a folder that can carry an icon of its own is asked for it on
        // disk, which keeps a folder of thousands quick.
        int icon = scan.GetIconIndex(entry, FS_ICON_SMALL | FS_ICON_BY_NAME);
        if (icon < 0)
            icon = m_nClosedFolderIcon;
        AddListEntry(name, length, icon, indent, (entry->attributes & SA_NETWORK) ? kind : 0);
    }
    PostCommand(ID_PD_LIST_READY);
}

// Called on the dialog's side to have m_strPath listed. The text is written first, then the flag,
// then the semaphore, so a worker that sees the flag finds the new path. Requests made during a
// listing come down to one more listing, for the latest path.
void CPathDlg::RequestListing()
{
    {
        CLock lock(m_cs);
        m_szRequest[0] = 0;
        strncat(m_szRequest, m_strPath.c_str(), sizeof(m_szRequest) - 1);
    }
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    m_bRequest = true;
    m_semaphore.Release();
}

// Ends the worker before the dialog goes away and, if asked, stores the window rectangle for
// RestoreRect.
void CPathDlg::StopListWorker(bool remember)
{
    // Repeated in the waiting loop, because the worker may begin another search after an earlier
    // Stop.
    auto tellToQuit = [this] {
        m_bRequest = false;
        m_bQuit = true;
        m_workerScan.Stop();
        m_semaphore.Release();
    };
    tellToQuit();
    int removed = 0;
    while (m_bRunning) {
        // Messages for the dialog are dropped, not dispatched: the dialog is closing.
        MSG msg;
        if (PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE)) {
            // The first nine messages are removed without a pause; from the tenth on each one
            // costs 10 ms, so that a stream of messages does not keep the processor busy.
            if (++removed < 10)
                continue;
            Sleep(10);
        } else {
            // An idle worker only has to wake up and leave, hence the shorter nap.
            Sleep(m_bIdle ? 20 : 100);
        }
        tellToQuit();
    }
    m_worker.Join();
    if (remember)
        RememberRect();
}

// Gets the shell's small image list and the three fallback icon indices. The root asked about is
// the system directory's drive, or else the first existing drive from C on.
void CPathDlg::FetchIcons()
{
    char root[4] = "C:\\";
    char system[MAX_PATH];
    DWORD drives = GetLogicalDrives();
    UINT length = GetSystemDirectoryA(system, sizeof(system));
    if (length >= 2 && length < sizeof(system) && system[1] == ':') {
        root[0] = system[0];
    } else {
        // Bit 2 is C:, so A: and B: are passed over. If no bit is set, root keeps its C.
        for (int letter = 2; letter < 26; ++letter)
            if (drives & (1u << letter)) {
                root[0] = (char)('A' + letter);
                break;
            }
    }
    SHFILEINFOA info = {};
    // The image list belongs to the shell and is shared, so the dialog must not destroy it.
    m_hSystemImages = (HIMAGELIST)SHGetFileInfoA(root, 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    m_nSystemDriveIcon = m_hSystemImages ? info.iIcon : -1;
    const UINT byAttributes = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
    // With SHGFI_USEFILEATTRIBUTES the name Folder need not exist on disk. A failed call leaves
    // the member as it was.
    if (SHGetFileInfoA("Folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), byAttributes | SHGFI_OPENICON))
        m_nOpenFolderIcon = info.iIcon;
    if (SHGetFileInfoA("Folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), byAttributes))
        m_nClosedFolderIcon = info.iIcon;
}

void CPathDlg::SetListItemHeight()
{
    CListBox list(GetDlgItem(IDC_PD_FOLDERS));
    int standard = list.GetItemHeight(0);
    int cx = 0, cy = 0;
    // Rows grow only if an icon with one pixel above and below does not fit the standard height,
    // or else text starts 2 pixels down.
    if (!m_hSystemImages || !ImageList_GetIconSize(m_hSystemImages, &cx, &cy) || cy + 2 <= standard) {
        m_nTextOffset = 2;
        return;
    }
    list.SetItemHeight(0, cy + 2);
    // Centres the text in the taller row: with a standard height of 13 and 16-pixel icons the row
    // is 18 high and the offset is (18 - 13 - 1) / 2 + 2 = 4.
    m_nTextOffset = (cy + 2 - standard - 1) / 2 + 2;
}

// Appends the model's rows that the list box does not have yet, continuing at the box's own count.
// It can therefore be called again and again while the worker is still adding entries.
void CPathDlg::FillList()
{
    // While the worker is busy, only a fill that is marked as unfinished goes on.
    if (!m_bIdle && !m_bRefill)
        return;
    m_bRefill = false;
    CListBox list(GetDlgItem(IDC_PD_FOLDERS));
    int rows = list.GetCount();
    int entries;
    {
        CLock lock(m_cs);
        entries = m_listModel.GetCount();
    }
    // More rows than entries means that the model was emptied for a new listing, so the box starts
    // over.
    if (rows > entries) {
        list.ResetContent();
        rows = 0;
    }
    const DWORD start = GetTickCount();
    int added = 0;
    list.SetRedraw(false);
    for (int row = rows;; ++row) {
        const char *text;
        {
            // Locked for one row at a time, so the worker can go on inserting between rows.
            CLock lock(m_cs);
            text = m_listModel.GetString(row);
        }
        if (!text) {
            // The end of the model may only be the end so far; the mark lets the next call look
            // for more.
            m_bRefill = true;
            break;
        }
        // Rows are drawn by index from the model; the pointer is only the row's
        // data. Inserted at the end, not added: the box's sort style would have
        // the dialog compare each new row with a dozen others, most of the cost
        // of a big folder's rows.
        list.InsertString(-1, text);
        ++added;
        // A long listing goes in in slices, so that the dialog keeps answering
        // while the worker is still adding to it.
        if (row % 64 == 63 && GetTickCount() - start >= kFillSliceMs) {
            // The clock is read only after rows 63, 127 and so on, as asking for each row would
            // add cost for nothing.
            m_bRefill = true;
            // At most one message waits at a time. If posting fails, the flag stays false and a
            // later slice tries again.
            if (!m_bFillPosted)
                m_bFillPosted = PostMsg(WM_PD_FILL_MORE, 0, 0) != FALSE;
            break;
        }
    }
    list.SetRedraw(true);
    if (added)
        list.Invalidate();
}

void CPathDlg::OnFillMore()
{
    // Cleared before filling, or FillList could not post the message for the slice after this one.
    m_bFillPosted = false;
    FillList();
}

void CPathDlg::OnDrivesReady()
{
    CComboBox drives(GetDlgItem(IDC_PD_DRIVES));
    // Starting at the box's own count keeps a repeated call from adding a drive twice.
    for (int i = drives.GetCount(); i < m_driveEntries.GetCount(); ++i)
        drives.AddString(m_driveEntries.GetString(i));
    SelectDriveOfPath();
    OnDriveSelChange();
    // Needed although OnDriveSelChange can request too: it returns early when the path already
    // lies on the selected drive.
    RequestListing();
}

void CPathDlg::OnListReady()
{
    // The worker posts its message before it sets m_bIdle, so without this mark FillList could
    // turn the call away.
    m_bRefill = true;
    FillList();
    // Set by OnDriveSelChange and OpenListEntry, which go to another folder; other listings leave
    // the selection alone.
    if (m_bSelectCurrent) {
        CListBox list(GetDlgItem(IDC_PD_FOLDERS));
        int current = GetCurrentRow();
        list.SetCurSel(current);
        list.SetCaretIndex(current, true);
        m_bSelectCurrent = false;
    }
    SelectDriveOfPath();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    m_strLastListed = m_strPath;
}

// Selects the drive box entry that m_strPath belongs to and returns its index, or -1 for none or
// outside the modal loop.
int CPathDlg::SelectDriveOfPath()
{
    if (!m_bInModal)
        return -1;
    int match = -1;
    {
        CLock lock(m_cs);
        const bool network = m_strPath.size() >= 2 && IsSeparator(m_strPath[0]) && IsSeparator(m_strPath[1]);
        for (int i = m_driveEntries.GetCount() - 1; i >= 0 && match < 0; --i) {
            int length = 0;
            const char *text = m_driveEntries.GetString(i, &length);
            if (length <= 2)
                continue;
            const auto *data = static_cast<const DriveEntry *>(m_driveEntries.GetDataPtr(i));
            // Leaving out the entry's last character lets both C: and C:\Temp match the entry C:\.
            if (data->kind == 1
                    ? network
                    : (int)m_strPath.size() >= length - 1 && CompareNoCaseN(m_strPath.c_str(), text, length - 1) == 0)
                match = i;
        }
    }
    CComboBox drives(GetDlgItem(IDC_PD_DRIVES));
    // Setting the selection by message sends no CBN_SELCHANGE, so this does not set off a change
    // of drive.
    if (match >= 0 && drives.GetCurSel() != match)
        drives.SetCurSel(match);
    return match;
}

void CPathDlg::OnDriveSelChange()
{
    CComboBox drives(GetDlgItem(IDC_PD_DRIVES));
    // While the list is dropped down the user may still be moving through it, so no folder is
    // listed yet.
    if (drives.GetDroppedState())
        return;
    int selected = drives.GetCurSel();
    if (selected < 0 || selected >= m_driveEntries.GetCount())
        return;
    int length = 0;
    const char *text = m_driveEntries.GetString(selected, &length);
    const int kind = static_cast<const DriveEntry *>(m_driveEntries.GetDataPtr(selected))->kind;
    const bool onNetwork = m_strPath.size() >= 2 && IsSeparator(m_strPath[0]) && IsSeparator(m_strPath[1]);
    std::string target;
    std::string remembered;
    {
        CLock lock(m_cs);
        if (kind == 1) {
            // Already on the network with no particular root chosen: there is nothing to change.
            if (m_nNetworkRoot < 0 && onNetwork)
                return;
            m_nNetworkRoot = -1;
            target = "\\\\";
        } else {
            // The path already lies below this entry, so choosing it again must not jump back to
            // its root.
            if ((int)m_strPath.size() >= length && CompareNoCaseN(m_strPath.c_str(), text, length) == 0)
                return;
            m_nNetworkRoot = kind == 2 ? selected : -1;
            target.assign(text, (size_t)length);
            // X: is the drive's current folder, not its root.
            if (kind == 0 && !target.empty())
                target.pop_back();
        }
        // Stores the path under the drive being left and fetches the one stored for the new drive:
        // going from C:\Temp to D: and back returns to C:\Temp. A drive not left before has an
        // empty entry, and target is used.
        if (selected != m_nCurrentDrive) {
            if (m_nCurrentDrive >= 0)
                m_drivePaths.SetText((int)m_strPath.size(), m_strPath.c_str(), m_nCurrentDrive, nullptr);
            m_nCurrentDrive = selected;
            remembered = m_drivePaths.GetString(selected) ? m_drivePaths.GetString(selected) : "";
        }
    }
    SetPath(remembered.empty() ? target.c_str() : remembered.c_str());
    // Set ahead of the request, since OnListReady uses it up when the listing arrives.
    m_bSelectCurrent = true;
    RequestListing();
    PutPathIntoBox(m_strPath);
}

// Rebuilds a path from the rows. With C:\, Windows, Temp as the path and a, b as subfolders, row 1
// opens C:\Windows and row 4 opens C:\Windows\Temp\b. The current row itself confirms the dialog.
void CPathDlg::OpenListEntry()
{
    CListBox list(GetDlgItem(IDC_PD_FOLDERS));
    int selected = list.GetCurSel();
    if (selected < 0)
        return;
    if (selected == GetCurrentRow()) {
        HandleOK(true);
        return;
    }
    std::string path;
    auto append = [&path](const char *text) {
        if (!path.empty() && !IsSeparator(path.back()))
            path += '\\';
        path += text;
    };
    {
        CLock lock(m_cs);
        // Rows up to the current one are nested folders, so a row above it cuts the path short.
        // Rows behind it are siblings, of which only the selected one is appended.
        int last = std::min(selected, m_nCurrentRow);
        for (int i = 0; i <= last; ++i) {
            const auto *data = static_cast<const ListEntry *>(m_listModel.GetDataPtr(i));
            // The worker may have emptied the model since the row was selected.
            if (!data)
                break;
            append(i == 0 && data->kind != 0 ? "\\\\" : m_listModel.GetString(i));
        }
        if (selected > m_nCurrentRow && m_listModel.GetString(selected))
            append(m_listModel.GetString(selected));
    }
    // Kept to what RunListing's buffer can hold.
    if (path.size() > kWorkingPathSize - 1)
        path.resize(kWorkingPathSize - 1);
    m_bSelectCurrent = true;
    SetPath(path.c_str());
    RequestListing();
    PutPathIntoBox(m_strPath);
}

void CPathDlg::DrawRow(const DRAWITEMSTRUCT &item, const char *text, int length, int icon, int indent) const
{
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    COLORREF background = window;
    // Focus is tested first, so a row that is both focused and selected gets the highlight tint.
    if (item.itemState & ODS_FOCUS)
        background = MixQuarter(window, GetSysColor(COLOR_HIGHLIGHT));
    else if (item.itemState & ODS_SELECTED)
        background = MixQuarter(window, GetSysColor(COLOR_BTNFACE));
    SetBkColor(item.hDC, background);
    SetTextColor(item.hDC, GetSysColor(COLOR_WINDOWTEXT));
    const int textLeft = item.rcItem.left + indent + 24;
    // ETO_OPAQUE fills the whole row with the background, so the text must come before the icon,
    // which would otherwise be painted over.
    ExtTextOutA(item.hDC, textLeft, item.rcItem.top + m_nTextOffset, ETO_CLIPPED | ETO_OPAQUE, &item.rcItem, text,
                (UINT)length, nullptr);
    if (m_hSystemImages && icon >= 0)
        ImageList_Draw(m_hSystemImages, icon, item.hDC, textLeft - 20, item.rcItem.top + 1, ILD_TRANSPARENT);
}

// Text and data are copied under the lock and drawn after it, as the worker may change the model
// at any moment. MakeDisplayName also needs a copy, since it changes the text in place.
void CPathDlg::DrawListItem(const DRAWITEMSTRUCT &item)
{
    char text[kWorkingPathSize];
    ListEntry data;
    int length;
    {
        CLock lock(m_cs);
        const char *entry = m_listModel.GetString((int)item.itemID, &length);
        if (!entry)
            return;
        length = std::min(length, (int)sizeof(text) - 1);
        memcpy(text, entry, (size_t)length);
        m_listModel.CopyData((int)item.itemID, &data);
    }
    MakeDisplayName(text, length);
    DrawRow(item, text, length, data.icon, data.indent);
}

void CPathDlg::DrawDriveItem(const DRAWITEMSTRUCT &item)
{
    // The drive entries are complete before the box has rows, so they are read without the lock.
    int length = 0;
    const char *entry = m_driveEntries.GetString((int)item.itemID, &length);
    if (!entry)
        return;
    char text[kWorkingPathSize];
    length = std::min(length, (int)sizeof(text) - 1);
    memcpy(text, entry, (size_t)length);
    MakeDisplayName(text, length);
    const auto *data = static_cast<const DriveEntry *>(m_driveEntries.GetDataPtr((int)item.itemID));
    DrawRow(item, text, length, data->icon, 0);
}

// Type-ahead: collects the characters typed in quick succession and selects the next row that
// starts with them, going round at the end.
LRESULT CPathDlg::OnListChar(HWND hList, char c)
{
    const DWORD now = GetTickCount();
    // The pause allowed grows with the text: 750 ms after one or two characters, 1 second after
    // more. The unsigned difference stays right when the tick count wraps.
    const DWORD timeout = m_nTypedCount == 0 ? 500 : m_nTypedCount <= 2 ? 750 : 1000;
    if (now - m_nTypedTick > timeout || m_nTypedCount >= (int)sizeof(m_szTyped))
        m_nTypedCount = 0;
    // The same letter again starts afresh, so pressing it repeatedly steps through the rows that
    // begin with it.
    if (m_nTypedCount == 1 && m_szTyped[0] == c)
        m_nTypedCount = 0;
    m_szTyped[m_nTypedCount++] = c;
    m_nTypedTick = now;

    CListBox list(hList);
    const int rows = list.GetCount();
    if (rows <= 0)
        return 0;
    int start = std::max(list.GetCurSel(), 0);
    // A single character looks behind the selected row first. Longer text starts at the selected
    // row itself, which may still match.
    if (m_nTypedCount == 1)
        start = (start + 1) % rows;
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        bool matches;
        {
            CLock lock(m_cs);
            int length = 0;
            const char *text = m_listModel.GetString(row, &length);
            matches = text && length >= m_nTypedCount && CompareNoCaseN(text, m_szTyped, m_nTypedCount) == 0;
        }
        if (matches) {
            list.SetCurSel(row);
            return 0;
        }
    }
    MessageBeep(MB_ICONASTERISK);
    return 0;
}

LRESULT CALLBACK CPathDlg::FolderListProc(HWND hList, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(FolderListProc, hList, message, lParam, &result))
        return result;
    switch (message) {
    case WM_MOUSEWHEEL: {
        // One row per message, whatever the wheel's delta.
        CListBox list(hList);
        list.SetTopIndex(list.GetTopIndex() + ((short)HIWORD(wParam) < 0 ? 1 : -1));
        return 1;
    }
    case WM_DROPFILES:
        // The drop handle travels on in wParam, so the parent is the one to deal with it.
        return SendMessageA(::GetParent(hList), WM_PD_DROPFILES, wParam, lParam);
    case WM_CHAR:
        // Without a dialog stored for the window the character goes to the list's previous
        // procedure.
        if (auto *dialog = (CPathDlg *)GetWindowLongPtrA(hList, GWLP_USERDATA))
            return dialog->OnListChar(hList, (char)wParam);
        break;
    default:
        break;
    }
    return CallPreviousProc(hList, message, wParam, lParam);
}

// The path box's hook: dropped files go to the dialog, everything else to the box's previous
// procedure.
LRESULT CALLBACK CPathDlg::PathBoxProc(HWND hBox, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(PathBoxProc, hBox, message, lParam, &result))
        return result;
    if (message == WM_DROPFILES)
        return SendMessageA(::GetParent(hBox), WM_PD_DROPFILES, wParam, lParam);
    return CallPreviousProc(hBox, message, wParam, lParam);
}
