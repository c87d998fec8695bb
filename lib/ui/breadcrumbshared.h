// What the breadcrumb box's files share: the process-wide lock, fonts and images, the worker record, the shell
// look-ups.
#pragma once

#include "files/filescan.h"
#include "ui/breadcrumb.h"
#include "win/sync.h"

#include <atomic>
#include <cstdint>

namespace crumb {

// Guards every worker record, and of every box the path, its segments, the
// serial, the drive mask and the menu lists: the data a worker reads or writes.
extern CCriticalSection g_lock;

// Made once per process by the first box, on the user-interface thread, and
// only read afterwards (by workers too). Never freed: boxes come and go.
struct Resources {
    HFONT hFont;     // the icon title font: segments, menus, history items
    HFONT hMarlett;  // arrows and the drop button, same size
    int fontHeight;
    HIMAGELIST hSmallImages;  // the system's small-icon image list (not ours)
    int iconWidth, iconHeight;
    int closedFolderIcon;
    char systemDrive[4];  // "C:\"
};
const Resources &Shared();

// Of a menu list entry: the 8-byte data block.
struct MenuData {
    int32_t icon;
    uint16_t width;  // text width in pixels
    uint8_t kind;
    uint8_t spare;
};
static_assert(sizeof(MenuData) == 8, "a menu entry's data block is 8 bytes");

enum : uint8_t {
    KIND_FOLDER = 0,
    KIND_NETWORK = 1,
    KIND_NEXT_SEGMENT = 2,  // the path's own next segment, offered where nothing could be listed
};

// Menu geometry.
enum : int {
    MENU_COLUMN = 250,    // the list view's column at creation
    MENU_MAX_TEXT = 280,  // a text wider than this is cut
    MENU_MIN_TEXT = 90,
    MENU_MAX_HEIGHT = 450,  // taller menus scroll
    MENU_INITIAL_WIDTH = 280,
};

// The height of a menu row, measured by the first menu window of the process.
extern std::atomic<int> g_nMenuRowHeight;

// The worker's record. Made by the box and handed to the thread, which frees
// it when it ends; the box touches it only under g_lock and only while pBox
// points at it.
enum : int {
    WORKER_NEW = 0,  // not registered with its box yet
    WORKER_RUNNING = 1,
    WORKER_STOPPING = 2,  // the box let it go: it must not touch the box again
    WORKER_ENDED = 3,
};
constexpr uint32_t kNoMenu = 0;
constexpr uint32_t kStopMenu = 0xFFFFFFFF;

inline int MenuArrow(uint32_t id)
{
    return (int)(id >> 24) - 1;
}
inline uint32_t MenuSerial(uint32_t id)
{
    return id & 0xFFFFFF;
}

// Shell look-ups, all in one place. Each returns an index into the system's
// small-icon image list, -1 when the shell gives none.
// The icon of an existing path with the attributes it has (OS attribute bits).
int ShellPathIcon(const char *path, uint32_t attributes);
// The icon of a drive root such as "C:\".
int ShellDriveIcon(const char *root);
// The icon of a folder of that name, without touching anything on disk.
int ShellFolderIcon();
// The icon of a listed entry (full path given).
int ShellEntryIcon(CFileScan &scan, ScanEntry *entry, const char *path);
// A path of two leading separators in the form the network name space gives
// it, into buffer; the length, or -1 when it does not fit.
int NormaliseNetworkPath(const char *path, char *buffer, int size);

}  // namespace crumb

struct CBreadCrumbCombo::Worker {
    HWND hOwner;
    CBreadCrumbCombo *pBox;  // null once the box let the worker go
    int state = crumb::WORKER_NEW;
    uint32_t wanted = crumb::kNoMenu;
    uint32_t building = crumb::kNoMenu;
    std::atomic<bool> stopping{false};  // read by the worker without the lock, between entries
    CSemaphore semaphore{1, 1};
    CFileScan scan;
};
