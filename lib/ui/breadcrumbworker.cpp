// The breadcrumb box's worker thread: it lists the folders of the menus while the box goes on.
#include "ui/breadcrumb.h"

#include "ui/breadcrumbshared.h"
#include "win/gdi.h"
#include "win/listview.h"
#include "win/ole.h"

#include <cstring>
#include <new>

using namespace crumb;

namespace {

// The entry's name stands right behind its record (see ScanEntry).
const char *EntryName(const ScanEntry *entry)
{
    // Adding 1 steps over one whole record, so the pointer lands on the first character behind it;
    // it borrows the entry's memory.
    return reinterpret_cast<const char *>(entry + 1);
}

}  // namespace

// Returns false when memory, the semaphore or the thread fails, with m_pWorker left empty. On
// success the record belongs to the thread, which deletes it at the end of WorkerProc; the box
// only borrows it.
bool CBreadCrumbCombo::StartWorker()
{
    auto *worker = new (std::nothrow) Worker;
    if (!worker)
        return false;
    if (!worker->semaphore.m_hSemaphore) {
        delete worker;
        return false;
    }
    worker->hOwner = m_hWnd;
    worker->pBox = this;
    {
        // Published before the thread starts, because OnWorker drops a message whose pointer is
        // not m_pWorker.
        CLock lock(g_lock);
        m_pWorker = worker;
    }
    CThread thread;
    if (!thread.Start(WorkerProc, worker, THREAD_PRIORITY_NORMAL, 64 * 1024)) {
        {
            CLock lock(g_lock);
            m_pWorker = nullptr;
        }
        delete worker;
        return false;
    }
    // It ends by itself once told to stop; the box never waits for it.
    thread.Detach();
    return true;
}

// Cuts the tie in both directions under g_lock. WorkerProc takes that lock once more before it
// deletes the record, so the record cannot vanish while these lines use it.
void CBreadCrumbCombo::StopWorker()
{
    CLock lock(g_lock);
    if (!m_pWorker)
        return;
    m_pWorker->state = WORKER_STOPPING;
    m_pWorker->wanted = kStopMenu;
    m_pWorker->pBox = nullptr;
    // The flag ends ListMenu's loop, Stop ends the search and the release wakes a sleeping worker,
    // so it soon finds the new state whatever it is doing.
    m_pWorker->stopping.store(true);
    m_pWorker->scan.Stop();
    m_pWorker->semaphore.Release();
    m_pWorker = nullptr;
}

// Holds a single request: a newer id overwrites one not yet taken. The id being built is passed
// over, since its answer is already on the way.
void CBreadCrumbCombo::RequestMenu(uint32_t id)
{
    CLock lock(g_lock);
    // Before it registered, the worker asks for the last arrow's menu itself.
    if (!m_pWorker || m_pWorker->state != WORKER_RUNNING || id == m_pWorker->building)
        return;
    m_pWorker->wanted = id;
    m_pWorker->semaphore.Release();
}

void CBreadCrumbCombo::OnWorker(WPARAM what, LPARAM lParam)
{
    if (what == 1) {
        {
            CLock lock(g_lock);
            // The worker repeats this post until it is registered, so the pointer is compared, not
            // followed, and the state lets only the first post count.
            if (!m_pWorker || m_pWorker != (Worker *)lParam || m_pWorker->state != WORKER_NEW)
                return;
            m_pWorker->state = WORKER_RUNNING;
        }
        RequestMenu(m_nWantedMenu != kNoMenu ? m_nWantedMenu : MenuId(m_nSegments));
        return;
    }
    if (what != 3)
        return;
    const uint32_t id = (uint32_t)lParam;
    const int arrow = MenuArrow(id);
    if (id == m_nWantedMenu) {
        m_nWantedMenu = kNoMenu;
        ShowMenu(arrow);
    } else if (arrow == m_nMenuArrow && id == MenuId(arrow)) {
        // The open menu was listed again (a drive came or went): show what is there now.
        int count;
        {
            // The worker may swap this list for a new one, so the count is read under the lock.
            CLock lock(g_lock);
            count = m_menus[arrow]->GetCount();
        }
        CListViewCtrl(m_menu).SetItemCountEx(count, LVSICF_NOSCROLL);
    }
}

unsigned __stdcall CBreadCrumbCombo::WorkerProc(void *param)
{
    Worker *worker = (Worker *)param;
    // The shell's icons want COM on the asking thread.
    COleInit ole;
    CDC dc;
    dc.CreateCompatibleDC();
    HGDIOBJ hOldFont = dc.SelectObject(Shared().hFont);
    for (;;) {
        // The time limit lets an unregistered worker announce itself again without a release.
        worker->semaphore.Wait(1000);
        uint32_t id;
        int arrow;
        std::string prefix, next;
        DWORD style;
        const uint32_t mask = GetLogicalDrives();
        {
            CLock lock(g_lock);
            if (worker->state == WORKER_NEW) {
                lock.Unlock();
                // Until the box has taken the record; a box that is gone cannot.
                if (!PostMessageA(worker->hOwner, WM_CRUMB_WORKER, 1, (LPARAM)worker))
                    break;
                continue;
            }
            if (worker->state != WORKER_RUNNING || worker->wanted == kStopMenu)
                break;
            if (worker->wanted == kNoMenu)
                continue;
            id = worker->wanted;
            worker->wanted = kNoMenu;
            const CBreadCrumbCombo &box = *worker->pBox;
            arrow = MenuArrow(id);
            // An id carries the serial of the path it was made for; after a path change it no
            // longer matches.
            if (MenuSerial(id) != box.m_nSerial || arrow > box.m_nSegments)
                continue;
            // The list at hand already answers this id, so it is only reported again. The drives
            // also need an unchanged drive mask.
            if ((uint32_t)box.m_menus[arrow]->GetUserData() == id && (arrow != 0 || mask == box.m_nDriveMask)) {
                PostMessageA(worker->hOwner, WM_CRUMB_WORKER, 3, (LPARAM)id);
                continue;
            }
            // From here RequestMenu ignores this id. What the listing needs is copied now, because
            // it runs without the lock while the path may change.
            worker->building = id;
            prefix = box.PrefixUpTo(arrow);
            style = box.m_nStyle;
            if (arrow < box.m_nSegments)
                next = box.m_strPath.substr((size_t)box.m_segments[arrow].start, (size_t)box.m_segments[arrow].length);
        }

        CStrList *list = new (std::nothrow) CStrList(sizeof(MenuData));
        MenuSize size = {};
        if (list)
            ListMenu(*worker, dc, prefix, arrow, style, next, *list, size);

        CLock lock(g_lock);
        worker->building = kNoMenu;
        CBreadCrumbCombo *box = worker->pBox;
        if (list && worker->state == WORKER_RUNNING && box && MenuSerial(id) == box->m_nSerial &&
            arrow <= box->m_nSegments) {
            // After the swap, list holds the old menu, which is deleted below once the lock is
            // free; a result that came too late is deleted there instead.
            std::swap(box->m_menus[arrow], list);
            box->m_menus[arrow]->SetUserData((intptr_t)id);
            box->m_menuSizes[arrow] = size;
            if (arrow == 0)
                box->m_nDriveMask = mask;
            PostMessageA(worker->hOwner, WM_CRUMB_WORKER, 3, (LPARAM)id);
        }
        lock.Unlock();
        delete list;
    }
    {
        CLock lock(g_lock);
        worker->state = WORKER_ENDED;
        // Still set when the loop ended without StopWorker; clearing it keeps the box from using
        // the record deleted below.
        if (worker->pBox)
            worker->pBox->m_pWorker = nullptr;
        worker->pBox = nullptr;
    }
    PostMessageA(worker->hOwner, WM_CRUMB_WORKER, 2, 0);
    dc.SelectObject(hOldFont);
    delete worker;
    return 0;
}

void CBreadCrumbCombo::ListMenu(Worker &worker, HDC hDC, const std::string &prefix, int arrow, DWORD style,
                                const std::string &next, CStrList &list, MenuSize &size)
{
    const Resources &shared = Shared();
    CFileScan &scan = worker.scan;
    const std::string pattern = arrow == 0 ? std::string(":") : prefix + "\\*";
    uint32_t flags = FS_FOLDERS | FS_ALL_FOLDERS;
    if (!(style & BCS_NONETWORK))
        flags |= FS_NETWORK;
    const int count = scan.Search(pattern.c_str(), flags);
    if (count > 1)
        scan.Sort(SK_NAME, 0);

    int widest = 0;
    auto add = [&](const char *name, int length, int icon, uint8_t kind) {
        SIZE extent = {};
        GetTextExtentPoint32A(hDC, name, length, &extent);
        // Long names count only up to the limit, so one of them cannot widen the whole menu.
        const int width = extent.cx < MENU_MAX_TEXT ? (int)extent.cx : MENU_MAX_TEXT;
        if (width > widest)
            widest = width;
        const MenuData data = {icon, (uint16_t)width, kind, 0};
        list.InsertText(length, name, -1, &data);
    };
    for (int i = 0; i < count && !worker.stopping.load(); ++i) {
        ScanEntry *entry = scan.GetEntry(i);
        const char *name = EntryName(entry);
        int pathLength;
        const char *path = scan.GetPath(i, &pathLength);
        if (!path)
            continue;
        std::string full(path, (size_t)pathLength);
        // A drive is asked about by its root: C: becomes C:\.
        if (arrow == 0 && (entry->attributes & SA_DRIVE) && !(entry->attributes & SA_NETWORK))
            full += '\\';
        const int icon = ShellEntryIcon(scan, entry, full.c_str());
        add(name, (int)strlen(name), icon, (entry->attributes & SA_NETWORK) ? KIND_NETWORK : KIND_FOLDER);
    }
    // A place that could not be listed still leads on along the path.
    if (list.GetCount() == 0 && !(style & BCS_EXISTINGONLY) && !next.empty())
        add(next.data(), (int)next.size(), shared.closedFolderIcon, KIND_NEXT_SEGMENT);

    const int row = g_nMenuRowHeight.load();
    // An empty menu still gets the height of one row.
    const int rows = list.GetCount() > 0 ? list.GetCount() : 1;
    size.width = (widest > MENU_MIN_TEXT ? widest : MENU_MIN_TEXT) + shared.iconWidth + 14;
    size.height = rows * row + 3;
    size.scroll = false;
    if (size.height > MENU_MAX_HEIGHT) {
        // Cuts the height to whole rows plus 3: were the limit 400 and a row 18, 400 % 18 is 4,
        // giving 399, or 22 rows and 3.
        size.height = MENU_MAX_HEIGHT + 3 - MENU_MAX_HEIGHT % row;
        size.scroll = true;
        size.width += GetSystemMetrics(SM_CXVSCROLL);
    }
}
