// CPathDlg's layout on resizing by its anchor table, its minimum tracking size, and the window rectangle remembered
// from one run to the next within the process.
#include "ui/pathdlg.h"

namespace {

// How a control follows a client area grown by (dx, dy): move right, move
// down, grow wider, grow taller. Processed in this order.
struct Anchor {
    int id;
    bool moveX, moveY, growX, growY;
};
const Anchor kAnchors[] = {
    {IDC_PD_TREE, false, false, true, true},         {IDC_PD_TREEVIEW, true, true, false, false},
    {IDC_PD_BREADCRUMB, true, true, false, false},   {IDC_PD_DRIVES, false, true, true, false},
    {IDC_PD_PATH, false, false, true, false},        {IDC_PD_FOLDERS, false, false, true, true},
    {IDC_PD_DRIVE_LABEL, false, true, false, false}, {IDC_PD_UP, true, false, false, false},
    {IDCANCEL, true, false, false, false},           {IDOK, true, false, false, false},
};
const int kAnchorCount = (int)(sizeof(kAnchors) / sizeof(kAnchors[0]));

// Process-wide, as every dialog is built from the same template: the first
// dialog captures, later ones reuse it. All on the user-interface thread.
struct Layout {
    bool captured;
    int width, height;         // client size at capture
    RECT rects[kAnchorCount];  // client coordinates at capture
    bool present[kAnchorCount];
    int minWidth, minHeight;
    bool changed;
} g_layout;

struct Position {
    bool remembered;
    RECT rect;  // screen coordinates
} g_position;

int Width(const RECT &rect)
{
    return rect.right - rect.left;
}
int Height(const RECT &rect)
{
    return rect.bottom - rect.top;
}

}  // namespace

void CPathDlg::CaptureLayout()
{
    if (g_layout.captured)
        return;
    POINT origin = {0, 0};
    ClientToScreen(m_hWnd, &origin);
    RECT window, client;
    GetWindowRect(m_hWnd, &window);
    GetClientRect(&client);
    g_layout.minWidth = Width(window) - 100;
    g_layout.minHeight = Height(window) - 300;
    g_layout.width = client.right;
    g_layout.height = client.bottom;
    // A control that is missing (a tree that could not be made) keeps no
    // place; the others are laid out all the same.
    for (int i = 0; i < kAnchorCount; ++i) {
        HWND hControl = GetDlgItem(kAnchors[i].id);
        g_layout.present[i] = hControl != nullptr;
        if (!hControl)
            continue;
        GetWindowRect(hControl, &g_layout.rects[i]);
        OffsetRect(&g_layout.rects[i], -origin.x, -origin.y);
    }
    g_layout.captured = true;
}

void CPathDlg::OnSize(int cx, int cy)
{
    if (cx < 1 || cy < 1) {
        // Minimised: the next sizing captures anew.
        g_layout.captured = false;
        return;
    }
    if (!g_layout.captured)
        return;
    const int dx = cx - g_layout.width, dy = cy - g_layout.height;
    for (int i = 0; i < kAnchorCount; ++i) {
        const Anchor &anchor = kAnchors[i];
        HWND hControl = GetDlgItem(anchor.id);
        if (!g_layout.present[i] || !hControl)
            continue;
        RECT rect = g_layout.rects[i];
        if (anchor.moveX)
            OffsetRect(&rect, dx, 0);
        if (anchor.moveY)
            OffsetRect(&rect, 0, dy);
        if (anchor.growX)
            rect.right += dx;
        if (anchor.growY)
            rect.bottom += dy;
        CWindow(hControl).MoveWindow(rect, true);
    }
    g_layout.changed = true;
}

void CPathDlg::OnSizing(int edge, RECT *rect)
{
    CaptureLayout();
    if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)
        return;
    if (Width(*rect) < g_layout.minWidth) {
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOP || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
            rect->right = rect->left + g_layout.minWidth;
        else
            rect->left = rect->right - g_layout.minWidth;
    }
    if (Height(*rect) < g_layout.minHeight) {
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            rect->top = rect->bottom - g_layout.minHeight;
        else
            rect->bottom = rect->top + g_layout.minHeight;
    }
}

void CPathDlg::OnExitSizeMove()
{
    if (!g_layout.changed)
        return;
    g_layout.changed = false;
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CPathDlg::RememberRect()
{
    if (IsZoomed(m_hWnd))
        return;
    g_position.remembered = true;
    GetWindowRect(m_hWnd, &g_position.rect);
}

void CPathDlg::RestoreRect()
{
    if (!g_position.remembered)
        return;
    const RECT &rect = g_position.rect;
    RECT monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    HMONITOR hMonitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
    if (hMonitor && GetMonitorInfoA(hMonitor, &info))
        monitor = info.rcMonitor;
    // Only a rectangle that is still reachable on that screen.
    if (monitor.left - 100 < rect.left && rect.left < monitor.right - 100 && monitor.top - 10 < rect.top &&
        rect.top < monitor.bottom - 100 && Width(rect) > 16 && Height(rect) > 16)
        SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, Width(rect), Height(rect), SWP_NOZORDER | SWP_NOOWNERZORDER);
}
