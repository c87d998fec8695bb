// CFolderTree: roots, the worker and its job queue, merging listed children,
// selection with its delays, SelectPath, background checks, drag, copy, Stop.
#include "ui/foldertree.h"

#include "files/filescan.h"
#include "text/charclass.h"
#include "win/clipboard.h"
#include "win/gdi.h"
#include "win/ole.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Posted to itself: make lParam the current item with the flags in wParam.
constexpr UINT kMakeCurrent = 6479;
// Timers of the tree window.
constexpr UINT_PTR kTimerKeys = 6480;    // keyboard selection: 5 ticks without keys
constexpr UINT_PTR kTimerIdle = 6481;    // queue empty: 4 ticks, then background checks
constexpr UINT_PTR kTimerCancel = 6482;  // selection changed with jobs queued: 5 ticks, then stale jobs go
constexpr UINT_PTR kTimerBusy = 6485;    // the wait cursor while expansions are listed
constexpr UINT kTickMs = 200;
constexpr UINT kBusyMs = 300;
// Commands the tree sends itself.
constexpr int kCmdQueueEmpty = 6483;
constexpr int kCmdNetworkRoot = 6484;

// Job tags: 0 cancelled, 1 an expansion, 2 the network root, or a selection
// serial with one of the markers above it.
constexpr uint32_t kTagExpand = 1;
// The two plain tags have none of the marker bits below, so CancelStaleJobs leaves such jobs alone
// whatever is selected later.
constexpr uint32_t kTagNetworkRoot = 2;
// The marker sits above the 28 serial bits: listing the folder of selection 5 has the tag
// 0x10000005, and masking with kSerialMask gives back the 5.
constexpr uint32_t kTagSelect = 0x10000000;   // list the selected folder
constexpr uint32_t kTagRefresh = 0x20000000;  // list an ancestor of the selected folder again
constexpr uint32_t kTagCheck = 0x40000000;    // does the folder have sub-folders at all
constexpr uint32_t kTagSerials = kTagSelect | kTagRefresh | kTagCheck;
constexpr uint32_t kSerialMask = 0x0FFFFFFF;
constexpr int kMaxQueued = 50;
constexpr unsigned kStackSize = 65280;

const char kColumnTitle[] = "Ordner";
// Also the shortest entry in m_networkNames: every network path begins with it, so SelectPath
// falls back on the network root when no longer name fits.
const char kNetworkRootName[] = "\\\\";

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

bool IsNetworkPath(const std::string &path)
{
    return path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
}

// Changes only A to Z; bytes outside ASCII stay as they are, so names that differ in the case of
// an accented letter count as different.
std::string Folded(const char *text)
{
    std::string folded(text);
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return folded;
}

// Children sort in the natural order of file names.
int CALLBACK CompareFolders(const char *a, const char *b, LPARAM)
{
    return CompareNatural(a, b);
}

// Roots sort by drive letter (A to Z), anything else after them, then by name.
int CALLBACK CompareRoots(const char *a, const char *b, LPARAM)
{
    auto key = [](const char *name) {
        // Clearing bit 0x20 turns a small letter into its capital, so "c:" and "C:" both get the
        // key 2, while the network root gets 128 and sorts behind the drives.
        const char letter = (char)(name[0] & ~0x20);
        return letter >= 'A' && letter <= 'Z' && name[1] == ':' && name[2] == 0 ? letter - 'A' : 128;
    };
    const int ka = key(a), kb = key(b);
    if (ka != kb)
        return ka - kb;
    // The one extra character takes in the shorter name's terminator, so a name and a longer one
    // that begins with it do not count as equal.
    return CompareNoCaseN(a, b, (int)std::min(strlen(a), strlen(b)) + 1);
}

// The shell's small icon of a folder path (open or closed); -1 when it has none.
int FolderIcon(const char *path, bool open)
{
    SHFILEINFOA info = {};
    const UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
    // Without SHGFI_USEFILEATTRIBUTES the shell looks at the folder itself, which can take time;
    // callers therefore ask while they do not hold m_cs.
    return SHGetFileInfoA(path, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags) ? info.iIcon : -1;
}

}  // namespace

// Kept by value as the data of an entry with empty text in m_jobs. The seq number identifies a job
// for good, whereas its index shifts when another job is put in front.
struct CFolderTree::Job {
    HTREEITEM item;
    uint32_t tag;
    uint32_t seq;
    bool busy;  // counts for the wait cursor
};

CFolderTree::CFolderTree() : m_jobs(sizeof(Job)), m_networkNames(sizeof(HTREEITEM)), m_semaphore(0, 0x7F000000) {}

CFolderTree::~CFolderTree()
{
    // Destroyed here, while WM_DESTROY still reaches this class and stops the worker.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    Stop();
}

bool CFolderTree::Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id)
{
    // All 16 low bits are kept as the tree's own options, but only the lowest three of them are
    // passed on to the window, along with the high word. The worker reads them too, so they are
    // set before it starts.
    m_nStyle = style & 0xFFFF;
    if (!CTreeListCtrl::Create(exStyle,
                               (style & 0xFFFF0007) | WS_CHILD | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, rect,
                               hParent, id))
        return false;
    // Asked once for the whole process. The worker's item calls go through this pointer, so it has
    // to be there before the thread starts.
    static const PFNTLDIRECT s_pfnDirect = (PFNTLDIRECT)SendMsg(TLM_OPTION, TLO_DIRECTCALL, 0);
    m_pfnDirect = s_pfnDirect;
    SendMsg(TVM_SETEXTENDEDSTYLE, 0, TLXS_DOUBLEBUFFER | ((style & 0x4000) ? (DWORD)TLXS_FULLROWSELECT : 0u));
    // The shell's list of small icons, shared by the whole system: never destroyed.
    SHFILEINFOA info = {};
    CImageListHandle icons((HIMAGELIST)SHGetFileInfoA("folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                                                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
    SendMsg(TVM_SETIMAGELIST, TVSIL_NORMAL, (LPARAM)(HIMAGELIST)icons);
    RECT client;
    GetClientRect(&client);
    TLCOLUMN column = {kColumnTitle, client.right, HDF_LEFT};
    SendMsg(TLM_INSERTCOLUMN, 0, (LPARAM)&column);
    SendMsg(TLM_OPTION, TLO_COLUMNFIT | TLO_SET, TLCF_LAST);
    if (m_nStyle & FTS_ACCEPTFILES)
        DragAcceptFiles(m_hWnd, TRUE);
    m_hArrow = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    m_hWait = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT);
    // Both flags are set before the thread starts: the worker tests m_bQuit and clears m_bRunning
    // when it ends, and setting them afterwards could overwrite that.
    m_bQuit = false;
    m_bRunning = true;
    if (!m_thread.Start(WorkerProc, this, THREAD_PRIORITY_NORMAL, kStackSize)) {
        m_bRunning = false;
        DestroyWindow(m_hWnd);
        return false;
    }
    return true;
}

// Does not return before the worker has ended. The lock is held only around the request to the
// scan and is free during Join, because the worker needs m_cs to finish its job and to clear
// m_pScan.
void CFolderTree::Stop()
{
    m_bQuit = true;
    // A listing in progress ends at its next item; the worker then sees quit.
    // Asked again every 50 ms: a listing may have begun after the first time.
    do {
        {
            CLock lock(m_cs);
            if (m_pScan)
                m_pScan->Stop();
        }
        // Wakes a worker that sleeps for lack of jobs; the test of m_bQuit behind its Wait keeps
        // it from running one.
        m_semaphore.Release();
    } while (!m_thread.Join(50));
}

std::string CFolderTree::GetCurrentPath()
{
    CLock lock(m_cs);
    return m_strCurrent;
}

// ---- item calls ----

// Through the direct-call entry on both threads: what the window's thread
// changes under the lock shows a moment later, and the worker never waits
// while the tree view catches up.
LRESULT CFolderTree::Direct(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_pfnDirect(m_hWnd, message, wParam, lParam);
}

HTREEITEM CFolderTree::Parent(HTREEITEM item) const
{
    return (HTREEITEM)Direct(TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)item);
}

HTREEITEM CFolderTree::Child(HTREEITEM item) const
{
    return (HTREEITEM)Direct(TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
}

HTREEITEM CFolderTree::Next(HTREEITEM item) const
{
    return (HTREEITEM)Direct(TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item);
}

// Returns the bits of mask that are set, or 0 when the item cannot be read, so a missing item
// looks like one without any flags.
UINT CFolderTree::State(HTREEITEM item, UINT mask) const
{
    TVITEMA tvi = {};
    tvi.mask = TVIF_STATE;
    tvi.hItem = item;
    tvi.stateMask = mask;
    return Direct(TVM_GETITEMA, 0, (LPARAM)&tvi) ? tvi.state & mask : 0;
}

// Changes only the bits in mask. A negative children leaves the expand button as it is; RunJob
// passes mask 0 with children 1 to change the button alone.
bool CFolderTree::SetState(HTREEITEM item, UINT mask, UINT state, int children) const
{
    TVITEMA tvi = {};
    tvi.mask = TVIF_STATE | (children >= 0 ? TVIF_CHILDREN : 0);
    tvi.hItem = item;
    tvi.stateMask = mask;
    tvi.state = state;
    tvi.cChildren = children;
    return Direct(TVM_SETITEMA, 0, (LPARAM)&tvi) != 0;
}

std::string CFolderTree::Text(HTREEITEM item) const
{
    // Starts out empty, so an item that cannot be read gives an empty name.
    char text[MAX_PATH] = "";
    TVITEMA tvi = {};
    tvi.mask = TVIF_TEXT;
    tvi.hItem = item;
    tvi.pszText = text;
    tvi.cchTextMax = MAX_PATH;
    Direct(TVM_GETITEMA, 0, (LPARAM)&tvi);
    return text;
}

// The folder an item stands for: its text after its ancestors' down to the
// nearest one with a resolved network name; a drive X: as X:\.
std::string CFolderTree::PathOf(HTREEITEM item) const
{
    // Collected from the item upwards and joined in reverse: Data in Work on C: is gathered as
    // Data, Work, C: and becomes C:\Work\Data. Below an item with the resolved name \\srv\data,
    // the folder x gives \\srv\data\x without climbing further.
    std::vector<std::string> parts;
    std::string path;
    for (HTREEITEM at = item; at; at = Parent(at)) {
        if (const char *name = (const char *)Direct(TLM_GETITEMNAME, 0, (LPARAM)at)) {
            path = name;
            break;
        }
        parts.push_back(Text(at));
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty() && !IsSlash(path.back()))
            path += '\\';
        path += *it;
    }
    if (path.size() == 2 && path[1] == ':')
        path += '\\';
    return path;
}

HTREEITEM CFolderTree::FindChild(HTREEITEM parent, const char *text) const
{
    TLFINDCHILD find = {nullptr, text, 0, 0};
    return (HTREEITEM)Direct(TLM_FINDCHILD, (WPARAM)parent, (LPARAM)&find);
}

// A new item shows its button until its listing tells whether it has sub-folders.
HTREEITEM CFolderTree::InsertFolder(HTREEITEM parent, const char *name, int icon, UINT state) const
{
    TLINSERTSTRUCT insert = {};
    insert.insert.hParent = parent;
    insert.insert.hInsertAfter = TLI_SORTCB;
    insert.insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN;
    insert.insert.item.pszText = (LPSTR)name;
    insert.insert.item.iImage = insert.insert.item.iSelectedImage = icon;
    // The same value serves as mask and state, so exactly the flags passed in are set on the new
    // item.
    insert.insert.item.state = insert.insert.item.stateMask = state;
    insert.insert.item.cChildren = 1;
    insert.compare = parent == TVI_ROOT ? CompareRoots : CompareFolders;
    return (HTREEITEM)Direct(TVM_INSERTITEMA, 0, (LPARAM)&insert);
}

LONG CFolderTree::KindOf(HTREEITEM item) const
{
    // The network flag is tested first because the network root carries both flags and has to
    // count as network.
    const UINT state = State(item, FTIS_ROOT | FTIS_NETWORK);
    if (state & FTIS_NETWORK)
        return FTK_NETWORK;
    return (state & FTIS_ROOT) ? FTK_ROOT : FTK_FOLDER;
}

// ---- the job queue ----

void CFolderTree::QueueJob(HTREEITEM item, uint32_t tag, bool busy, bool first)
{
    // The caller holds m_cs. A job at the front overtakes the waiting ones, and may also land
    // before the one being run, which keeps its place in the queue until its listing ends.
    const Job job = {item, tag, ++m_nJobSeq, busy};
    m_jobs.InsertText(0, "", first ? 0 : -1, &job);
    if (busy)
        ++m_nBusy;
    // One release for each job: the worker handles one queue entry per wake-up, so entries are not
    // taken out behind its back.
    m_semaphore.Release();
}

// The job being run still counts, since it leaves the queue only at its end; cancelled ones do
// not. With listing set, checks are passed over as well, because they may stop at the first
// sub-folder and list nothing.
bool CFolderTree::IsQueued(HTREEITEM item, bool listing) const
{
    for (int i = 0; i < m_jobs.GetCount(); ++i) {
        Job job;
        memcpy(&job, m_jobs.GetDataPtr(i), sizeof job);
        if (job.item == item && job.tag != 0 && !(listing && (job.tag & kTagCheck)))
            return true;
    }
    return false;
}

// The one way out of the queue, so that m_nBusy always matches the busy jobs still in it and the
// wait cursor ends with the last of them.
void CFolderTree::ReleaseJob(int index)
{
    Job job;
    if (!m_jobs.CopyData(index, &job))
        return;
    if (job.busy)
        --m_nBusy;
    m_jobs.RemoveAt(index);
}

// ---- the worker ----

unsigned __stdcall CFolderTree::WorkerProc(void *param)
{
    static_cast<CFolderTree *>(param)->Work();
    return 0;
}

void CFolderTree::Work()
{
    // The shell's name space and icons need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The inner block destroys the scan before COM is closed. m_pScan is cleared under the
        // lock before that, so Stop and CancelStaleJobs cannot reach a scan that is gone.
        CFileScan scan;
        {
            CLock lock(m_cs);
            m_pScan = &scan;
        }
        InsertRoots(scan);
        while (!m_bQuit) {
            m_semaphore.Wait();
            // Stop releases the semaphore without queueing a job, so waking up does not by itself
            // mean there is work.
            if (!m_bQuit)
                RunJob(scan);
        }
        CLock lock(m_cs);
        m_pScan = nullptr;
    }
    // A thread that already had COM gets S_FALSE, which also counts as success and needs its own
    // CoUninitialize.
    if (SUCCEEDED(com))
        CoUninitialize();
    m_bRunning = false;
}

void CFolderTree::InsertRoots(CFileScan &scan)
{
    // Runs on the worker before its first job; jobs queued meanwhile wait. Slow questions about
    // icon and drive type come before the lock, which is taken anew for each root so that the
    // window's thread gets its turn in between.
    const bool network = !(m_nStyle & FTS_NONETWORK);
    const int count = scan.Search(":", FS_FOLDERS | (network ? (uint32_t)FS_NETWORK : 0u));
    for (int i = 0; i < count && !m_bQuit; ++i) {
        ScanEntry *entry = scan.GetEntry(i);
        const std::string name = scan.GetPath(i);
        const int icon = scan.GetIconIndex(entry, FS_ICON_SMALL);
        const bool isNetwork = entry->netIndex >= 0;
        UINT state = FTIS_ROOT;
        if (isNetwork) {
            state |= FTIS_NETWORK | FTIS_NOREFRESH;
        } else {
            // Drives that may be slow or vanish are not checked in the background.
            const char root[4] = {name[0], ':', '\\', 0};
            const UINT type = GetDriveTypeA(root);
            if (type != DRIVE_FIXED && type != DRIVE_RAMDISK)
                state |= FTIS_NOREFRESH;
        }
        CLock lock(m_cs);
        // SelectPath may have made this drive's item already; then it only receives its icon and
        // no second one appears.
        HTREEITEM item = FindChild(TVI_ROOT, name.c_str());
        if (item) {
            TVITEMA tvi = {};
            tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            tvi.hItem = item;
            tvi.iImage = tvi.iSelectedImage = icon;
            Direct(TVM_SETITEMA, 0, (LPARAM)&tvi);
        } else {
            item = InsertFolder(TVI_ROOT, name.c_str(), icon, state);
        }
        if (isNetwork && item) {
            m_hNetworkRoot = item;
            // The name lets PathOf resolve the item, and the entry in m_networkNames gives
            // SelectPath a place to start from.
            Direct(TLM_SETITEMNAME, (WPARAM)item, (LPARAM)kNetworkRootName);
            m_networkNames.InsertText(2, kNetworkRootName, -1, &item);
        }
    }
}

// Works in three steps: take the job and its path under the lock, list the folder without it, then
// merge under the lock again. The window stays usable during a slow listing, but everything
// learned before it has to be checked afresh.
void CFolderTree::RunJob(CFileScan &scan)
{
    Job job;
    std::string path;
    {
        CLock lock(m_cs);
        if (!m_jobs.CopyData(0, &job))
            return;
        // Cancelled jobs stay in the queue until their turn and use up the wake-up that was
        // released for them.
        if (job.tag == 0) {
            ReleaseJob(0);
            return;
        }
        // Tells CancelStaleJobs which selection the running listing belongs to, so that it can
        // stop a stale one.
        m_nRunningTag = job.tag;
        path = PathOf(job.item);
    }

    // Listed with a separator behind the folder, so that `;` in its names
    // never reads as a pattern.
    int status = FS_STATUS_STOPPED;
    std::vector<int> icons;
    if (!path.empty()) {
        if (!IsSlash(path.back()))
            path += '\\';
        uint32_t flags = FS_FOLDERS;
        // A network folder is listed whole and in order even for a check; elsewhere a check may
        // end at the first sub-folder found.
        if (IsNetworkPath(path) && !(m_nStyle & FTS_NONETWORK)) {
            scan.Sort(SK_NAME, SK_NATURAL);
            flags |= FS_NETWORK | FS_SORTED;
        } else if (job.tag & kTagCheck) {
            flags |= FS_FIRST_ONLY;
        }
        scan.Search(path.c_str(), flags);
        status = scan.GetStatus();
        if (status == FS_STATUS_DONE) {
            if (!(flags & FS_SORTED))
                scan.Sort(SK_NAME, SK_NATURAL);
            // Filled before the lock is taken, as icons can be slow to get. An icon that is not
            // reached because of quitting stays -1, and then nothing is merged.
            icons.resize((size_t)scan.GetCount(), -1);
            for (int i = 0; i < scan.GetCount() && !m_bQuit; ++i)
                icons[(size_t)i] = scan.GetIconIndex(scan.GetEntry(i), FS_ICON_SMALL | FS_ICON_BY_NAME);
        }
    }

    CLock lock(m_cs);
    m_nRunningTag = 0;
    TVITEMA probe = {};
    probe.mask = TVIF_STATE;
    probe.hItem = job.item;
    // An earlier merge may have deleted the item of a job that was still waiting; reading its
    // state shows whether it is there.
    const bool exists = Direct(TVM_GETITEMA, 0, (LPARAM)&probe) != 0;
    if (exists && !m_bQuit) {
        // A finished listing, also that of a check, replaces the children. One that ended at its
        // first hit only proves that sub-folders exist, so it sets the button and leaves listed or
        // expanded items alone. A stopped listing changes nothing.
        if (status == FS_STATUS_DONE && (int)icons.size() == scan.GetCount())
            MergeChildren(job.item, scan, icons.data());
        else if (status == FS_STATUS_FIRST && !State(job.item, FTIS_LISTED | TVIS_EXPANDED))
            SetState(job.item, 0, 0, 1);
    }
    // Found by seq and not by index 0, because a job may have been put in front during the
    // listing.
    for (int i = 0; i < m_jobs.GetCount(); ++i) {
        Job queued;
        m_jobs.CopyData(i, &queued);
        if (queued.seq == job.seq) {
            ReleaseJob(i);
            break;
        }
    }
    if (exists && status == FS_STATUS_DONE && job.tag == kTagNetworkRoot)
        QueueNetworkChildren();
    // Background checks that end do not start another round of them.
    if (m_jobs.GetCount() == 0 && !(job.tag & kTagCheck))
        PostCommand(kCmdQueueEmpty);
}

// Under m_cs, held throughout: the items are all in memory, so even 10,000
// folders keep the window's thread from the lock for no more than some 25 ms.
void CFolderTree::MergeChildren(HTREEITEM item, CFileScan &scan, const int *icons)
{
    // The children held now, by name with ASCII case folded; those not found
    // again go.
    std::unordered_map<std::string, HTREEITEM> held;
    // The map starts with all present children, and each one met in the listing is taken out. With
    // a and b held and b and c listed, b gets its icon, c is inserted and a, left over, is
    // deleted.
    for (HTREEITEM child = Child(item); child; child = Next(child))
        held[Folded(Text(child).c_str())] = child;
    // New children take over the mark from their parent, so a whole removable or remote drive
    // stays out of the background checks.
    const UINT inherited = State(item, FTIS_NOREFRESH);
    const int count = scan.GetCount();
    int children = 0;
    for (int i = 0; i < count; ++i) {
        ScanEntry *entry = scan.GetEntry(i);
        int folderLength = 0, pathLength = 0;
        scan.GetFolder(entry, false, &folderLength);
        const char *path = scan.GetPath(i, &pathLength);
        if (!path || pathLength <= folderLength)
            continue;
        const std::string name(path + folderLength, (size_t)(pathLength - folderLength));
        if (name == "..")
            continue;
        ++children;
        auto found = held.find(Folded(name.c_str()));
        if (found != held.end()) {
            if (found->second != m_hOpenIcon) {
                TVITEMA tvi = {};
                tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
                tvi.hItem = found->second;
                tvi.iImage = tvi.iSelectedImage = icons[i];
                Direct(TVM_SETITEMA, 0, (LPARAM)&tvi);
            }
            held.erase(found);
            continue;
        }
        const bool network = entry->netIndex >= 0 && (entry->attributes & SA_NETWORK);
        const UINT state = inherited | (network ? FTIS_NETWORK | FTIS_NOREFRESH : 0);
        // Rows inserted above can push the selected one out of sight. The view is compared before
        // and after, and a selected row that was in view is brought back by a posted message, as
        // this is the worker's thread.
        const LRESULT before = Direct(TLM_GETCARETVIEW, (WPARAM)-1, 0);
        const HTREEITEM child = InsertFolder(item, name.c_str(), icons[i], state);
        if (child && network) {
            // Network items are found again by the name the name space gave them.
            const std::string resolved(path, (size_t)pathLength);
            Direct(TLM_SETITEMNAME, (WPARAM)child, (LPARAM)resolved.c_str());
            m_networkNames.InsertText((int)resolved.size(), resolved.c_str(), -1, &child);
        }
        if (before >= 1 && Direct(TLM_GETCARETVIEW, (WPARAM)-1, 0) < TLCV_VISIBLE)
            PostMsg(TVM_ENSUREVISIBLE, 0, Direct(TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    for (auto &gone : held) {
        // Runs backwards so that removing an entry does not shift those still to be looked at.
        for (int i = m_networkNames.GetCount() - 1; i >= 0; --i) {
            HTREEITEM named;
            m_networkNames.CopyData(i, &named);
            if (named == gone.second)
                m_networkNames.RemoveAt(i);
        }
        Direct(TVM_DELETEITEM, 0, (LPARAM)gone.second);
    }
    // Marks the folder as listed even when it is empty; no children takes its button away.
    // OnExpanded then queues nothing until a collapse clears the mark.
    SetState(item, FTIS_LISTED, FTIS_LISTED, children > 0 ? 1 : 0);
}

// The network root was listed: its children that are not listed yet come next.
void CFolderTree::QueueNetworkChildren()
{
    // Each child goes to the front, ahead of older jobs; children A, B and C are therefore listed
    // in the order C, B, A.
    for (HTREEITEM child = Child(m_hNetworkRoot); child; child = Next(child))
        if (!State(child, FTIS_LISTED) && !IsQueued(child))
            QueueJob(child, kTagExpand, true, true);
}

// ---- the window's side ----

LRESULT CFolderTree::Notify(UINT code, HTREEITEM item, LONG value, const char *path)
{
    // Sent, not posted: the answer comes straight from the parent, and path needs to last only for
    // the call. Callers give up m_cs first, so the worker is not held up by whatever the parent
    // does.
    NMFOLDERTREE nm = {{m_hWnd, (UINT_PTR)GetDlgCtrlID(), code}, item, value, path};
    return ::SendMessageA(GetParent(), WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
}

// Only the first half of a selection: path and kind are stored at once, so GetCurrentPath is right
// immediately, while selecting, notifying and queueing follow in OnMakeCurrent through a posted
// message.
void CFolderTree::MakeCurrent(HTREEITEM item, int flags)
{
    {
        CLock lock(m_cs);
        m_strCurrent = PathOf(item);
        m_nKind = KindOf(item);
    }
    // For the folder that is already current, only the caret and the scrolling are put right; the
    // parent is not told again and no jobs are queued.
    if (item == m_hCurrent) {
        if (GetCaretItem() != item)
            SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)item);
        if (flags & FTSP_SHOW)
            PostMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)item);
        return;
    }
    // Set before the item is selected: the selection change this causes then finds the item
    // current already, and OnSelChanged ignores it.
    m_hCurrent = item;
    PostMsg(kMakeCurrent, (WPARAM)(flags & 0x7F), (LPARAM)item);
    if (flags & FTSP_SHOW)
        PostMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)item);
}

void CFolderTree::OnMakeCurrent(HTREEITEM item, int flags)
{
    if (!SelectItem(item))
        return;
    std::string path;
    LONG kind;
    {
        CLock lock(m_cs);
        path = m_strCurrent;
        kind = m_nKind;
    }
    // The current folder shows the shell's open-folder icon; the one before
    // gets its own back. The worker's merges leave that one alone.
    if (m_hOpenIcon != item) {
        // Roots and network items keep their own icon. The shell is asked before the lock is
        // taken.
        const int open = State(item, FTIS_ROOT | FTIS_NETWORK) ? -1 : FolderIcon(path.c_str(), true);
        CLock lock(m_cs);
        TVITEMA tvi = {};
        tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        if (m_hOpenIcon && m_nNormalIcon >= 0) {
            tvi.hItem = m_hOpenIcon;
            tvi.iImage = tvi.iSelectedImage = m_nNormalIcon;
            Direct(TVM_SETITEMA, 0, (LPARAM)&tvi);
        }
        m_hOpenIcon = nullptr;
        tvi.hItem = item;
        // The read fills tvi with the present icon, which is saved for the day another folder
        // becomes current, before the open one replaces it.
        if (open >= 0 && Direct(TVM_GETITEMA, 0, (LPARAM)&tvi)) {
            m_hOpenIcon = item;
            m_nNormalIcon = tvi.iImage;
            tvi.iImage = tvi.iSelectedImage = open;
            Direct(TVM_SETITEMA, 0, (LPARAM)&tvi);
        }
    }
    // A nonzero answer from the parent drops the flags: the folder stays selected, but neither its
    // listing nor a refresh of its ancestors is queued.
    if (Notify(FTN_SELECTED, item, kind, path.c_str()))
        flags = 0;
    // The value 2 leads to the listing job below; a folder already listed keeps its flags, and
    // only its ancestors are refreshed.
    if ((flags & FTSP_LIST) && !State(item, FTIS_LISTED))
        flags = 2;
    SendMsg(TVM_ENSUREVISIBLE, 0, (LPARAM)item);

    CLock lock(m_cs);
    // Folders that showing this one opened are listed as if the user had.
    for (HTREEITEM parent = Parent(item); parent; parent = Parent(parent)) {
        if (!State(parent, FTIS_LISTED) && !IsQueued(parent, true)) {
            QueueJob(parent, kTagExpand, true);
            if (!m_bBusyTimer) {
                m_bBusyTimer = true;
                SetTimer(kTimerBusy, kBusyMs);
            }
        }
    }
    // Selections by mouse or keyboard arrive with 0 and end here, so they do not advance the
    // serial and make no earlier job stale.
    if (flags == 0)
        return;
    // From now on the jobs of earlier selections are stale. They get 5 ticks of 200 ms, one
    // second, and each further selection that finds jobs queued starts the count again.
    m_nSerial = (m_nSerial + 1) & kSerialMask;
    if (m_jobs.GetCount() > 0) {
        m_nCancelTicks = 5;
        SetTimer(kTimerCancel, kTickMs);
    }
    if (flags == 2)
        QueueJob(item, kTagSelect | m_nSerial, false);
    for (HTREEITEM parent = Parent(item); parent; parent = Parent(parent)) {
        // Ancestors are listed again so that changes beside the chosen folder show. Those on slow
        // or removable drives and those already queued are left out, and the walk ends at the
        // root.
        if (!State(parent, FTIS_NOREFRESH) && !IsQueued(parent))
            QueueJob(parent, kTagRefresh | m_nSerial, false);
        if (State(parent, FTIS_ROOT))
            break;
    }
}

void CFolderTree::OnSelChanged(const NMTREEVIEWA &nm)
{
    HTREEITEM item = nm.itemNew.hItem;
    if (!item || item == m_hCurrent)
        return;
    // By keyboard the folder is taken once the keys rest.
    if (nm.action == TVC_BYKEYBOARD) {
        // Every further key sets the count back to 5, so running through the list with an arrow
        // key takes only the folder where it rests for a second.
        m_nKeyTicks = 5;
        SetTimer(kTimerKeys, kTickMs);
        return;
    }
    MakeCurrent(item, 0);
}

void CFolderTree::OnExpanded(const NMTREEVIEWA &nm)
{
    HTREEITEM item = nm.itemNew.hItem;
    if (!item)
        return;
    CLock lock(m_cs);
    if (!(nm.action & TVE_EXPAND)) {
        // Expanded again, it is listed again: what changed meanwhile shows.
        SetState(item, FTIS_LISTED, 0);
        return;
    }
    // A check of the folder that is on its way lists nothing.
    if (State(item, FTIS_LISTED) || IsQueued(item, true))
        return;
    QueueJob(item, kTagExpand, true);
    // One timer serves all expansions; OnTimer stops it and clears the flag when no busy job is
    // left.
    if (!m_bBusyTimer) {
        m_bBusyTimer = true;
        SetTimer(kTimerBusy, kBusyMs);
    }
}

LRESULT CFolderTree::OnDoubleClick()
{
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // A double click on the empty space or the button is not an activation; 0 sends it on to the
    // tree's usual handling.
    if (!item || !(flags & TVHT_ONITEM))
        return 0;
    // Stores the path at once, so the lines below read that of the clicked item. If it was not
    // current before, FTN_ACTIVATE goes out ahead of FTN_SELECTED, whose half is still posted.
    MakeCurrent(item, 0);
    std::string path;
    LONG kind;
    {
        CLock lock(m_cs);
        path = m_strCurrent;
        kind = m_nKind;
    }
    Notify(FTN_ACTIVATE, item, kind, path.c_str());
    return 1;
}

void CFolderTree::OnBeginDrag(const NMTREEVIEWA &nm)
{
    HTREEITEM item = nm.itemNew.hItem;
    if (!(m_nStyle & FTS_DRAGOUT) || !item || State(item, FTIS_ROOT))
        return;
    std::string current, path;
    {
        CLock lock(m_cs);
        current = m_strCurrent;
        path = PathOf(item);
    }
    // Value 0 asks the parent for permission, and a nonzero answer prevents the drag; value 1
    // below reports its end, also when no drag could be started.
    if (Notify(FTN_DRAGOUT, item, 0, current.c_str()))
        return;
    const char *paths[1] = {path.c_str()};
    HGLOBAL hDrop = MakeDropFiles(paths, 1);
    if (hDrop && InitOleForThread()) {
        // Not a target of its own drag.
        if (m_nStyle & FTS_ACCEPTFILES)
            DragAcceptFiles(m_hWnd, FALSE);
        DWORD effect;
        DragFilesOut(hDrop, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
        if (m_nStyle & FTS_ACCEPTFILES)
            DragAcceptFiles(m_hWnd, TRUE);
    }
    // The block still belongs to this method after the drag and is freed here, whether or not the
    // drag began.
    if (hDrop)
        GlobalFree(hDrop);
    Notify(FTN_DRAGOUT, item, 1, current.c_str());
}

void CFolderTree::OnCopy()
{
    // Drives and the network root are not copied, just as they cannot be dragged out.
    if (!m_hCurrent || State(m_hCurrent, FTIS_ROOT))
        return;
    std::string path;
    {
        CLock lock(m_cs);
        path = PathOf(m_hCurrent);
    }
    if (path.empty())
        return;
    const char *paths[1] = {path.c_str()};
    SetClipboardBlock(m_hWnd, CF_HDROP, MakeDropFiles(paths, 1));
}

// Counts down the delays. A timer that is not the tree's own returns false, so WindowProc passes
// it on to the control underneath.
bool CFolderTree::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerKeys:
        if (--m_nKeyTicks <= 0) {
            KillTimer(kTimerKeys);
            // Takes the item where the caret stands now, not the one that started the timer.
            if (HTREEITEM caret = GetCaretItem())
                MakeCurrent(caret, 0);
        }
        break;
    case kTimerIdle:
        if (--m_nIdleTicks <= 0) {
            KillTimer(kTimerIdle);
            QueueBackgroundChecks();
        }
        break;
    case kTimerCancel:
        if (--m_nCancelTicks <= 0) {
            KillTimer(kTimerCancel);
            CancelStaleJobs();
        }
        break;
    case kTimerBusy: {
        // WM_SETCURSOR comes only when the mouse moves, so a resting pointer is changed from here:
        // to the wait cursor while busy jobs remain, then once back to the arrow. A pointer over
        // another window is left alone.
        POINT point;
        GetCursorPos(&point);
        HWND hUnder = WindowFromPoint(point);
        const bool over = hUnder == m_hWnd || IsChild(m_hWnd, hUnder);
        if (m_nBusy > 0) {
            if (over)
                SetCursor(m_hWait);
        } else {
            if (over)
                SetCursor(m_hArrow);
            KillTimer(kTimerBusy);
            m_bBusyTimer = false;
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

void CFolderTree::OnQueueEmpty()
{
    // Four ticks of 200 ms, so the checks begin about 0.8 seconds after the last job; if the queue
    // empties again before that, the wait starts over.
    m_nIdleTicks = 4;
    SetTimer(kTimerIdle, kTickMs);
}

void CFolderTree::OnNetworkRoot()
{
    CLock lock(m_cs);
    if (!m_hNetworkRoot || State(m_hNetworkRoot, FTIS_LISTED) || IsQueued(m_hNetworkRoot))
        return;
    // Ahead of everything else; its children follow once it is listed.
    QueueJob(m_hNetworkRoot, kTagNetworkRoot, true, true);
}

// Checks, at most 50 queued, whether the children of expanded, listed folders
// have sub-folders: first on the way from the current folder up to its root,
// then everywhere else that is expanded.
void CFolderTree::QueueBackgroundChecks()
{
    CLock lock(m_cs);
    // Waiting jobs count against the limit: with 3 in the queue, 47 checks may still be added.
    int room = kMaxQueued - m_jobs.GetCount();
    // Carries the present serial, so the checks become stale with the next selection that advances
    // it.
    const uint32_t tag = kTagCheck | m_nSerial;
    auto checkChildren = [&](HTREEITEM parent) {
        // All three bits are read but only two may be set: the parent is expanded and listed, and
        // not barred from background checks.
        if (State(parent, TVIS_EXPANDED | FTIS_LISTED | FTIS_NOREFRESH) != (TVIS_EXPANDED | FTIS_LISTED))
            return;
        for (HTREEITEM child = Child(parent); child && room > 0; child = Next(child)) {
            // A listed child already shows whether it has sub-folders. The test of the queue also
            // keeps the second walk from repeating what the first one added.
            if (State(child, FTIS_LISTED | FTIS_NOREFRESH) || IsQueued(child))
                continue;
            QueueJob(child, tag, false);
            --room;
        }
    };
    for (HTREEITEM item = m_hCurrent; item && room > 0; item = Parent(item))
        checkChildren(item);
    // A stack of items still to visit, which avoids recursion; collapsed branches are not entered,
    // so only what can be seen costs checks.
    std::vector<HTREEITEM> expanded;
    for (HTREEITEM root = Child(TVI_ROOT); root; root = Next(root))
        expanded.push_back(root);
    while (!expanded.empty() && room > 0) {
        HTREEITEM item = expanded.back();
        expanded.pop_back();
        if (!State(item, TVIS_EXPANDED))
            continue;
        checkChildren(item);
        for (HTREEITEM child = Child(item); child; child = Next(child))
            if (State(child, TVIS_EXPANDED))
                expanded.push_back(child);
    }
}

// Jobs of earlier selections go; a listing of one of them stops.
void CFolderTree::CancelStaleJobs()
{
    CLock lock(m_cs);
    for (int i = 0; i < m_jobs.GetCount(); ++i) {
        Job job;
        m_jobs.CopyData(i, &job);
        // With serial 6 current, a job tagged 0x10000005 goes, 0x40000006 stays, and an expansion
        // with tag 1 has no marker and stays too.
        if ((job.tag & kTagSerials) && (job.tag & kSerialMask) != m_nSerial) {
            uint32_t cancelled = 0;
            // Only the tag is cleared. The entry stays for the worker, so the semaphore still
            // matches the queue and ReleaseJob can settle the busy count.
            memcpy((char *)m_jobs.GetDataPtr(i) + offsetof(Job, tag), &cancelled, sizeof cancelled);
        }
    }
    // The stopped listing does not end as done, so RunJob merges nothing from it.
    if ((m_nRunningTag & kTagSerials) && (m_nRunningTag & kSerialMask) != m_nSerial && m_pScan)
        m_pScan->Stop();
}

// Returns 1 when the items were all there, 2 when some had to be made, and 0 when the path cannot
// be used or is no existing folder. A null path means the current folder, to which relative is
// added.
int CFolderTree::SelectPath(const char *path, const char *relative, int flags)
{
    std::string text = path ? path : GetCurrentPath();
    if (relative && *relative) {
        if (!text.empty() && !IsSlash(text.back()))
            text += '\\';
        text += relative;
    }
    if (text.empty() || text.size() >= MAX_PATH)
        return 0;
    char full[276];
    // Settles relative parts: C:\Work\..\Data becomes C:\Data. A result of the buffer's size or
    // more means that it did not fit.
    const DWORD length = GetFullPathNameA(text.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        return 0;
    std::string target(full, length);
    for (char &c : target)
        if (c == '/')
            c = '\\';
    if (target.size() > 2 && target.back() == '\\')
        target.pop_back();
    const bool network = IsNetworkPath(target);
    if (network && (m_nStyle & FTS_NONETWORK))
        return 0;
    if (!network && target.find('~') != std::string::npos) {
        // A short (8.3) component is shown under its long name.
        char longPath[MAX_PATH];
        const DWORD longLength = GetLongPathNameA(target.c_str(), longPath, MAX_PATH);
        if (longLength > 0 && longLength < MAX_PATH)
            target.assign(longPath, longLength);
    }
    if (network && !m_bNetworkAsked) {
        // Asked for only once in the tree's life, with the first network path; the posted command
        // has the network root listed by the worker.
        m_bNetworkAsked = true;
        PostCommand(kCmdNetworkRoot);
    }

    // Where the walk starts: the drive's root, or the item of the longest
    // known network name the path begins with.
    std::string rest;
    std::string rootName;
    HTREEITEM last = nullptr;
    CLock lock(m_cs);
    if (network) {
        size_t best = 0;
        for (int i = 0; i < m_networkNames.GetCount(); ++i) {
            int nameLength;
            const char *name = m_networkNames.GetString(i, &nameLength);
            const size_t n = (size_t)nameLength;
            // Only a longer match replaces the best one. For \\srv\data\x, with \\, \\srv and
            // \\srv\data known, the last wins and \x is left to walk.
            if (n <= best || n > target.size() || CompareNoCaseN(name, target.c_str(), (int)n) != 0)
                continue;
            // A name has to end where a component ends, so \\srv does not match \\srv2\x; the
            // root's name passes because it ends in a separator itself.
            if (n < target.size() && !IsSlash(target[n]) && !IsSlash(name[n - 1]))
                continue;
            best = n;
            m_networkNames.CopyData(i, &last);
        }
        if (!last)
            return 0;
        rest = target.substr(best);
    } else {
        if (target.size() < 2 || target[1] != ':')
            return 0;
        rootName = target.substr(0, 2);
        rootName[0] = (char)(rootName[0] & ~0x20);
        rest = target.substr(2);
        last = FindChild(TVI_ROOT, rootName.c_str());
    }
    std::vector<std::string> components;
    for (size_t start = 0; start < rest.size();) {
        const size_t end = rest.find('\\', start);
        const size_t stop = end == std::string::npos ? rest.size() : end;
        // Empty parts are dropped, so \Work\Data gives Work and Data, and a bare drive gives no
        // components at all.
        if (stop > start)
            components.push_back(rest.substr(start, stop - start));
        start = stop + 1;
    }
    size_t matched = 0;
    // Goes down as far as items exist; matched then counts the components found and is where the
    // making of new ones starts.
    while (last && matched < components.size()) {
        HTREEITEM child = FindChild(last, components[matched].c_str());
        if (!child)
            break;
        last = child;
        ++matched;
    }
    if (last && matched == components.size()) {
        // MakeCurrent takes the lock itself and sends messages, so it is called without it.
        lock.Unlock();
        MakeCurrent(last, flags);
        return 1;
    }

    // Missing items are made for a folder that exists, with the shell's
    // icons, asked for without the lock.
    lock.Unlock();
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    UINT rootState = FTIS_ROOT;
    int rootIcon = -1;
    if (!network && !last) {
        const int letter = rootName[0] - 'A';
        // Bit 0 is drive A: for D: the letter index is 3 and the mask 8. A drive missing from the
        // system gets no item.
        if (letter < 0 || letter > 25 || !(GetLogicalDrives() & (1u << letter)))
            return 0;
        const std::string root = rootName + "\\";
        // The same rule as in InsertRoots, so a drive made here first behaves no differently.
        const UINT type = GetDriveTypeA(root.c_str());
        if (type != DRIVE_FIXED && type != DRIVE_RAMDISK)
            rootState |= FTIS_NOREFRESH;
        SHFILEINFOA info = {};
        if (SHGetFileInfoA(root.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
            rootIcon = info.iIcon;
    }
    std::string prefix = network ? target.substr(0, target.size() - rest.size()) : rootName;
    for (size_t i = 0; i < matched; ++i)
        prefix += "\\" + components[i];
    std::vector<int> icons;
    // Starts at matched, so icons[0] belongs to the first missing component; the insertion below
    // subtracts matched for the same reason.
    for (size_t i = matched; i < components.size(); ++i) {
        prefix += "\\" + components[i];
        icons.push_back(FolderIcon(prefix.c_str(), false));
    }

    // The worker may have added items while the lock was free, so the root and every component are
    // looked up again before one is inserted, which avoids doubles.
    lock.Lock();
    if (!last)
        last = FindChild(TVI_ROOT, rootName.c_str());
    if (!last)
        last = InsertFolder(TVI_ROOT, rootName.c_str(), rootIcon, rootState);
    const UINT inherited = last ? State(last, FTIS_NOREFRESH) : 0;
    for (size_t i = matched; last && i < components.size(); ++i) {
        HTREEITEM child = FindChild(last, components[i].c_str());
        last = child ? child : InsertFolder(last, components[i].c_str(), icons[i - matched], inherited);
    }
    if (!last)
        return 0;
    // Whether the last one has sub-folders is checked soon.
    if (!State(last, FTIS_LISTED) && !IsQueued(last))
        QueueJob(last, kTagCheck | m_nSerial, false);
    lock.Unlock();
    MakeCurrent(last, flags);
    return 2;
}

LRESULT CFolderTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Most notifications are acted on and then still go to the control's default handling; a drag
    // and a double click on an item end here.
    case TLM_NOTIFY: {
        const NMHDR *header = (const NMHDR *)lParam;
        switch (header->code) {
        case TVN_SELCHANGEDA:
            OnSelChanged(*(const NMTREEVIEWA *)lParam);
            break;
        case TVN_ITEMEXPANDEDA:
            OnExpanded(*(const NMTREEVIEWA *)lParam);
            break;
        case TVN_BEGINDRAGA:
            OnBeginDrag(*(const NMTREEVIEWA *)lParam);
            return 0;
        case NM_DBLCLK:
            if (LRESULT handled = OnDoubleClick())
                return handled;
            break;
        default:
            break;
        }
        break;
    }
    case kMakeCurrent:
        OnMakeCurrent((HTREEITEM)lParam, (int)wParam);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCmdQueueEmpty) {
            OnQueueEmpty();
            return 0;
        }
        if (LOWORD(wParam) == kCmdNetworkRoot) {
            OnNetworkRoot();
            return 0;
        }
        break;
    case WM_TIMER:
        if (OnTimer(wParam))
            return 0;
        break;
    case WM_COPY:
        OnCopy();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_TAB && (m_nStyle & FTS_TABTOPARENT)) {
            ::SetFocus(GetParent());
            return 0;
        }
        break;
    case WM_SETCURSOR:
        // Only inside the client area, so the borders and scroll bars keep their own cursors.
        if (m_nBusy > 0 && LOWORD(lParam) == HTCLIENT) {
            SetCursor(m_hWait);
            return TRUE;
        }
        break;
    case WM_DROPFILES:
        DragFinish((HDROP)wParam);
        return 0;
    case WM_DESTROY:
        // The worker calls straight into the window and its items, so it has to end before they
        // are destroyed.
        Stop();
        for (UINT_PTR timer : {kTimerKeys, kTimerIdle, kTimerCancel, kTimerBusy})
            KillTimer(timer);
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
