// CFolderTree: the folder chooser's tree of drives, the network and folders,
// listed on demand by a worker thread of its own.
#pragma once

#include "text/strlist.h"
#include "ui/treelist.h"
#include "win/sync.h"

#include <atomic>
#include <cstddef>
#include <string>

class CFileScan;

// Style bits of Create, taken from the low word of the style.
enum : DWORD {
    FTS_TABTOPARENT = 0x80,    // Tab moves the focus to the parent window
    FTS_DRAGOUT = 0x1000,      // an item can be dragged out as a dropped file
    FTS_ACCEPTFILES = 0x2000,  // dropped files are accepted (and ignored)
    FTS_NONETWORK = 0x8000,    // no network root; network paths are not followed
};

// Notifications to the parent: WM_NOTIFY with an NMFOLDERTREE.
enum : UINT {
    FTN_SELECTED = 0x1204,  // a folder became the current one; value: its kind
    FTN_DRAGOUT = 0x1205,   // before (value 0; nonzero answer cancels) and after (value 1) a drag
    FTN_ACTIVATE = 0x1206,  // an item was double-clicked; value: its kind
};

// The kind of the current folder, as the notifications give it.
enum : LONG {
    FTK_ROOT = 0,     // a drive
    FTK_FOLDER = 1,   // a folder below a root
    FTK_NETWORK = 2,  // an item of the network name space
};

// SelectPath flags.
enum : int {
    FTSP_LIST = 1,    // list the selected folder when its children are not known yet
    FTSP_SHOW = 128,  // only make the folder visible
};

// Item states the tree keeps on its items (the tree-list control's owner bits).
enum : UINT {
    FTIS_ROOT = 0x10000,
    FTIS_NETWORK = 0x20000,
    FTIS_NOREFRESH = 0x40000,  // not checked in the background: removable drives, the network
    FTIS_LISTED = 0x100000,    // its children were listed
};

// The record of every notification. The path stays valid during the call.
struct NMFOLDERTREE {
    NMHDR hdr;
    HTREEITEM hItem;
    LONG value;
    const char *path;
};
static_assert(sizeof(void *) != 4 || offsetof(NMFOLDERTREE, path) == 20, "the path at offset 20 in the 32-bit build");

// One object per tree window, on the user-interface thread. The worker lists
// folders and merges what it found into the items; the window's thread never
// waits for a listing. Stop ends the worker and is called again by WM_DESTROY
// and the destructor; shell calls need COM (or OLE) on the window's thread.
class CFolderTree : public CTreeListCtrl {
public:
    CFolderTree();
    ~CFolderTree() override;

    // Creates the window and starts the worker; false when either fails.
    bool Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id);

    // Selects the folder of path (the current path when null), with relative
    // appended when given; FTSP_ flags. Existing items are followed as far as
    // they go; missing folders of a drive are inserted. 1 when the folder was
    // there, 2 when items were made for it, 0 when nothing was selected.
    int SelectPath(const char *path, const char *relative = nullptr, int flags = 0);

    // The path of the current folder (copied under the tree's lock).
    std::string GetCurrentPath();

    // Ends the worker, within a second unless the system itself blocks it.
    void Stop();

    // Whether the worker still runs.
    bool IsWorkerRunning() const { return m_bRunning.load(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Job;

    static unsigned __stdcall WorkerProc(void *param);
    void Work();
    void InsertRoots(CFileScan &scan);
    void RunJob(CFileScan &scan);
    void MergeChildren(HTREEITEM item, CFileScan &scan, const int *icons);
    void QueueNetworkChildren();

    // Item calls through the direct-call entry; under m_cs from either thread.
    LRESULT Direct(UINT message, WPARAM wParam, LPARAM lParam) const;
    HTREEITEM Parent(HTREEITEM item) const;
    HTREEITEM Child(HTREEITEM item) const;
    HTREEITEM Next(HTREEITEM item) const;
    UINT State(HTREEITEM item, UINT mask) const;
    bool SetState(HTREEITEM item, UINT mask, UINT state, int children = -1) const;
    std::string Text(HTREEITEM item) const;
    std::string PathOf(HTREEITEM item) const;
    HTREEITEM FindChild(HTREEITEM parent, const char *text) const;
    // Roots (parent TVI_ROOT) sort drives first, folders in natural order.
    HTREEITEM InsertFolder(HTREEITEM parent, const char *name, int icon, UINT state) const;

    // The job queue, under m_cs.
    void QueueJob(HTREEITEM item, uint32_t tag, bool busy, bool first = false);
    // Whether a job for item is queued or running; with listing, one that
    // lists the folder: a check only asks whether it has a sub-folder.
    bool IsQueued(HTREEITEM item, bool listing = false) const;
    void ReleaseJob(int index);

    void MakeCurrent(HTREEITEM item, int flags);
    void OnMakeCurrent(HTREEITEM item, int flags);
    void OnSelChanged(const NMTREEVIEWA &nm);
    void OnExpanded(const NMTREEVIEWA &nm);
    LRESULT OnDoubleClick();
    void OnBeginDrag(const NMTREEVIEWA &nm);
    void OnCopy();
    // False for timers that are not the tree's own.
    bool OnTimer(UINT_PTR id);
    void OnQueueEmpty();
    void OnNetworkRoot();
    void QueueBackgroundChecks();
    void CancelStaleJobs();
    LRESULT Notify(UINT code, HTREEITEM item, LONG value, const char *path);
    LONG KindOf(HTREEITEM item) const;

    DWORD m_nStyle = 0;  // FTS_ bits
    PFNTLDIRECT m_pfnDirect = nullptr;
    HCURSOR m_hArrow = nullptr;
    HCURSOR m_hWait = nullptr;

    // Only the window's thread uses these.
    HTREEITEM m_hCurrent = nullptr;
    int m_nKeyTicks = 0;     // keyboard selection countdown (timer 6480)
    int m_nIdleTicks = 0;    // background checks countdown (timer 6481)
    int m_nCancelTicks = 0;  // stale jobs countdown (timer 6482)
    bool m_bBusyTimer = false;
    bool m_bNetworkAsked = false;

    CCriticalSection m_cs;  // guards everything below, and every item change
    std::string m_strCurrent;
    HTREEITEM m_hOpenIcon = nullptr;  // the item that shows the open-folder icon
    int m_nNormalIcon = -1;           // and its icon before
    LONG m_nKind = FTK_ROOT;
    CStrList m_jobs;          // the job queue, each entry with its Job
    CStrList m_networkNames;  // resolved network names, each with its item
    HTREEITEM m_hNetworkRoot = nullptr;
    uint32_t m_nSerial = 0;  // increased with every selection
    uint32_t m_nJobSeq = 0;  // tells jobs apart
    uint32_t m_nRunningTag = 0;
    CFileScan *m_pScan = nullptr;  // the worker's, while it has one

    std::atomic<int> m_nBusy{0};  // queued jobs that keep the wait cursor
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bRunning{false};
    CSemaphore m_semaphore;  // released once per queued job
    CThread m_thread;
};
