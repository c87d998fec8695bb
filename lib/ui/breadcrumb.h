// CBreadCrumbCombo: an editable combo box shown as an address bar of clickable path segments, with subfolder menus.
#pragma once

#include "text/strlist.h"
#include "win/combobox.h"
#include "win/theme.h"

#include <cstdint>
#include <string>
#include <vector>

// Style bits, given to Attach or Create, and taken again from the window
// style whenever a caller sets GWL_STYLE.
enum : DWORD {
    BCS_DRAGOUT = 0x1,        // the path can be dragged out of the icon area
    BCS_ACCEPTFILES = 0x2,    // a file or folder dropped on the box becomes the path
    BCS_TYPEDHISTORY = 0x4,   // a committed typed path goes to the top of the drop-down list (16 at most)
    BCS_BACKFORWARD = 0x8,    // every new path is recorded for Back and Forward
    BCS_EXISTINGONLY = 0x10,  // a path that does not exist is refused
    BCS_TABTOPARENT = 0x40,   // Tab gives the focus to the parent window
    BCS_NONETWORK = 0x100,    // paths of two leading separators are refused; menus list no network
    BCS_NOCRUMBS = 0x200,     // no segment view: the edit is shown all the time
    BCS_ALL = 0x35F,
};

// Notifications to the parent (WM_NOTIFY, idFrom the box's id), each with an NMBREADCRUMB.
enum : UINT {
    BCN_PATHCHANGED = 0x1208,  // a new path was set by any means; value 1
    BCN_DRAGPATH = 0x1209,     // before and after the path is dragged out; value the path type.
                               // A nonzero answer to the first keeps the drag from starting.
};

struct NMBREADCRUMB {
    NMHDR hdr;
    int item;  // 0
    uint32_t value;
    const char *path;  // valid during the notification only
};

// Path types.
enum : int {
    BCT_NETWORK = 0,  // a place of the network name space
    BCT_FOLDER = 1,   // a path that exists (normally a folder)
    BCT_DRIVE = 2,    // a drive root, X:
    BCT_MISSING = 3,  // a path whose attributes cannot be read
};

// HitTest results besides a part index (0 and up).
enum : int {
    BCHT_NOWHERE = -1,  // outside the box
    BCHT_ICON = -2,     // the path's icon at the left
    BCHT_EMPTY = -3,    // right of the last part, left of the drop button
    BCHT_BUTTON = -4,   // the combo box's drop button
};

// Private messages and commands.
enum : UINT {
    WM_CRUMB_WORKER =
        0x3417,  // posted by the worker: wParam 1 started (lParam its record), 2 ended, 3 menu lParam ready
    ID_CRUMB_COPYPATH = 13336,
    ID_CRUMB_COPYSEGMENT = 13337,
};

// The row: part 0 is the arrow after the icon (the root menu: drives and the
// network), part 2k-1 the text of segment k, part 2k the arrow after segment
// k, whose menu lists the subfolders of the path up to segment k.
//
// A worker thread of the box lists the folders for the menus; the box never
// waits for it. Everything the worker reads or writes of a box (the path, its
// segments, the menu lists) is guarded by one lock shared by all boxes of the
// process. The box lives from Attach or Create until its window is destroyed
// or the object is; the worker ends by itself within a second after that.
//
// The owner passes WM_MEASUREITEM and WM_DRAWITEM of the box's drop-down
// list to GetItemHeight and DrawItem. All calls on the user-interface thread.
class CBreadCrumbCombo : public CComboBox {
public:
    enum : int {
        MAX_PATH_LENGTH = 251,
        MAX_SEGMENTS = 32,
        MENU_COUNT = MAX_SEGMENTS + 1,
        MAX_PARTS = 2 * MAX_SEGMENTS + 1,
        HISTORY_MAX = 16,
        BACKFORWARD_MAX = 64,
    };

    CBreadCrumbCombo();
    ~CBreadCrumbCombo();
    CBreadCrumbCombo(const CBreadCrumbCombo &) = delete;
    CBreadCrumbCombo &operator=(const CBreadCrumbCombo &) = delete;

    // Takes over an existing editable combo box (CBS_DROPDOWN, owner-drawn
    // with strings); style holds BCS_ bits. False when the box cannot be set
    // up; the combo box is then left as it was.
    bool Attach(DWORD style, HWND hCombo);
    // Makes a combo box (window style bits in the high word of style, BCS_
    // bits in the low word) and takes it over; it is destroyed again on failure.
    bool Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id);
    // Gives the combo box back as it was (the window stays), stops the worker
    // and forgets the path: the object can be attached again.
    void Detach();

    // Makes text (at most MAX_PATH_LENGTH characters) a full path and shows it.
    // 1 when it is now the path (or was already: then nothing is sent), 0 when refused.
    int SetCrumbPath(const char *text);
    const std::string &GetCrumbPath() const { return m_strPath; }
    int GetPathType() const { return m_nPathType; }

    // true: segment view; false: the edit all the time (BCS_NOCRUMBS).
    void SetView(bool crumbs);
    bool GetView() const { return !(m_nStyle & BCS_NOCRUMBS); }
    DWORD GetCrumbStyle() const { return m_nStyle; }

    // Edit mode: the edit is shown over the segment view.
    bool IsEditing() const { return m_bEditShown && GetView(); }
    // The edit's text was changed and not yet taken, shown or not.
    bool HasChangedText() const { return (m_bEditShown && m_bTextChanged) || m_bHasPending; }
    void StartEdit();
    // The owner's OK while the edit is in use (segment view only): takes the
    // typed text (or the one kept when the edit lost the focus) as the path
    // and gives the focus back to the box.
    void Commit();
    // Leaves edit mode and shows the path again.
    void CancelEdit();

    // Back and forward through the recorded paths (BCS_BACKFORWARD); false when there is none.
    bool GoBack();
    bool GoForward();

    // The part under a client point: a part index, or BCHT_...
    int HitTest(POINT point) const;
    // Number of parts (2 × segments + 1) and the client rectangle of a shown
    // part; false for a part that is hidden (leading parts that do not fit).
    int GetPartCount() const { return 2 * m_nSegments + 1; }
    bool GetPartRect(int part, RECT *rect) const;
    int GetHotPart() const { return m_nHotPart; }
    int GetFocusPart() const { return m_nFocusPart; }
    // The popup list of the menus, and the arrow whose menu it shows (-1 none).
    HWND GetMenuWindow() const { return m_menu.m_hWnd; }
    int GetOpenMenu() const { return m_nMenuArrow; }
    // Opens the menu of arrow k (0 ... segments); it shows once the worker has listed it.
    void OpenMenu(int arrow);
    void CloseMenu();

    // For the owner's WM_MEASUREITEM: the height of the drop-down list's items.
    static int GetItemHeight();
    // For the owner's WM_DRAWITEM of the drop-down list.
    void DrawItem(const DRAWITEMSTRUCT *item) const;

private:
    struct Segment {
        int start, length, width;
    };
    struct Part {
        int left, right;  // without the scroll offset
    };
    struct MenuSize {
        int width, height;
        bool scroll;
    };
    struct Worker;

    static LRESULT CALLBACK BoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MenuProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static unsigned __stdcall WorkerProc(void *param);
    static void ListMenu(Worker &worker, HDC hDC, const std::string &prefix, int arrow, DWORD style,
                         const std::string &next, CStrList &list, MenuSize &size);

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMenuMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Previous(UINT message, WPARAM wParam, LPARAM lParam);

    bool CreateChildren();
    // What a box holds before Attach and after Detach.
    void ResetState();
    bool StartWorker();
    void StopWorker();
    void OnWorker(WPARAM what, LPARAM lParam);
    void RequestMenu(uint32_t id);
    uint32_t MenuId(int arrow) const { return ((uint32_t)(arrow + 1) << 24) | m_nSerial; }

    // SetPathText takes a text the way SetCrumbPath does (makeFull: through the
    // platform's full path); SetPath shows a normalised path with a known icon
    // and type and always notifies, with notified as the text when given.
    int SetPathText(const char *text, bool makeFull);
    void SetPath(const char *path, int length, int icon, int type, const char *notified);
    void SplitAndLayout(const char *path, int length);
    void LayoutVisibleParts();
    void ShowPathText();
    LRESULT Notify(UINT code, uint32_t value, const char *path);

    void OnPaint();
    void PaintRow(HDC hDC, const RECT &client);
    void PaintIcon(HDC hDC, const RECT &area) const;
    void PlaceEdit();
    int ArrowWidth() const;
    RECT InnerRect() const;
    int IconAreaRight() const;

    void OnLButtonDown(POINT point, WPARAM keys);
    void OnMouseMove(POINT point);
    void OnLButtonUp(POINT point);
    void OnContextMenu(POINT point);
    void OnKeyDown(WPARAM key);
    UINT OnGetDlgCode(const MSG *msg) const;
    void SetHotPart(int part);
    void ClickSegment(int segment);
    void DragPathOut();
    void CopyText(bool segment);
    void OnDropFiles(HDROP hDrop);
    void OnCloseUp();
    void OnStyleChanging(STYLESTRUCT *style);

    void ShowEdit(bool focus);
    void HideEdit();
    void CommitTyped();
    void AddTypedHistory();
    void SetEditText(const char *text);

    // The menu window.
    void ShowMenu(int arrow);
    void HideMenu(bool byFocusLoss);
    void ChooseMenuItem(int index);
    void OnMenuChar(unsigned char c);
    void SelectMenuItem(int index);
    void GetMenuItem(NMLVDISPINFOA *info) const;
    LRESULT DrawMenuItem(NMLVCUSTOMDRAW *draw) const;
    std::string PrefixUpTo(int segment) const;

    DWORD m_nStyle = 0;
    CWindow m_edit;
    CWindow m_menu;
    CTheme m_theme;
    int m_nId = 0;

    // Guarded by the shared lock while a worker runs: the worker reads them.
    std::string m_strPath;
    Segment m_segments[MAX_SEGMENTS];
    int m_nSegments = 0;
    uint32_t m_nSerial = 1;
    CStrList *m_menus[MENU_COUNT] = {};  // per arrow: folder names with a MenuData block; user word the id built for
    MenuSize m_menuSizes[MENU_COUNT] = {};
    uint32_t m_nDriveMask = 0;
    Worker *m_pWorker = nullptr;

    int m_nPathIcon = -1;
    int m_nPathType = BCT_MISSING;
    Part m_parts[MAX_PARTS] = {};
    int m_nFirstVisible = 0;
    int m_nScrollOffset = 0;
    int m_nHotPart = -1;
    int m_nFocusPart = -1;

    bool m_bEditShown = false;
    bool m_bTextChanged = false;
    bool m_bSettingText = false;
    bool m_bHasPending = false;
    std::string m_strPending;

    int m_nMenuArrow = -1;
    int m_nMenuPressed = -1;     // the menu item under the pressed mouse
    uint32_t m_nWantedMenu = 0;  // the id of a menu to open once the worker has built it
    DWORD m_nMenuClosedTick = 0;
    int m_nPreselectArrow = -1;  // after a segment click: its arrow, and the name the menu selects
    std::string m_strPreselect;
    int m_nContextSegment = 0;  // the segment whose text was right-clicked, 0 none

    bool m_bIconDown = false;
    POINT m_ptDown = {};
    bool m_bTracking = false;
    bool m_bForcingStyle = false;
    int m_nPlaceTicks = 0;

    std::vector<std::string> m_backForward;
    int m_nBackForward = -1;
    bool m_bNavigating = false;
};
