// CBreadCrumbCombo: taking over the combo box, the path and its segments, drawing, mouse and keyboard, edit mode.
#include "ui/breadcrumb.h"

#include "ui/breadcrumbshared.h"
#include "ui/controlhook.h"
#include "text/charclass.h"
#include "win/clipboard.h"
#include "win/gdi.h"
#include "win/listview.h"
#include "win/menu.h"
#include "win/ole.h"

#include <commctrl.h>
#include <shellapi.h>
#include <vsstyle.h>
#include <windowsx.h>

#include <cstring>

namespace crumb {

// Turns an ordinary combo box into a path field that shows either clickable segments with arrows
// or an edit. Attach subclasses the box, its edit and a list view used for the menus, and the
// window procedures find their object again through GWLP_USERDATA. Path changes go through
// SetPathText or ClickSegment to SetPath, which splits the path, lays out the parts, repaints and
// notifies the parent. The view style and m_bEditShown together decide whether a message is
// handled here or goes on to the combo box's own procedure. SplitAndLayout replaces the path,
// segments and menu ids under g_lock, and Detach must stop the worker before any of that is reset.
CCriticalSection g_lock;

namespace {

// Gathers the fonts, icon sizes and icon indexes that all boxes draw with. Each query has a
// fallback or leaves its field zero, so the function cannot fail as a whole.
Resources MakeResources()
{
    // The menus are list views: their class must be registered whoever hosts the box.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    Resources r = {};
    LOGFONTA title = {};
    if (SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(title), &title, 0))
        r.hFont = CreateFontIndirectA(&title);
    // The stock font replaces an icon-title font that could not be had, and title is filled again
    // from it because the Marlett font below takes its height from title.
    if (!r.hFont) {
        r.hFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
        GetObjectA(r.hFont, sizeof(title), &title);
    }
    LOGFONTA marlett = {};
    marlett.lfHeight = title.lfHeight;
    // Marlett is a symbol font; asked for with a text character set, the font mapper could choose
    // another face and the arrows would come out as digits.
    marlett.lfCharSet = SYMBOL_CHARSET;
    strcpy(marlett.lfFaceName, "Marlett");
    r.hMarlett = CreateFontIndirectA(&marlett);

    CDC dc;
    dc.CreateCompatibleDC();
    // A memory DC is enough to measure the font, so no window is needed yet. The old font goes
    // back before dc is destroyed.
    HGDIOBJ hOld = dc.SelectObject(r.hFont);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    dc.SelectObject(hOld);
    r.fontHeight = metrics.tmHeight;

    SHFILEINFOA info = {};
    // With SHGFI_SYSICONINDEX the return value is the system image list itself. It belongs to the
    // shell and must not be destroyed, which is why the menu list view is created with
    // LVS_SHAREIMAGELISTS.
    r.hSmallImages = (HIMAGELIST)SHGetFileInfoA("C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    if (!r.hSmallImages || !ImageList_GetIconSize(r.hSmallImages, &r.iconWidth, &r.iconHeight)) {
        r.iconWidth = GetSystemMetrics(SM_CXSMICON);
        r.iconHeight = GetSystemMetrics(SM_CYSMICON);
    }
    r.closedFolderIcon = ShellFolderIcon();

    char windows[MAX_PATH] = "";
    const UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
    // "C:\WINDOWS" gives "C:\". A Windows directory that does not begin with a letter and a colon
    // leaves systemDrive zeroed.
    if (length >= 2 && windows[1] == ':') {
        r.systemDrive[0] = windows[0];
        r.systemDrive[1] = ':';
        r.systemDrive[2] = '\\';
    }
    return r;
}

}  // namespace

const Resources &Shared()
{
    // Built on the first call; the language makes other threads calling at that moment wait until
    // it is complete, so callers need no lock.
    static const Resources resources = MakeResources();
    return resources;
}

// 0 means not measured yet. A CreateChildren that finds 0 measures the rows of its own list view
// and stores the result, and boxes created later reuse it.
std::atomic<int> g_nMenuRowHeight{0};

}  // namespace crumb

using namespace crumb;

namespace {

constexpr UINT_PTR kHoverTimer = 0x3418;  // 100 ms while the drop-down list is open
constexpr UINT_PTR kPlaceTimer = 0x3419;  // 250 ms, three times: the combo box moves its edit back now and then
// Added to the measured text width of a segment: a name 40 pixels wide gets a part of 48, and as
// the text is drawn centred, 4 pixels stay free on either side.
constexpr int kTextPadding = 8;
// CBS_DROPDOWN gives the box the edit child that Attach looks for. CBS_HASSTRINGS makes an
// owner-drawn box keep its item texts, which DrawItem and the typed history read back with
// GetLBText.
constexpr DWORD kForcedStyle = CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_AUTOHSCROLL | CBS_HASSTRINGS;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Needs a terminated text: an empty one fails on its first character, and a lone separator fails
// on the terminator behind it, so nothing past the end is read.
bool IsNetworkPath(const char *path)
{
    return IsSeparator(path[0]) && IsSeparator(path[1]);
}

// The length is tested first, so both characters exist when they are read. "C:" passes and "C:\"
// does not; a caller that accepts the root as well passes the first two characters.
bool IsDriveText(const char *path, size_t length)
{
    return length == 2 && path[1] == ':' && IsCharClass((unsigned char)path[0], CC_UPPER | CC_LOWER);
}

// Unequal lengths end the test before any character is compared, so neither text needs a
// terminator. That lets callers pass prefixes of longer paths.
bool EqualNoCase(const char *a, size_t aLength, const char *b, size_t bLength)
{
    return aLength == bLength && CompareNoCaseN(a, b, (int)aLength) == 0;
}

// Null for a window without a box. Detach also uses it to see whether a window still points to
// this object before it touches the window's hook.
CBreadCrumbCombo *FromWindow(HWND hWnd)
{
    return (CBreadCrumbCombo *)GetWindowLongPtrA(hWnd, GWLP_USERDATA);
}

// GetKeyState sets the top bit, making the SHORT negative, while the key is down. It tells the
// state as of the message being handled, not of this instant.
bool KeyDown(int key)
{
    return GetKeyState(key) < 0;
}

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    // SetCursor returns the cursor it replaces; the destructor puts that one back, so each early
    // return in LookUpPath restores it.
    CWaitCursor() : m_hOld(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { SetCursor(m_hOld); }
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;

private:
    HCURSOR m_hOld;
};

// The icon and type of a path that was made full and normalised.
void LookUpPath(const char *path, int *icon, int *type)
{
    // The attribute queries below can take seconds on a network path or a sleeping drive, and they
    // run on the calling thread.
    CWaitCursor wait;
    *icon = -1;
    *type = BCT_MISSING;
    char resolved[MAX_PATH];
    const size_t length = strlen(path);
    // Three cases: a network path is looked up in its normalised form, a bare drive through its
    // root, anything else as it stands. A failure in any of them returns with the defaults set
    // above, no icon and BCT_MISSING.
    if (IsNetworkPath(path)) {
        if (NormaliseNetworkPath(path, resolved, sizeof(resolved)) < 0)
            return;
    } else if (IsDriveText(path, length)) {
        // To Windows "C:" alone means the current directory on that drive, so the root "C:\" is
        // queried instead.
        const char root[4] = {path[0], ':', '\\', 0};
        if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES)
            return;
        *type = BCT_DRIVE;
        *icon = ShellDriveIcon(root);
        return;
    } else {
        // Precondition: path and its terminator fit in MAX_PATH characters.
        strcpy(resolved, path);
    }
    const DWORD attributes = GetFileAttributesA(resolved);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    *type = IsNetworkPath(path) ? BCT_NETWORK : BCT_FOLDER;
    // Translates the file attributes into the SA_ bits ShellPathIcon takes. A hidden, writable
    // folder gives SA_READ, SA_WRITE, SA_FOLDER and SA_HIDDEN.
    uint32_t bits = SA_READ;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        bits |= SA_WRITE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        bits |= SA_FOLDER;
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        bits |= SA_HIDDEN;
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        bits |= SA_SYSTEM;
    *icon = ShellPathIcon(resolved, bits);
}

}  // namespace

CBreadCrumbCombo::CBreadCrumbCombo()
{
    // The lists must exist before ResetState, which empties each of them. The data block of every
    // entry is one MenuData.
    for (CStrList *&list : m_menus)
        list = new CStrList(sizeof(MenuData));
    ResetState();
}

// Detach comes first: it stops the worker and then empties the lists through ResetState, so they
// may be deleted only afterwards.
CBreadCrumbCombo::~CBreadCrumbCombo()
{
    Detach();
    for (CStrList *list : m_menus)
        delete list;
}

// Takes over an existing combo box. Returns false when this object already has a window, when
// hCombo is no window or when it has no edit child; in those cases nothing has been changed. A
// failure after the subclassing is undone through Detach.
bool CBreadCrumbCombo::Attach(DWORD style, HWND hCombo)
{
    if (m_hWnd || !::IsWindow(hCombo))
        return false;
    const Resources &shared = Shared();
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetComboBoxInfo(hCombo, &info) || !info.hwndItem)
        return false;
    m_hWnd = hCombo;
    m_edit.m_hWnd = info.hwndItem;
    m_nId = GetDlgCtrlID();
    m_nStyle = style & BCS_ALL;
    // The user data is set before the hook goes in, so the first message that reaches BoxProc
    // already finds its object. The edit is treated in the same order.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
    SubclassControl(m_hWnd, BoxProc);
    SetWindowLongPtrA(m_edit, GWLP_USERDATA, (LONG_PTR)this);
    SubclassControl(m_edit, EditProc);
    // Changing the style sends WM_STYLECHANGING to the hook just installed. The flag keeps
    // OnStyleChanging from reading this call as a new set of BCS_ flags and overwriting m_nStyle.
    m_bForcingStyle = true;
    const DWORD windowStyle = GetStyle();
    // The low byte keeps just the bits in 0xF2, then the forced ones are added. A box made as
    // CBS_DROPDOWNLIST (3) thus becomes CBS_DROPDOWN: 3 & 0xF2 is 2.
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, (LONG_PTR)((windowStyle & ~0xFFu) | (windowStyle & 0xF2) | kForcedStyle));
    m_bForcingStyle = false;

    if (!CreateChildren()) {
        Detach();
        return false;
    }
    m_bEditShown = !GetView();
    m_edit.ShowWindow(m_bEditShown ? SW_SHOWNA : SW_HIDE);
    DragAcceptFiles(m_hWnd, (m_nStyle & BCS_ACCEPTFILES) != 0);
    RECT client;
    GetClientRect(&client);
    // Both messages are posted, so they run once the caller is back in its message loop. WM_SIZE
    // lays out the parts, moves the edit and starts the placing timer; WM_SETFONT sets the item
    // heights again after the combo box has taken the font.
    PostMsg(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    PostMsg(WM_SETFONT, (WPARAM)shared.hFont, TRUE);
    return true;
}

bool CBreadCrumbCombo::Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id)
{
    if (m_hWnd)
        return false;
    // The three flags removed here are kept out of the window's style; they reach the object
    // through the unmasked style passed to Attach below.
    const DWORD windowStyle = (style & ~(DWORD)(BCS_DRAGOUT | BCS_TYPEDHISTORY | BCS_BACKFORWARD)) | kForcedStyle;
    HWND hCombo = CreateWindowExA(exStyle | WS_EX_ACCEPTFILES, "COMBOBOX", "", windowStyle, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, hParent, (HMENU)(UINT_PTR)id,
                                  (HINSTANCE)GetWindowLongPtrA(hParent, GWLP_HINSTANCE), nullptr);
    if (!hCombo)
        return false;
    // The window was made here and the caller gets no handle to it, so it is destroyed on failure.
    // A box that was passed to Attach directly stays alive.
    if (!Attach(style & BCS_ALL, hCombo)) {
        ::DestroyWindow(hCombo);
        return false;
    }
    return true;
}

// Creates the menu list view, the theme and the worker. On false it leaves whatever it made to
// Attach, which calls Detach.
bool CBreadCrumbCombo::CreateChildren()
{
    const Resources &shared = Shared();
    // LVS_OWNERDATA means the list view stores no rows: it asks for each one with LVN_GETDISPINFO,
    // which OnMessage passes to GetMenuItem. As a popup the list can reach beyond the edges of the
    // box.
    const DWORD style =
        WS_POPUP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHAREIMAGELISTS;
    // The box is the list view's parent, so its notifications come here.
    m_menu.m_hWnd = CreateWindowExA(0, WC_LISTVIEWA, "", style, 0, 0, MENU_INITIAL_WIDTH, MENU_MAX_HEIGHT, m_hWnd,
                                    nullptr, (HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE), nullptr);
    if (!m_menu.m_hWnd)
        return false;
    CListViewCtrl menu(m_menu);
    menu.SetBkColor(GetSysColor(COLOR_MENU));
    menu.SetTextBkColor(GetSysColor(COLOR_MENU));
    menu.SetImageList(shared.hSmallImages, LVSIL_SMALL);
    menu.InsertColumn(0, MENU_COLUMN);
    menu.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT, LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT);
    menu.SetHoverTime(30);
    // The font goes in before the rows are measured: it sets their height.
    m_menu.SendMsg(WM_SETFONT, (WPARAM)shared.hFont, FALSE);
    // Two virtual rows are added just to be measured: with tops at 0 and 17 the row height is 17.
    // Taking the difference of the tops leaves out any offset above the first row. The count then
    // goes back to 0.
    if (g_nMenuRowHeight.load() == 0) {
        menu.SetItemCountEx(2, LVSICF_NOSCROLL);
        RECT first = {}, second = {};
        menu.GetItemRect(0, &first, LVIR_BOUNDS);
        menu.GetItemRect(1, &second, LVIR_BOUNDS);
        menu.SetItemCountEx(0, LVSICF_NOSCROLL);
        // The rows are as high as the list view makes them; menus are sized in
        // whole rows of that. Only a list that reports nothing gets icon + 2.
        int height = (int)(second.top - first.top);
        if (height <= 0)
            height = shared.iconHeight + 2;
        g_nMenuRowHeight.store(height);
    }
    SetWindowLongPtrA(m_menu, GWLP_USERDATA, (LONG_PTR)this);
    SubclassControl(m_menu, MenuProc);

    // PaintRow draws segments, arrows and the drop button as header items of this theme, and uses
    // plain system colours where the theme cannot draw.
    m_theme.Open(m_hWnd, L"Header");
    SetItemHeight(-1, GetItemHeight());
    SetItemHeight(0, GetItemHeight());
    // The worker starts last, when the window, the list view and the row height are in place.
    return StartWorker();
}

// Does nothing without a window, so the destructor, a failed Attach and WM_NCDESTROY may all call
// it. The worker is stopped before anything it might read is taken apart; handles and state are
// cleared at the end, after the hooks have been removed.
void CBreadCrumbCombo::Detach()
{
    if (!m_hWnd)
        return;
    StopWorker();
    KillTimer(kHoverTimer);
    KillTimer(kPlaceTimer);
    if (m_menu.m_hWnd) {
        ::DestroyWindow(m_menu);
        m_menu.m_hWnd = nullptr;
    }
    m_theme.Close();
    // When this runs from WM_NCDESTROY the edit is already gone. Reading the user data of a
    // destroyed window gives 0, so the test fails and no message is sent to the dead handle.
    if (m_edit.m_hWnd && FromWindow(m_edit) == this) {
        SendMessageA(m_edit, WM_HOOK_DETACH, 0, 0);
        SetWindowLongPtrA(m_edit, GWLP_USERDATA, 0);
    }
    if (FromWindow(m_hWnd) == this) {
        SendMsg(WM_HOOK_DETACH, 0, 0);
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    }
    m_edit.m_hWnd = nullptr;
    m_hWnd = nullptr;
    ResetState();
}

// Brings the object back to the state after construction, ready for another Attach. Setting each
// list's user data to kNoMenu marks its contents as belonging to no path. m_nSerial is not reset,
// so menu ids go on counting across a new Attach.
void CBreadCrumbCombo::ResetState()
{
    // The worker is gone: nothing else reads these any more.
    m_strPath.clear();
    m_nSegments = 0;
    for (int arrow = 0; arrow < MENU_COUNT; ++arrow) {
        m_menus[arrow]->RemoveAll();
        m_menus[arrow]->SetUserData(kNoMenu);
        m_menuSizes[arrow] = {MENU_INITIAL_WIDTH, MENU_MAX_HEIGHT, false};
    }
    m_nDriveMask = 0;
    m_nPathIcon = -1;
    m_nPathType = BCT_MISSING;
    m_nFirstVisible = m_nScrollOffset = 0;
    m_nHotPart = m_nFocusPart = -1;
    m_bEditShown = m_bTextChanged = m_bSettingText = m_bHasPending = false;
    m_strPending.clear();
    m_nMenuArrow = m_nPreselectArrow = -1;
    m_nWantedMenu = kNoMenu;
    m_strPreselect.clear();
    m_nContextSegment = 0;
    m_bIconDown = m_bTracking = false;
    m_backForward.clear();
    m_nBackForward = -1;
}

LRESULT CBreadCrumbCombo::Previous(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallPreviousProc(m_hWnd, message, wParam, lParam);
}

// Hook protocol messages are answered first, whether or not an object is found. A window without
// an object, or whose object has moved on to another handle, gets its previous behaviour.
LRESULT CALLBACK CBreadCrumbCombo::BoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(BoxProc, hWnd, message, lParam, &result))
        return result;
    CBreadCrumbCombo *box = FromWindow(hWnd);
    if (!box || box->m_hWnd != hWnd)
        return CallPreviousProc(hWnd, message, wParam, lParam);
    // The previous procedure must see this last message before Detach, which removes the hook and
    // clears the m_hWnd that Previous uses.
    if (message == WM_NCDESTROY) {
        result = box->Previous(message, wParam, lParam);
        box->Detach();
        return result;
    }
    return box->OnMessage(message, wParam, lParam);
}

// A case that breaks lets the combo box handle the message as well, through Previous at the end; a
// case that returns keeps it from the combo box or has already called Previous. crumbs is taken
// once on entry, so it does not follow a change of view made while the message is handled.
LRESULT CBreadCrumbCombo::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool crumbs = GetView() && !m_bEditShown;
    switch (message) {
    case WM_CRUMB_WORKER:
        OnWorker(wParam, lParam);
        return 0;
    case WM_DESTROY:
        StopWorker();
        CloseMenu();
        break;
    case WM_PAINT:
        if (crumbs) {
            OnPaint();
            return 0;
        }
        Previous(message, wParam, lParam);
        {
            // Previous has already validated the window with its own painting, so the icon is
            // drawn through a client DC on top, in the strip that PlaceEdit keeps free of the
            // edit.
            CClientDC dc(m_hWnd);
            RECT inner = InnerRect();
            inner.right = IconAreaRight();
            PaintIcon(dc, inner);
        }
        return 0;
    case WM_ERASEBKGND:
        // OnPaint fills the whole client area itself; reporting the background as erased avoids a
        // flicker.
        if (crumbs)
            return 1;
        break;
    case WM_SIZE: {
        const LRESULT done = Previous(message, wParam, lParam);
        LayoutVisibleParts();
        PlaceEdit();
        m_nPlaceTicks = 3;
        SetTimer(kPlaceTimer, 250);
        Invalidate(false);
        return done;
    }
    case WM_SETFONT: {
        const LRESULT done = Previous(message, wParam, lParam);
        // The combo box may work out its own heights for a new font, so they are set again after
        // it: -1 is the selection field, 0 the rows of the list.
        SetItemHeight(-1, GetItemHeight());
        SetItemHeight(0, GetItemHeight());
        return done;
    }
    case WM_TIMER:
        if (wParam == kPlaceTimer) {
            PlaceEdit();
            if (--m_nPlaceTicks <= 0)
                KillTimer(kPlaceTimer);
            return 0;
        }
        if (wParam == kHoverTimer) {
            if (!GetDroppedState()) {
                KillTimer(kHoverTimer);
                SetHotPart(-1);
                return 0;
            }
            // While the list is dropped it holds the mouse capture and the box gets no
            // WM_MOUSEMOVE, so the timer asks for the cursor position instead.
            POINT point;
            GetCursorPos(&point);
            ScreenToClient(m_hWnd, &point);
            SetHotPart(HitTest(point));
            return 0;
        }
        break;
    case WM_THEMECHANGED:
        m_theme.Open(m_hWnd, L"Header");
        Invalidate(false);
        break;
    case WM_SYSCOLORCHANGE:
        CListViewCtrl(m_menu).SetBkColor(GetSysColor(COLOR_MENU));
        CListViewCtrl(m_menu).SetTextBkColor(GetSysColor(COLOR_MENU));
        break;
    case WM_ENABLE:
        Invalidate(false);
        break;
    case WM_STYLECHANGING:
        if (wParam == (WPARAM)GWL_STYLE && !m_bForcingStyle)
            OnStyleChanging((STYLESTRUCT *)lParam);
        break;
    case WM_SETTEXT: {
        const LRESULT done = Previous(message, wParam, lParam);
        // Text set from outside becomes the path in the segment view. While the edit is shown it
        // is just text, and the path stays.
        if (!m_bEditShown && lParam)
            SetCrumbPath((const char *)lParam);
        return done;
    }
    case WM_GETTEXT:
        if (!m_bEditShown) {
            // Handled first, because wParam - 1 would wrap to a huge unsigned number below. With a
            // buffer of 5 and the path "C:\Windows", four characters and the terminator are copied
            // and 4 is returned.
            if (wParam == 0)
                return 0;
            const size_t length = m_strPath.size() < wParam - 1 ? m_strPath.size() : wParam - 1;
            memcpy((char *)lParam, m_strPath.data(), length);
            ((char *)lParam)[length] = 0;
            return (LRESULT)length;
        }
        return m_edit.SendMsg(message, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return m_bEditShown ? m_edit.SendMsg(message, wParam, lParam) : (LRESULT)m_strPath.size();
    case CB_SELECTSTRING: {
        const LRESULT index = Previous(message, wParam, lParam);
        if (index != CB_ERR)
            SetCrumbPath(GetLBText((int)index).c_str());
        return index;
    }
    case CB_SETCURSEL: {
        const LRESULT index = Previous(message, wParam, lParam);
        // A selection made by message sends no close-up notification, so the new entry is taken
        // over here.
        OnCloseUp();
        return index;
    }
    case WM_REFLECT_COMMAND:
        if (HIWORD(wParam) == CBN_CLOSEUP) {
            KillTimer(kHoverTimer);
            OnCloseUp();
        } else if (HIWORD(wParam) == CBN_DROPDOWN) {
            SetTimer(kHoverTimer, 100);
        }
        return 0;
    case WM_COMMAND:
        // m_bSettingText leaves out the changes made by ShowPathText and SetEditText, so the flag
        // stands for text the user has edited.
        if ((HWND)lParam == m_edit.m_hWnd && HIWORD(wParam) == EN_CHANGE && m_bEditShown && !m_bSettingText)
            m_bTextChanged = true;
        break;
    case WM_NOTIFY: {
        const NMHDR *header = (const NMHDR *)lParam;
        if (header->hwndFrom != m_menu.m_hWnd)
            break;
        if (header->code == LVN_GETDISPINFOA)
            GetMenuItem((NMLVDISPINFOA *)lParam);
        else if (header->code == NM_CUSTOMDRAW)
            return DrawMenuItem((NMLVCUSTOMDRAW *)lParam);
        return 0;
    }
    case WM_DROPFILES:
        OnDropFiles((HDROP)wParam);
        return 0;
    case WM_SETCURSOR:
        // A wanted menu is one still being listed; until it arrives the client area shows the wait
        // cursor.
        if (m_nWantedMenu != kNoMenu && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursor(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_SETFOCUS:
        // Kept from the combo box, which would hand the focus on to its edit, hidden in this view.
        if (crumbs) {
            Invalidate(false);
            return 0;
        }
        break;
    case WM_KILLFOCUS:
        // A menu, and one still being listed, go with the focus.
        m_nWantedMenu = kNoMenu;
        HideMenu(true);
        if (crumbs)
            Invalidate(false);
        break;
    case WM_CANCELMODE:
        CloseMenu();
        break;
    case WM_GETDLGCODE:
        // With a menu open the dialog must not take Enter, Escape or the arrow keys, since they
        // are meant for the list view.
        if (m_nMenuArrow >= 0)
            return DLGC_WANTALLKEYS;
        if (crumbs)
            return OnGetDlgCode((const MSG *)lParam);
        break;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_MOUSEWHEEL:
        // An open menu takes the keys (and the wheel) while the box keeps the focus.
        if (m_nMenuArrow >= 0)
            return m_menu.SendMsg(message, wParam, lParam);
        if (message == WM_CHAR && crumbs)
            return 0;
        // F4 goes on to the combo box, which opens its own list with it.
        if (message == WM_KEYDOWN && crumbs && wParam != VK_F4 && !(wParam == VK_DOWN && KeyDown(VK_MENU))) {
            OnKeyDown(wParam);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (crumbs) {
            OnLButtonDown({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (crumbs) {
            OnMouseMove({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (m_bIconDown)
                return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_bIconDown) {
            OnLButtonUp({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Losing the capture ends a press on the icon, so a later button-up does not start
        // editing.
        m_bIconDown = false;
        break;
    case WM_MOUSELEAVE:
        m_bTracking = false;
        // While the list is dropped the hover timer looks after the hot part, so leaving the box
        // does not clear it.
        if (!GetDroppedState())
            SetHotPart(-1);
        return 0;
    case WM_RBUTTONUP:
        if (crumbs) {
            OnContextMenu({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        break;
    default:
        break;
    }
    return Previous(message, wParam, lParam);
}

// Takes the BCS_ flags out of the incoming style, then rewrites that style in place with the same
// mask as Attach, before the window gets it. Only flags that differ from the old ones (the
// exclusive or) have an effect.
void CBreadCrumbCombo::OnStyleChanging(STYLESTRUCT *style)
{
    const DWORD old = m_nStyle;
    m_nStyle = style->styleNew & BCS_ALL;
    style->styleNew = (style->styleNew & ~0xFFu) | (style->styleNew & 0xF2) | kForcedStyle;
    if ((old ^ m_nStyle) & BCS_ACCEPTFILES)
        DragAcceptFiles(m_hWnd, (m_nStyle & BCS_ACCEPTFILES) != 0);
    if ((old ^ m_nStyle) & BCS_NOCRUMBS) {
        // SetView decides from the style it finds; put the old bit back first.
        const bool crumbs = !(m_nStyle & BCS_NOCRUMBS);
        m_nStyle = (m_nStyle & ~BCS_NOCRUMBS) | (old & BCS_NOCRUMBS);
        SetView(crumbs);
    }
}

// ---------------------------------------------------------------------------
// The path

int CBreadCrumbCombo::SetCrumbPath(const char *text)
{
    return text ? SetPathText(text, true) : 0;
}

// Returns 1 when the path was taken or is already the current one, and 0 when it was refused, with
// the old path left standing. makeFull resolves a relative text against the current directory;
// history entries and dropped names come without it.
int CBreadCrumbCombo::SetPathText(const char *text, bool makeFull)
{
    if (!m_hWnd || strlen(text) > MAX_PATH_LENGTH)
        return 0;
    char path[MAX_PATH];
    int length;
    if (makeFull) {
        // When the buffer is too small the result is the size needed, which is at least
        // sizeof(path); 0 means failure. Either way path is not usable.
        const DWORD full = GetFullPathNameA(text, sizeof(path), path, nullptr);
        if (full == 0 || full >= sizeof(path))
            return 0;
        length = (int)full;
    } else {
        length = (int)strlen(text);
        memcpy(path, text, (size_t)length + 1);
    }
    // "C:/Temp/" ends up as "C:\Temp", and the root "C:\" as "C:", the form that IsDriveText
    // recognises.
    for (int i = 0; i < length; ++i)
        if (path[i] == '/')
            path[i] = '\\';
    // One trailing separator goes, except from the network root "\\".
    if (length > 0 && path[length - 1] == '\\' && !(length == 2 && path[0] == '\\'))
        path[--length] = 0;
    if (length == 0 || length > MAX_PATH_LENGTH)
        return 0;
    // The same path, apart from case, counts as success but changes nothing: no lookup, no history
    // entry and no notification, and the stored spelling stays.
    if (EqualNoCase(path, (size_t)length, m_strPath.data(), m_strPath.size()))
        return 1;
    if ((m_nStyle & BCS_NONETWORK) && IsNetworkPath(path))
        return 0;
    int icon, type;
    LookUpPath(path, &icon, &type);
    if (type == BCT_MISSING && (m_nStyle & BCS_EXISTINGONLY))
        return 0;
    SetPath(path, length, icon, type, nullptr);
    return 1;
}

// Splits and measures into a local array first and takes the lock just to put the result in place,
// so text measuring and the drive query do not hold it up.
void CBreadCrumbCombo::SplitAndLayout(const char *path, int length)
{
    const Resources &shared = Shared();
    Segment segments[MAX_SEGMENTS];
    int count = 0;
    {
        CClientDC dc(m_hWnd);
        HGDIOBJ hOld = dc.SelectObject(shared.hFont);
        // Segments are offsets into the path, not copies. "\\server\share" starts at 2 and gives
        // {2, 6} and {9, 5}; repeated separators are skipped and add no empty segment.
        int i = IsNetworkPath(path) ? 2 : 0;
        while (i < length && count < MAX_SEGMENTS) {
            while (i < length && IsSeparator(path[i]))
                ++i;
            const int start = i;
            while (i < length && !IsSeparator(path[i]))
                ++i;
            if (i == start)
                break;
            SIZE size = {};
            GetTextExtentPoint32A(dc, path + start, i - start, &size);
            segments[count++] = {start, i - start, (int)size.cx};
        }
        dc.SelectObject(hOld);
    }
    const uint32_t mask = GetLogicalDrives();

    CLock lock(g_lock);
    // The serial has 24 bits and leaves out 0; the top byte of a menu id is the arrow plus one.
    // Arrow 2 with serial 5 gets 0x03000005.
    uint32_t serial = (m_nSerial + 1) & 0xFFFFFF;
    if (serial == 0)
        serial = 1;
    // A menu keeps its list when the path up to its segment stayed the same.
    for (int arrow = 0; arrow < MENU_COUNT; ++arrow) {
        CStrList &list = *m_menus[arrow];
        // Arrow 0, in front of the first segment, keeps its list while the set of drives is
        // unchanged. Arrow k keeps its list when both paths agree up to the end of segment k:
        // going from C:\A\B to C:\A\C keeps arrows 0 to 2 and drops arrow 3. A kept list is
        // stamped with the new serial, any other with kNoMenu.
        bool keep = (uint32_t)list.GetUserData() == MenuId(arrow);
        if (arrow == 0) {
            keep = keep && mask == m_nDriveMask;
        } else if (keep) {
            keep = arrow <= count && arrow <= m_nSegments;
            if (keep) {
                const int oldEnd = m_segments[arrow - 1].start + m_segments[arrow - 1].length;
                const int newEnd = segments[arrow - 1].start + segments[arrow - 1].length;
                keep = EqualNoCase(m_strPath.data(), (size_t)oldEnd, path, (size_t)newEnd);
            }
        }
        list.SetUserData(keep ? (intptr_t)(((uint32_t)(arrow + 1) << 24) | serial) : (intptr_t)kNoMenu);
    }
    // Stored after the loop, which still compares with the old drive mask, path and segments.
    m_nSerial = serial;
    m_nDriveMask = mask;
    m_strPath.assign(path, (size_t)length);
    memcpy(m_segments, segments, sizeof(Segment) * (size_t)count);
    m_nSegments = count;
}

// Puts an already checked path in place; there is no test for an unchanged path here. notified is
// the text the parent gets, or null to send the path itself.
void CBreadCrumbCombo::SetPath(const char *path, int length, int icon, int type, const char *notified)
{
    CloseMenu();
    m_nWantedMenu = kNoMenu;
    // SplitAndLayout assigns m_strPath, so path must not be read through a pointer into it. The
    // copy also stays valid for the notification if the parent sets another path while handling
    // it.
    const std::string copy(path, (size_t)length);
    SplitAndLayout(copy.data(), length);
    // Asks in advance for the menu behind the last segment. This has to follow SplitAndLayout,
    // which gives the menus their new ids.
    RequestMenu(MenuId(m_nSegments));
    m_nPathIcon = icon;
    m_nPathType = type;
    m_nFocusPart = -1;
    m_nHotPart = -1;

    ShowPathText();
    LayoutVisibleParts();
    Invalidate(false);

    // A new path cuts off everything ahead of the current position: with A, B, C and the position
    // on B, going to D leaves A, B, D with the position on D. Past BACKFORWARD_MAX the oldest
    // entry goes. GoBack and GoForward set m_bNavigating because they move the position
    // themselves.
    if ((m_nStyle & BCS_BACKFORWARD) && !m_bNavigating) {
        m_backForward.resize((size_t)(m_nBackForward + 1));
        m_backForward.push_back(m_strPath);
        if ((int)m_backForward.size() > BACKFORWARD_MAX)
            m_backForward.erase(m_backForward.begin());
        m_nBackForward = (int)m_backForward.size() - 1;
    }
    // Sent last, when path, layout and history agree, since the parent may call back into the box.
    Notify(BCN_PATHCHANGED, 1, notified ? notified : copy.c_str());
}

// The box's text is set through Previous, past OnMessage, where WM_SETTEXT would be taken as a new
// path.
void CBreadCrumbCombo::ShowPathText()
{
    m_bSettingText = true;
    Previous(WM_SETTEXT, 0, (LPARAM)m_strPath.c_str());
    m_edit.SetText(m_strPath.c_str());
    m_bSettingText = false;
}

void CBreadCrumbCombo::SetEditText(const char *text)
{
    m_bSettingText = true;
    m_edit.SetText(text);
    m_bSettingText = false;
}

// Sent, not posted, so path has to live just for the call, and the parent's answer comes back as
// the result.
LRESULT CBreadCrumbCombo::Notify(UINT code, uint32_t value, const char *path)
{
    NMBREADCRUMB notify = {};
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = (UINT_PTR)m_nId;
    notify.hdr.code = code;
    notify.value = value;
    notify.path = path;
    return ::SendMessageA(GetParent(), WM_NOTIFY, (WPARAM)m_nId, (LPARAM)&notify);
}

bool CBreadCrumbCombo::GoBack()
{
    if (m_nBackForward <= 0)
        return false;
    // SetPath then leaves the history alone, and the position moves only if the path was taken.
    // With A, B, D and the position on D, going back shows B and keeps D for GoForward.
    m_bNavigating = true;
    const bool done = SetPathText(m_backForward[(size_t)(m_nBackForward - 1)].c_str(), false) != 0;
    m_bNavigating = false;
    if (done)
        --m_nBackForward;
    return done;
}

bool CBreadCrumbCombo::GoForward()
{
    if (m_nBackForward + 1 >= (int)m_backForward.size())
        return false;
    m_bNavigating = true;
    const bool done = SetPathText(m_backForward[(size_t)(m_nBackForward + 1)].c_str(), false) != 0;
    m_bNavigating = false;
    if (done)
        ++m_nBackForward;
    return done;
}

// ---------------------------------------------------------------------------
// Geometry and drawing

RECT CBreadCrumbCombo::InnerRect() const
{
    RECT rect;
    GetClientRect(&rect);
    // Matches the frame PaintRow draws: one pixel with a theme, otherwise the sunken system edge.
    const int edge = m_theme.IsNull() ? GetSystemMetrics(SM_CXEDGE) : 1;
    InflateRect(&rect, -edge, -edge);
    return rect;
}

int CBreadCrumbCombo::IconAreaRight() const
{
    // The icon is drawn 2 pixels in from the left, which leaves another 2 free behind it.
    return InnerRect().left + Shared().iconWidth + 4;
}

int CBreadCrumbCombo::ArrowWidth() const
{
    RECT client, edit;
    GetClientRect(&client);
    ::GetWindowRect(m_edit, &edit);
    MapWindowPoints(nullptr, m_hWnd, (POINT *)&edit, 2);
    // The width follows the room the combo box leaves to the right of its edit. With a client
    // width of 200 and the edit ending at 180 it is 18, unless a scroll bar arrow is wider.
    // PlaceEdit moves just the left edge of the edit, so it does not disturb this.
    const int width = (int)(client.right - edit.right) - 2;
    const int least = GetSystemMetrics(SM_CXHSCROLL);
    return width > least ? width : least;
}

void CBreadCrumbCombo::LayoutVisibleParts()
{
    if (!m_hWnd)
        return;
    const int arrow = ArrowWidth();
    int x = IconAreaRight();
    const int left = x;
    // Part 0 is the first arrow, part 2k - 1 is segment k and part 2k the arrow behind it.
    // Positions are stored as if everything fitted: from x = 22 with arrows of 18 and texts of 20
    // and 40, the parts start at 22, 40, 68, 86 and 134, and the last ends at 152.
    m_parts[0] = {x, x + arrow};
    x += arrow;
    for (int k = 1; k <= m_nSegments; ++k) {
        m_parts[2 * k - 1] = {x, x + m_segments[k - 1].width + kTextPadding};
        x = m_parts[2 * k - 1].right;
        m_parts[2 * k] = {x, x + arrow};
        x += arrow;
    }
    // From the last part backwards, as many as fit left of the drop button.
    const int last = 2 * m_nSegments;
    const int room = InnerRect().right - arrow - left;
    // With those numbers and a room of 100, parts 4, 3 and 2 fit (152 - 68 = 84) but part 1 does
    // not (112), so first is 2 and the scroll offset 68 - 22 = 46. The last part stays visible
    // even when it alone is too wide; GetPartRect then cuts it.
    int first = last;
    while (first > 0 && m_parts[last].right - m_parts[first - 1].left <= room)
        --first;
    m_nFirstVisible = first;
    m_nScrollOffset = m_parts[first].left - left;
}

// Gives the part's place on screen, cut off at the drop button. False for a part scrolled away,
// beyond the path, or with no width left.
bool CBreadCrumbCombo::GetPartRect(int part, RECT *rect) const
{
    if (part < m_nFirstVisible || part > 2 * m_nSegments)
        return false;
    const RECT inner = InnerRect();
    const int right = inner.right - ArrowWidth();
    rect->left = m_parts[part].left - m_nScrollOffset;
    rect->right = m_parts[part].right - m_nScrollOffset;
    if (rect->right > right)
        rect->right = right;
    rect->top = inner.top;
    rect->bottom = inner.bottom;
    return rect->left < rect->right;
}

int CBreadCrumbCombo::HitTest(POINT point) const
{
    RECT client;
    GetClientRect(&client);
    if (!PtInRect(&client, point))
        return BCHT_NOWHERE;
    // The button is tested before the icon, so it wins where the two overlap in a very narrow box.
    const RECT inner = InnerRect();
    if (point.x >= inner.right - ArrowWidth())
        return BCHT_BUTTON;
    if (point.x < IconAreaRight())
        return BCHT_ICON;
    for (int part = m_nFirstVisible; part <= 2 * m_nSegments; ++part) {
        RECT rect;
        if (GetPartRect(part, &rect) && point.x >= rect.left && point.x < rect.right)
            return part;
    }
    return BCHT_EMPTY;
}

void CBreadCrumbCombo::PaintIcon(HDC hDC, const RECT &area) const
{
    // The background is filled even without an icon, so the icon of an earlier path does not stay
    // behind.
    FillRect(hDC, &area, GetSysColorBrush(COLOR_WINDOW));
    if (m_nPathIcon < 0)
        return;
    const Resources &shared = Shared();
    const int y = area.top + ((int)(area.bottom - area.top) - shared.iconHeight) / 2;
    ImageList_DrawEx(shared.hSmallImages, m_nPathIcon, hDC, area.left + 2, y, 0, 0, CLR_NONE, CLR_NONE,
                     ::IsWindowEnabled(m_hWnd) ? ILD_NORMAL : ILD_BLEND50);
}

void CBreadCrumbCombo::OnPaint()
{
    CPaintDC paint(m_hWnd);
    RECT client;
    GetClientRect(&client);
    CDC dc;
    CBitmap bitmap;
    if (dc.CreateCompatibleDC(paint))
        bitmap.Attach(CreateCompatibleBitmap(paint, client.right, client.bottom));
    // Without an off-screen bitmap the row is painted straight to the window, which may flicker
    // but shows the same picture.
    if (bitmap.IsNull()) {
        PaintRow(paint, client);
        return;
    }
    HGDIOBJ hOld = dc.SelectObject(bitmap);
    PaintRow(dc, client);
    BitBlt(paint, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before
    // the destructors run.
    dc.SelectObject(hOld);
}

void CBreadCrumbCombo::PaintRow(HDC hDC, const RECT &client)
{
    const Resources &shared = Shared();
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    const bool focused = ::GetFocus() == m_hWnd;
    FillRect(hDC, &client, GetSysColorBrush(COLOR_WINDOW));
    RECT frame = client;
    if (m_theme.IsNull())
        DrawEdge(hDC, &frame, EDGE_SUNKEN, BF_RECT);
    else
        FrameRect(hDC, &frame, GetSysColorBrush(COLOR_BTNSHADOW));

    const RECT inner = InnerRect();
    RECT iconArea = inner;
    iconArea.right = IconAreaRight();
    PaintIcon(hDC, iconArea);

    SetBkMode(hDC, TRANSPARENT);
    const int openPart = m_nMenuArrow >= 0 ? 2 * m_nMenuArrow : -1;
    const int buttonLeft = inner.right - ArrowWidth();
    // The region keeps scrolled parts off the icon and the drop button. The text is drawn with
    // DT_NOCLIP, so nothing else would hold it back.
    HRGN hClip = CreateRectRgn(iconArea.right, inner.top, buttonLeft, inner.bottom);
    SelectClipRgn(hDC, hClip);
    for (int part = m_nFirstVisible; part <= 2 * m_nSegments; ++part) {
        RECT rect;
        if (!GetPartRect(part, &rect))
            continue;
        // Back to the uncut right edge: the text is centred in the whole part and the region cuts
        // it, so a name does not shift when the button covers its end.
        rect.right = m_parts[part].right - m_nScrollOffset;
        const bool pressed = part == openPart || (focused && part == m_nFocusPart);
        const bool hot = part == m_nHotPart;
        const int state = pressed ? HIS_PRESSED : hot ? HIS_HOT : HIS_NORMAL;
        bool lit = false;
        // lit is set just for the plain drawing, whose highlight background needs the matching
        // text colour; a themed part keeps the window text colour.
        if (!m_theme.DrawBackground(hDC, HP_HEADERITEM, state, rect)) {
            lit = pressed || hot;
            FillRect(hDC, &rect, GetSysColorBrush(lit ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            if (lit)
                FrameRect(hDC, &rect, (HBRUSH)GetStockObject(BLACK_BRUSH));
        }
        SetTextColor(hDC, GetSysColor(!enabled ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_NOCLIP;
        if (part % 2 == 1) {
            // For an odd part the division gives the array index: part 3 is the second segment,
            // index 1.
            const Segment &segment = m_segments[part / 2];
            HGDIOBJ hOld = SelectObject(hDC, shared.hFont);
            DrawTextA(hDC, m_strPath.data() + segment.start, segment.length, &rect, format);
            SelectObject(hDC, hOld);
        } else {
            HGDIOBJ hOld = SelectObject(hDC, shared.hMarlett);
            // In Marlett "4" is an arrow to the right and "6" one pointing down, so the arrow
            // turns while its menu is open.
            DrawTextA(hDC, part == openPart ? "6" : "4", 1, &rect, format);
            SelectObject(hDC, hOld);
        }
    }
    // The drop button lies outside the region, so clipping has to end before it is drawn.
    // SelectClipRgn works with a copy, so hClip is free to be deleted.
    SelectClipRgn(hDC, nullptr);
    DeleteObject(hClip);

    RECT button = {buttonLeft, inner.top, inner.right, inner.bottom};
    const bool dropped = GetDroppedState();
    const int state = dropped ? HIS_PRESSED : m_nHotPart == BCHT_BUTTON ? HIS_HOT : HIS_NORMAL;
    if (!m_theme.DrawBackground(hDC, HP_HEADERITEM, state, button))
        FillRect(hDC, &button, GetSysColorBrush(state == HIS_NORMAL ? COLOR_BTNHIGHLIGHT : COLOR_SCROLLBAR));
    SetTextColor(hDC, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    HGDIOBJ hOld = SelectObject(hDC, shared.hMarlett);
    DrawTextA(hDC, "6", 1, &button, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_NOCLIP);
    SelectObject(hDC, hOld);
}

void CBreadCrumbCombo::PlaceEdit()
{
    if (!m_edit.m_hWnd)
        return;
    RECT edit;
    ::GetWindowRect(m_edit, &edit);
    MapWindowPoints(nullptr, m_hWnd, (POINT *)&edit, 2);
    const int left = IconAreaRight();
    // Moves the left edge behind the icon and keeps the right one. An edit already in place is
    // left alone, so the repeated timer calls do no harm.
    if (edit.left < left && edit.right > left)
        ::SetWindowPos(m_edit, nullptr, left, edit.top, edit.right - left, edit.bottom - edit.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

int CBreadCrumbCombo::GetItemHeight()
{
    const Resources &shared = Shared();
    // Room for the taller of icon and text plus one pixel above and below: an icon of 16 and a
    // font of 13 give 18.
    return (shared.iconHeight > shared.fontHeight ? shared.iconHeight : shared.fontHeight) + 2;
}

void CBreadCrumbCombo::DrawItem(const DRAWITEMSTRUCT *item) const
{
    const Resources &shared = Shared();
    RECT rect = item->rcItem;
    COLORREF background = GetSysColor(COLOR_WINDOW);
    if (item->itemState & ODS_SELECTED) {
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        // Three parts window colour to one part highlight, pale enough for the normal text colour.
        // White with a highlight of (0, 120, 215) gives (191, 221, 245).
        background = RGB((3 * GetRValue(background) + GetRValue(highlight)) / 4,
                         (3 * GetGValue(background) + GetGValue(highlight)) / 4,
                         (3 * GetBValue(background) + GetBValue(highlight)) / 4);
    }
    CBrush brush(CreateSolidBrush(background));
    FillRect(item->hDC, &rect, brush);
    // An item number of -1 means there is no item to draw; the background alone is enough.
    if ((int)item->itemID < 0)
        return;
    const std::string text = GetLBText((int)item->itemID);

    // Icons: the drive's own for X:, the real one on the system drive, and
    // elsewhere one from the attributes alone, so that drawing never waits
    // for a slow drive or the network.
    int icon = -1;
    if (IsDriveText(text.data(), text.size()) || (text.size() == 3 && IsDriveText(text.data(), 2))) {
        const char root[4] = {text[0], ':', '\\', 0};
        icon = ShellDriveIcon(root);
    } else if (text.size() > 2 && CompareNoCaseN(text.data(), shared.systemDrive, 2) == 0) {
        const DWORD attributes = GetFileAttributesA(text.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            icon = ShellPathIcon(text.c_str(), (attributes & FILE_ATTRIBUTE_DIRECTORY) ? SA_READ | SA_FOLDER : SA_READ);
    } else if (!text.empty()) {
        icon = ShellPathIcon(text.c_str(), SA_READ | SA_WRITE | SA_FOLDER);
    }
    if (icon < 0)
        icon = shared.closedFolderIcon;
    const int y = rect.top + ((int)(rect.bottom - rect.top) - shared.iconHeight) / 2;
    ImageList_DrawEx(shared.hSmallImages, icon, item->hDC, rect.left + 2, y, 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL);
    rect.left += shared.iconWidth + 4;
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, GetSysColor((item->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ hOld = SelectObject(item->hDC, shared.hFont);
    DrawTextA(item->hDC, text.data(), (int)text.size(), &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(item->hDC, hOld);
}

// ---------------------------------------------------------------------------
// Mouse and keyboard

void CBreadCrumbCombo::SetHotPart(int part)
{
    // Empty space and outside both count as no hot part, so moving between them causes no repaint.
    if (part == BCHT_EMPTY || part == BCHT_NOWHERE)
        part = -1;
    if (part == m_nHotPart)
        return;
    m_nHotPart = part;
    Invalidate(false);
}

void CBreadCrumbCombo::OnLButtonDown(POINT point, WPARAM keys)
{
    const int part = HitTest(point);
    if (part == BCHT_EMPTY) {
        StartEdit();
        return;
    }
    if (part == BCHT_BUTTON) {
        // The combo box drops its list only while it thinks it has the focus,
        // which in the segment view it never hears of.
        ::SetFocus(m_hWnd);
        ShowDropDown(!GetDroppedState());
        return;
    }
    // The press alone decides nothing: releasing the button starts editing, moving far enough may
    // drag the path out. The capture makes sure the release arrives here even outside the box.
    if (part == BCHT_ICON) {
        m_bIconDown = true;
        m_ptDown = point;
        SetCapture(m_hWnd);
        return;
    }
    if (part < 0)
        return;
    if (part % 2 == 1) {
        ::SetFocus(m_hWnd);
        ClickSegment((part + 1) / 2);
        return;
    }
    const int arrow = part / 2;
    if (m_nMenuArrow >= 0) {
        CloseMenu();
        return;
    }
    // A click that has itself just closed the menu would otherwise open it again at once.
    if (GetTickCount() - m_nMenuClosedTick < 50)
        return;
    // With Ctrl the arrow gets the keyboard position and its menu stays shut.
    if (keys & MK_CONTROL) {
        m_nFocusPart = part;
        ::SetFocus(m_hWnd);
        Invalidate(false);
        return;
    }
    OpenMenu(arrow);
}

void CBreadCrumbCombo::OnMouseMove(POINT point)
{
    // TrackMouseEvent reports one leave and then stops; WM_MOUSELEAVE clears the flag so that the
    // next move asks again.
    if (!m_bTracking) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
        m_bTracking = TrackMouseEvent(&track) != FALSE;
    }
    SetHotPart(HitTest(point));
    if (!m_bIconDown)
        return;
    const int dx = point.x - m_ptDown.x, dy = point.y - m_ptDown.y;
    // A drag begins at 4 pixels sideways or 5 up or down; (3, 4) is still a click. m_bIconDown is
    // cleared first, so the coming button-up does not start editing.
    if ((m_nStyle & BCS_DRAGOUT) && (dx > 3 || dx < -3 || dy > 4 || dy < -4)) {
        m_bIconDown = false;
        ReleaseCapture();
        DragPathOut();
    }
}

void CBreadCrumbCombo::OnLButtonUp(POINT point)
{
    (void)point;
    m_bIconDown = false;
    ReleaseCapture();
    StartEdit();
}

// Shortens the path to the clicked segment. It calls SetPath directly, so a click on the last
// segment notifies the parent although the path stays the same.
void CBreadCrumbCombo::ClickSegment(int segment)
{
    if (segment < 1 || segment > m_nSegments)
        return;
    const Segment &clicked = m_segments[segment - 1];
    const int end = clicked.start + clicked.length;
    // Clicking the first segment of C:\A\B makes the path "C:", notifies "C:\" and has the menu of
    // arrow 1 preselect "A". For the last segment nothing is cut off and both texts are the whole
    // path.
    const bool middle = end < (int)m_strPath.size();
    // The separator behind a segment in the middle stays in the notified path.
    const std::string notified = m_strPath.substr(0, (size_t)(middle ? end + 1 : end));
    const std::string path = m_strPath.substr(0, (size_t)end);
    if (middle) {
        // The menu of the clicked segment's arrow selects the name that was cut off.
        size_t next = (size_t)end;
        while (next < m_strPath.size() && IsSeparator(m_strPath[next]))
            ++next;
        size_t nextEnd = next;
        while (nextEnd < m_strPath.size() && !IsSeparator(m_strPath[nextEnd]))
            ++nextEnd;
        m_strPreselect = m_strPath.substr(next, nextEnd - next);
        m_nPreselectArrow = segment;
    }
    int icon, type;
    LookUpPath(path.c_str(), &icon, &type);
    // A prefix of the current path is accepted even if it cannot be looked up, as with a server
    // name without a share; its type then follows from the current path.
    if (type == BCT_MISSING)
        type = m_nPathType == BCT_NETWORK ? BCT_NETWORK : BCT_FOLDER;
    SetPath(path.data(), (int)path.size(), icon, type, notified.c_str());
}

UINT CBreadCrumbCombo::OnGetDlgCode(const MSG *msg) const
{
    UINT code = DLGC_WANTARROWS;
    if (m_nStyle & BCS_TABTOPARENT)
        code |= DLGC_WANTTAB;
    // Enter acts on a part the keyboard has reached; otherwise it stays the dialog's OK.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && !KeyDown(VK_CONTROL) &&
        (m_nFocusPart >= 0 || KeyDown(VK_SHIFT)))
        code |= DLGC_WANTMESSAGE;
    return code;
}

void CBreadCrumbCombo::OnKeyDown(WPARAM key)
{
    const int arrows = m_nSegments + 1;
    int arrow = m_nFocusPart >= 0 ? m_nFocusPart / 2 : -1;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
        // The arrows form a ring. With 3 segments there are 4: right from 3 gives (3 + 1) % 4 = 0,
        // left from 0 gives (0 + 3) % 4 = 3. Without a position, right begins at the first and
        // left at the last.
        if (arrow < 0)
            arrow = key == VK_RIGHT ? 0 : arrows - 1;
        else
            arrow = (arrow + (key == VK_RIGHT ? 1 : arrows - 1)) % arrows;
        m_nFocusPart = 2 * arrow;
        Invalidate(false);
        break;
    case VK_DOWN:
        OpenMenu(arrow >= 0 ? arrow : m_nSegments);
        break;
    case VK_RETURN:
        // The position stands on an arrow, and Enter goes to the segment in front of it: part 4
        // gives (4 + 1) / 2 = 2. Part 0 has no segment before it, so Enter starts editing there.
        if (!KeyDown(VK_SHIFT) && !KeyDown(VK_CONTROL) && m_nFocusPart > 0)
            ClickSegment((m_nFocusPart + 1) / 2);
        else
            StartEdit();
        break;
    case VK_TAB:
        if (m_nStyle & BCS_TABTOPARENT)
            ::SetFocus(GetParent());
        break;
    default:
        break;
    }
}

void CBreadCrumbCombo::OnContextMenu(POINT point)
{
    const int part = HitTest(point);
    if (part == BCHT_NOWHERE || part == BCHT_BUTTON)
        return;
    // Part 3 gives segment 2. An arrow, the icon or empty space gives 0, which greys out the
    // segment command.
    m_nContextSegment = part >= 0 && part % 2 == 1 ? (part + 1) / 2 : 0;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    menu.AppendMenu(MF_STRING | (m_strPath.empty() ? MF_GRAYED : 0), ID_CRUMB_COPYPATH, "&Pfad kopieren");
    menu.AppendMenu(MF_STRING | (m_nContextSegment ? 0 : MF_GRAYED), ID_CRUMB_COPYSEGMENT, "&Abschnitt kopieren");
    POINT screen = point;
    ClientToScreen(m_hWnd, &screen);
    // With TPM_RETURNCMD the choice comes back as the result, 0 when the menu is dismissed, and no
    // WM_COMMAND is sent.
    const int command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, m_hWnd);
    if (command == ID_CRUMB_COPYPATH)
        CopyText(false);
    else if (command == ID_CRUMB_COPYSEGMENT)
        CopyText(true);
}

void CBreadCrumbCombo::CopyText(bool segment)
{
    if (segment) {
        if (m_nContextSegment < 1 || m_nContextSegment > m_nSegments)
            return;
        const Segment &s = m_segments[m_nContextSegment - 1];
        SetClipboardText(m_hWnd, m_strPath.data() + s.start, (size_t)s.length);
        return;
    }
    char path[MAX_PATH];
    int length = (int)m_strPath.size();
    memcpy(path, m_strPath.c_str(), (size_t)length + 1);
    // A network path is copied in its normalised form. A failure gives a negative length, and the
    // clipboard is left as it was.
    if (IsNetworkPath(path))
        length = NormaliseNetworkPath(m_strPath.c_str(), path, sizeof(path));
    if (length > 0)
        SetClipboardText(m_hWnd, path, (size_t)length);
}

void CBreadCrumbCombo::DragPathOut()
{
    // The parent's handler and the drag both run other code that may change the path, so a copy is
    // used throughout.
    const std::string path = m_strPath;
    const uint32_t type = (uint32_t)m_nPathType;
    // A nonzero answer from the parent cancels the drag.
    if (path.empty() || Notify(BCN_DRAGPATH, type, path.c_str()))
        return;
    char dragged[MAX_PATH];
    memcpy(dragged, path.c_str(), path.size() + 1);
    if (IsNetworkPath(dragged) && NormaliseNetworkPath(path.c_str(), dragged, sizeof(dragged)) < 0)
        return;
    const char *paths[1] = {dragged};
    HGLOBAL hDrop = MakeDropFiles(paths, 1);
    if (hDrop && InitOleForThread()) {
        // The box would take its own path back as a drop.
        DragAcceptFiles(m_hWnd, FALSE);
        DWORD effect;
        DragFilesOut(hDrop, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
        DragAcceptFiles(m_hWnd, (m_nStyle & BCS_ACCEPTFILES) != 0);
    }
    if (hDrop)
        GlobalFree(hDrop);
    // The same notification goes out again at the end; this time the answer is not looked at.
    Notify(BCN_DRAGPATH, type, path.c_str());
}

void CBreadCrumbCombo::OnDropFiles(HDROP hDrop)
{
    char name[MAX_PATH] = "";
    // The first dropped name counts, any others are ignored.
    if ((m_nStyle & BCS_ACCEPTFILES) && DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0) >= 1 &&
        DragQueryFileA(hDrop, 0, name, sizeof(name)) > 0) {
        const DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                // A file: its folder, with the separator (or the colon of X:name).
                char *cut = nullptr;
                // Finds the last separator: "C:\A\x.txt" becomes "C:\A\", and "C:x.txt" becomes
                // "C:". SetPathText then removes the trailing separator.
                for (char *p = name; *p; ++p)
                    if (IsSeparator(*p) || (*p == ':' && p == name + 1))
                        cut = p;
                if (cut)
                    cut[1] = 0;
            }
            SetPathText(name, false);
        }
    }
    DragFinish(hDrop);
}

void CBreadCrumbCombo::OnCloseUp()
{
    const int index = GetCurSel();
    // A chosen entry becomes the path, and the edit closes if it was accepted. With nothing chosen
    // the edit closes only when its text still equals the path, so typed text is not lost.
    if (index != CB_ERR) {
        if (SetCrumbPath(GetLBText(index).c_str()) && IsEditing())
            HideEdit();
    } else if (IsEditing() && m_edit.GetText() == m_strPath) {
        HideEdit();
    }
    // The combo box gives the focus to its edit; hidden, it cannot keep it.
    if (GetView() && !m_bEditShown && ::GetFocus() == m_edit.m_hWnd)
        ::SetFocus(m_hWnd);
}

// ---------------------------------------------------------------------------
// Edit mode

LRESULT CALLBACK CBreadCrumbCombo::EditProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    if (HandleHookProtocol(EditProc, hWnd, message, lParam, &result))
        return result;
    CBreadCrumbCombo *box = FromWindow(hWnd);
    if (!box || box->m_edit.m_hWnd != hWnd)
        return CallPreviousProc(hWnd, message, wParam, lParam);
    return box->OnEditMessage(message, wParam, lParam);
}

LRESULT CBreadCrumbCombo::OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            CommitTyped();
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            CancelEdit();
            return 0;
        }
        if (wParam == VK_TAB && (m_nStyle & BCS_TABTOPARENT)) {
            ::SetFocus(GetParent());
            return 0;
        }
        break;
    case WM_CHAR:
        // Their key-down did the work; the edit would only beep.
        if (wParam == '\r' || wParam == 27 || (wParam == '\t' && (m_nStyle & BCS_TABTOPARENT)))
            return 0;
        break;
    // The typed text is saved before HideEdit overwrites it with the current path, so a later
    // Commit can still use it.
    case WM_KILLFOCUS: {
        const LRESULT done = CallPreviousProc(m_edit, message, wParam, lParam);
        if (GetView() && m_bEditShown) {
            if (m_bTextChanged) {
                m_strPending = m_edit.GetText();
                m_bHasPending = true;
            }
            HideEdit();
        }
        return done;
    }
    default:
        break;
    }
    return CallPreviousProc(m_edit, message, wParam, lParam);
}

void CBreadCrumbCombo::ShowEdit(bool focus)
{
    CloseMenu();
    if (!m_bEditShown) {
        // Text and flag are set before m_bEditShown, so filling the edit does not count as typing.
        SetEditText(m_strPath.c_str());
        m_bTextChanged = false;
        m_bEditShown = true;
        PlaceEdit();
        m_edit.ShowWindow(SW_SHOW);
        Invalidate(true);
    }
    m_edit.SendMsg(EM_SETSEL, 0, -1);
    if (focus)
        ::SetFocus(m_edit);
}

void CBreadCrumbCombo::StartEdit()
{
    ShowEdit(true);
}

void CBreadCrumbCombo::HideEdit()
{
    // Without the segment view the edit is all there is to show, so it stays.
    if (!m_bEditShown || !GetView())
        return;
    const bool hadFocus = ::GetFocus() == m_edit.m_hWnd;
    // Cleared before the focus moves: the edit's WM_KILLFOCUS handler tests it and would otherwise
    // save pending text and call back in here.
    m_bEditShown = false;
    m_bTextChanged = false;
    ShowPathText();
    m_edit.ShowWindow(SW_HIDE);
    if (hadFocus)
        ::SetFocus(m_hWnd);
    Invalidate(false);
}

void CBreadCrumbCombo::CommitTyped()
{
    const std::string text = m_edit.GetText();
    if (!SetCrumbPath(text.c_str())) {
        // The typed text stays for the user to mend.
        MessageBeep(MB_ICONWARNING);
        m_edit.SendMsg(EM_SETSEL, 0, -1);
        return;
    }
    m_bHasPending = false;
    if (m_nStyle & BCS_TYPEDHISTORY)
        AddTypedHistory();
    if (GetView())
        HideEdit();
    else
        m_edit.SendMsg(EM_SETSEL, 0, -1);
}

void CBreadCrumbCombo::AddTypedHistory()
{
    auto isPath = [this](const std::string &text) {
        return EqualNoCase(text.data(), text.size(), m_strPath.data(), m_strPath.size());
    };
    if (GetCount() > 0 && isPath(GetLBText(0)))
        return;
    // Runs backwards, so a deletion does not shift the entries still to be tested. The path ends
    // up once in the list, at the top.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (isPath(GetLBText(i)))
            DeleteString(i);
    InsertString(0, m_strPath.c_str());
    while (GetCount() > HISTORY_MAX)
        DeleteString(HISTORY_MAX);
    // Inserting and deleting entries can change the text the combo box shows, so the path is put
    // back.
    ShowPathText();
}

void CBreadCrumbCombo::Commit()
{
    if (!m_hWnd || !GetView())
        return;
    // When the edit has closed through loss of focus, the text saved at that moment counts, not
    // what the edit holds now.
    const std::string text = (!m_bEditShown && m_bHasPending) ? m_strPending : m_edit.GetText();
    m_bHasPending = false;
    if (!text.empty()) {
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(text.c_str(), sizeof(full), full, nullptr);
        // Drops a trailing separator from the count, as SetPathText would: "C:\A\" compares as
        // "C:\A". If that is already the path, the lookup is spared.
        if (length > 0 && length < sizeof(full) && full[length - 1] == '\\' && length > 1)
            --length;
        if (length == 0 || length >= sizeof(full) || !EqualNoCase(full, length, m_strPath.data(), m_strPath.size()))
            SetCrumbPath(text.c_str());
    }
    ::SetFocus(m_hWnd);
}

void CBreadCrumbCombo::CancelEdit()
{
    if (!m_hWnd)
        return;
    m_bHasPending = false;
    // Done here as well as in HideEdit, because without the segment view HideEdit is not called.
    SetEditText(m_strPath.c_str());
    m_bTextChanged = false;
    if (GetView())
        HideEdit();
    else
        m_edit.SendMsg(EM_SETSEL, 0, -1);
}

void CBreadCrumbCombo::SetView(bool crumbs)
{
    if (!m_hWnd || crumbs == GetView())
        return;
    if (crumbs) {
        // The flag changes before HideEdit, which does nothing unless the segment view is on. If
        // the box or its edit has the focus the edit stays open, and hides when it loses the
        // focus.
        m_nStyle &= ~BCS_NOCRUMBS;
        const HWND hFocus = ::GetFocus();
        if (hFocus != m_hWnd && hFocus != m_edit.m_hWnd) {
            m_bEditShown = true;
            HideEdit();
        }
    } else {
        m_nStyle |= BCS_NOCRUMBS;
        // false leaves the focus where it is, since the switch may come from the program rather
        // than the user.
        ShowEdit(false);
    }
    Invalidate(true);
}
