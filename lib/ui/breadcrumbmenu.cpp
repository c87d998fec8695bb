// The breadcrumb box's menus: the popup list of subfolders, its placement, choosing from it and typing ahead in it.
#include "ui/breadcrumb.h"

#include "ui/breadcrumbshared.h"
#include "text/charclass.h"
#include "ui/controlhook.h"
#include "win/listview.h"

#include <windowsx.h>

#include <cstring>

using namespace crumb;

namespace {

// Type-ahead in the menus: the characters held and when the last one came,
// shared by all boxes of the process (user-interface thread only).
struct TypeAhead {
    // Once this many letters are held, further ones are dropped by OnMenuChar, though they still
    // renew the time limit.
    enum { MAX_HELD = 16 };
    unsigned char held[MAX_HELD];
    int count = 0;
    DWORD lastTick = 0;
};
TypeAhead g_typeAhead;

// Upper case of the ASCII letters and of the Latin-1 letters from 224 on.
unsigned char FoldLetter(unsigned char c)
{
    // 247 and 255 are left alone because subtracting 32 would turn them into unrelated characters
    // (215 and 223); 228 becomes 196 as a letter should.
    if ((c >= 'a' && c <= 'z') || (c >= 224 && c != 247 && c != 255))
        return (unsigned char)(c - 32);
    return c;
}

// Only the name is folded here: held must already be in upper case, as OnMenuChar stores it.
bool StartsWithHeld(const char *name, int length, const unsigned char *held, int count)
{
    if (length < count)
        return false;
    for (int i = 0; i < count; ++i)
        if (FoldLetter((unsigned char)name[i]) != held[i])
            return false;
    return true;
}

}  // namespace

// The path from its start to the end of the given segment, counted from 1; 0 gives an empty
// string, which stands for the root menu. No separator is added, so a caller that appends a name
// has to see to it.
std::string CBreadCrumbCombo::PrefixUpTo(int segment) const
{
    if (segment <= 0)
        return std::string();
    const Segment &last = m_segments[segment - 1];
    return m_strPath.substr(0, (size_t)(last.start + last.length));
}

// A list already built for this path is shown at once. Otherwise the menu's id is noted in
// m_nWantedMenu and the worker is asked for the list, so the call can return with no menu open
// yet. Asking for the menu that is already open does nothing.
void CBreadCrumbCombo::OpenMenu(int arrow)
{
    if (!m_hWnd || arrow < 0 || arrow > m_nSegments || arrow == m_nMenuArrow)
        return;
    // The id joins the arrow and the path's serial: arrow 2 with serial 5 gives 0x03000005. The
    // top byte is at least 1, so an id cannot equal kNoMenu.
    const uint32_t id = MenuId(arrow);
    bool built;
    {
        CLock lock(g_lock);
        // A drive that came or went since the root menu was listed.
        if (arrow == 0) {
            const uint32_t mask = GetLogicalDrives();
            if (mask != m_nDriveMask) {
                m_nDriveMask = mask;
                // With its id gone the root list no longer matches below and is listed again.
                m_menus[0]->SetUserData(kNoMenu);
            }
        }
        built = (uint32_t)m_menus[arrow]->GetUserData() == id;
    }
    if (built) {
        // Drops an earlier request still under way, so that its menu does not replace the one
        // shown now.
        m_nWantedMenu = kNoMenu;
        ShowMenu(arrow);
        return;
    }
    ::SetFocus(m_hWnd);
    HideMenu(false);
    m_nWantedMenu = id;
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    RequestMenu(id);
}

// Unlike HideMenu alone, this also gives up a menu the worker is still listing.
void CBreadCrumbCombo::CloseMenu()
{
    m_nWantedMenu = kNoMenu;
    HideMenu(false);
}

// The arrow and the window are tested separately, because the Left and Right keys reset
// m_nMenuArrow while the window is still visible. The arrow is cleared before the window is
// hidden, so that item requests arriving in between get an empty answer from GetMenuItem.
void CBreadCrumbCombo::HideMenu(bool byFocusLoss)
{
    if (!m_menu.m_hWnd)
        return;
    const bool open = m_nMenuArrow >= 0;
    m_nMenuArrow = -1;
    if (open && byFocusLoss)
        m_nMenuClosedTick = GetTickCount();
    if (IsWindowVisible(m_menu))
        m_menu.ShowWindow(SW_HIDE);
    if (open)
        Invalidate(false);
}

// Needs a list already built for the arrow. The entry to preselect is the segment that follows the
// arrow in the path: arrow 1 of three segments looks for the second, m_segments[1]. The last arrow
// has no such segment and uses the name kept from a segment click, if that click was for this
// arrow.
void CBreadCrumbCombo::ShowMenu(int arrow)
{
    int count;
    MenuSize size;
    int selected = -1;
    std::string next;
    if (arrow < m_nSegments)
        next = m_strPath.substr((size_t)m_segments[arrow].start, (size_t)m_segments[arrow].length);
    else if (arrow == m_nPreselectArrow)
        next = m_strPreselect;
    {
        // Count and size are copied so that the placement below works without holding up the
        // worker.
        CLock lock(g_lock);
        const CStrList &list = *m_menus[arrow];
        count = list.GetCount();
        size = m_menuSizes[arrow];
        if (!next.empty())
            selected = list.FindString(next.c_str(), 0, -1, SLF_NOCASE);
    }
    const int row = g_nMenuRowHeight.load();
    const int scrollWidth = GetSystemMetrics(SM_CXVSCROLL);

    // Below the arrow, kept on the monitor's work area: shortened to whole rows
    // where enough of them fit, else above the box.
    RECT box, part;
    ::GetWindowRect(m_hWnd, &box);
    // The arrow is among the hidden leading parts: the menu hangs from the right edge of the icon
    // area instead.
    if (!GetPartRect(2 * arrow, &part)) {
        part.left = IconAreaRight();
        part.right = part.left + 1;
    }
    POINT origin = {part.left, 0};
    ClientToScreen(m_hWnd, &origin);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT &work = monitor.rcWork;
    int width = size.width, height = size.height;
    bool scroll = size.scroll;
    int x = origin.x, y = box.bottom;
    auto fitRows = [&](int room) {
        // 3 pixels of the height are not rows. With rows of 17 pixels and room for 200, 11 rows
        // fit and the height becomes 190. If that hides entries, the width grows by a scroll bar,
        // unless the size already includes one.
        int rows = (room - 3) / row;
        if (rows < 1)
            rows = 1;
        height = rows * row + 3;
        if (!scroll && rows < count) {
            scroll = true;
            width += scrollWidth;
        }
    };
    if (y + height > work.bottom) {
        const int below = (int)(work.bottom - box.bottom), above = (int)(box.top - work.top);
        const int wanted = count < 4 ? count : 4;
        // Below is kept if up to four rows fit there (71 pixels for rows of 17), or if there is no
        // more room above anyway.
        if (below >= wanted * row + 3 || below >= above) {
            fitRows(below);
        } else {
            if (height > above)
                fitRows(above);
            y = box.top - height;
        }
    }
    // The left edge is checked last, so it wins when the menu is wider than the work area.
    if (x + width > work.right)
        x = work.right - width;
    if (x < work.left)
        x = work.left;

    CListViewCtrl list(m_menu);
    // Only the count is given to the list view; it asks for text and icons row by row through
    // GetMenuItem.
    list.SetItemCountEx(count, 0);
    // The column fills the list's inside, so that no horizontal scroll bar appears.
    list.SetColumnWidth(0, width - 2 * GetSystemMetrics(SM_CXBORDER) - (scroll ? scrollWidth : 0));
    if (selected >= 0) {
        SelectMenuItem(selected);
    } else if (count > 0) {
        // One window serves all the arrows, so a selection from the menu shown before must be
        // cleared. The first row gets the focus mark without being selected, and Enter then
        // chooses nothing.
        const int previous = list.GetNextItem(-1, LVNI_SELECTED);
        if (previous >= 0)
            list.SetItemState(previous, 0, LVIS_SELECTED);
        list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        list.EnsureVisible(0, false);
    }
    // Set before the window is shown, since GetMenuItem takes its rows from the list of this
    // arrow.
    m_nMenuArrow = arrow;
    m_nFocusPart = 2 * arrow;
    // As a drop-down list: the menu is not activated and the box keeps the
    // focus, passing the keys on; the dialog stays the active window.
    ::SetFocus(m_hWnd);
    ::SetWindowPos(m_menu, HWND_TOP, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    Invalidate(false);
}

void CBreadCrumbCombo::GetMenuItem(NMLVDISPINFOA *info) const
{
    LVITEMA &item = info->item;
    // Empty text and no icon are filled in first, so that the early returns below leave a valid
    // answer for a closed menu or a row the list no longer has.
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
        item.pszText[0] = 0;
    if (item.mask & LVIF_IMAGE)
        item.iImage = I_IMAGENONE;
    if (m_nMenuArrow < 0)
        return;
    CLock lock(g_lock);
    const CStrList &list = *m_menus[m_nMenuArrow];
    int length;
    const char *name = list.GetString(item.iItem, &length);
    if (!name)
        return;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        // One character is kept for the terminating zero; a longer name is cut.
        const int copied = length < item.cchTextMax - 1 ? length : item.cchTextMax - 1;
        memcpy(item.pszText, name, (size_t)copied);
        item.pszText[copied] = 0;
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = ((const MenuData *)list.GetDataPtr(item.iItem))->icon;
}

// The box keeps the focus while its menu is open, and a list view without it
// draws its selected row like any other on the menu colour: the row is drawn
// in the highlight colours here, as a menu shows the row it would choose.
LRESULT CBreadCrumbCombo::DrawMenuItem(NMLVCUSTOMDRAW *draw) const
{
    switch (draw->nmcd.dwDrawStage) {
    // Without this answer the list view would not send the per-row stage handled next.
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        if (CListViewCtrl(m_menu).GetItemState((int)draw->nmcd.dwItemSpec, LVIS_SELECTED)) {
            // With the selected state left on, the list view would use its own selection colours
            // instead of the two set here.
            draw->nmcd.uItemState &= ~(UINT)(CDIS_SELECTED | CDIS_FOCUS);
            draw->clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
            draw->clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
        }
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

// Name and data are copied under the lock, then the menu is closed before SetPath changes the path
// and notifies the parent. CloseMenu resets m_nMenuArrow, hence the local copy of the arrow.
void CBreadCrumbCombo::ChooseMenuItem(int index)
{
    const int arrow = m_nMenuArrow;
    if (arrow < 0)
        return;
    std::string name;
    MenuData data = {};
    {
        CLock lock(g_lock);
        const CStrList &list = *m_menus[arrow];
        int length;
        const char *text = list.GetString(index, &length);
        if (!text)
            return;
        name.assign(text, (size_t)length);
        data = *(const MenuData *)list.GetDataPtr(index);
    }
    std::string path = PrefixUpTo(arrow);
    if (arrow == 0) {
        // A network entry "server" becomes "\\server"; a drive entry is already a whole path.
        path = data.kind == KIND_NETWORK ? "\\\\" + name : name;
    } else {
        // A prefix that ends in a separator, such as a drive root, must not get a second one.
        if (path.back() != '\\' && path.back() != '/')
            path += '\\';
        path += name;
    }
    CloseMenu();
    ::SetFocus(m_hWnd);
    // A path that is too long, or the present one in whatever case, is dropped; the menu is closed
    // all the same.
    if (path.size() > MAX_PATH_LENGTH ||
        (path.size() == m_strPath.size() && CompareNoCaseN(path.data(), m_strPath.data(), (int)path.size()) == 0))
        return;
    int type = BCT_FOLDER;
    // Tested first, because folders chosen further down a network path count as network too.
    if (path[0] == '\\' && path[1] == '\\')
        type = BCT_NETWORK;
    else if (arrow == 0)
        type = BCT_DRIVE;
    SetPath(path.data(), (int)path.size(), data.icon, type, nullptr);
}

// Typing "d" then "o" in time looks for "DO", starting at the selected row so that it may stay
// there. Typing "d" twice steps to the next name with D.
void CBreadCrumbCombo::OnMenuChar(unsigned char c)
{
    // Enter, Escape and Backspace also arrive as characters and are not part of a name.
    if (c < 32 || m_nMenuArrow < 0)
        return;
    TypeAhead &typed = g_typeAhead;
    const DWORD now = GetTickCount();
    // The time allowed since the last letter grows with the letters held: 750 ms after one or two,
    // 1000 ms after more.
    const DWORD limit = typed.count == 0 ? 500 : typed.count <= 2 ? 750 : 1000;
    // The unsigned difference stays right when the tick count wraps around to zero.
    if (now - typed.lastTick > limit)
        typed.count = 0;
    const unsigned char letter = FoldLetter(c);
    if (typed.count == 1 && typed.held[0] == letter)
        typed.count = 0;
    const bool continued = typed.count > 0;
    if (typed.count < TypeAhead::MAX_HELD)
        typed.held[typed.count++] = letter;
    typed.lastTick = now;

    CListViewCtrl view(m_menu);
    const int selected = view.GetNextItem(-1, LVNI_SELECTED);
    int found = -1;
    {
        CLock lock(g_lock);
        const CStrList &list = *m_menus[m_nMenuArrow];
        const int count = list.GetCount();
        auto search = [&](int start, int held) {
            for (int i = 0; i < count; ++i) {
                // The search wraps past the end, so a start of selected + 1 on the last row
                // continues at row 0.
                const int index = (start + i) % count;
                int length;
                const char *name = list.GetString(index, &length);
                if (StartsWithHeld(name, length, typed.held, held))
                    return index;
            }
            return -1;
        };
        if (count > 0) {
            found = search(continued ? (selected > 0 ? selected : 0) : selected + 1, typed.count);
            // Nothing starts with the whole text: the new letter begins a search of its own, after
            // the selected row.
            if (found < 0 && continued) {
                typed.held[0] = letter;
                typed.count = 1;
                found = search(selected + 1, 1);
            }
        }
    }
    if (found >= 0)
        SelectMenuItem(found);
}

void CBreadCrumbCombo::SelectMenuItem(int index)
{
    CListViewCtrl view(m_menu);
    // One item at most is selected; clearing all of them would visit every row.
    const int previous = view.GetNextItem(-1, LVNI_SELECTED);
    if (previous >= 0 && previous != index)
        view.SetItemState(previous, 0, LVIS_SELECTED | LVIS_FOCUSED);
    view.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    view.EnsureVisible(index, false);
}

LRESULT CALLBACK CBreadCrumbCombo::MenuProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(MenuProc, hWnd, message, lParam, &result))
        return result;
    CBreadCrumbCombo *box = (CBreadCrumbCombo *)GetWindowLongPtrA(hWnd, GWLP_USERDATA);
    // Messages that come while the window is not, or no longer, the box's menu go straight to the
    // previous procedure.
    if (!box || box->m_menu.m_hWnd != hWnd)
        return CallPreviousProc(hWnd, message, wParam, lParam);
    return box->OnMenuMessage(message, wParam, lParam);
}

LRESULT CBreadCrumbCombo::OnMenuMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        // The click is still delivered, but the popup does not become the active window.
        return MA_NOACTIVATE;
    case WM_SETFOCUS:
        // Its scroll bar may pull the focus over: the box keeps it.
        ::SetFocus(m_hWnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: {
        // Handled here: the list view would take the focus on a click.
        const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int index = CListViewCtrl(m_menu).HitTest(point);
        // Pressing selects the row and remembers it; releasing chooses only on that same row, so
        // dragging off it before release cancels the click.
        if (message != WM_LBUTTONUP) {
            m_nMenuPressed = index;
            if (index >= 0)
                SelectMenuItem(index);
        } else if (index >= 0 && index == m_nMenuPressed) {
            ChooseMenuItem(index);
        }
        return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 0;
    case WM_GETDLGCODE:
        // Keeps a dialog from taking Enter, Escape, Tab and the arrow keys for itself.
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_RETURN: {
            const int selected = CListViewCtrl(m_menu).GetNextItem(-1, LVNI_SELECTED);
            if (selected >= 0)
                ChooseMenuItem(selected);
            return 0;
        }
        case VK_ESCAPE:
            CloseMenu();
            ::SetFocus(m_hWnd);
            return 0;
        case VK_LEFT:
        case VK_RIGHT: {
            const int arrows = m_nSegments + 1;
            // Adding arrows - 1 steps left without a negative remainder: with 4 arrows, left from
            // 0 gives 3, and right from 3 gives 0.
            const int next = (m_nMenuArrow + (wParam == VK_RIGHT ? 1 : arrows - 1)) % arrows;
            // With a single arrow, next is the arrow already open, and OpenMenu would return at
            // once. The window stays visible, so a list already built replaces the old one in
            // place.
            m_nMenuArrow = -1;
            OpenMenu(next);
            return 0;
        }
        default:
            break;
        }
        break;
    case WM_CHAR:
        OnMenuChar((unsigned char)wParam);
        return 0;
    default:
        break;
    }
    // Keys not handled above, such as Up, Down and Page Down, move the selection in the list view
    // itself.
    return CallPreviousProc(m_menu, message, wParam, lParam);
}
