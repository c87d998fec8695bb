// Owners of GDI objects, device contexts and image lists, each in a managed and an unmanaged form.
#pragma once

#include <windows.h>
#include <commctrl.h>

// The managed form (t_bManaged true) deletes what it holds when it is
// destroyed or given another object; the unmanaged form only wraps a handle
// that belongs to someone else (a stock object, the shell's system image
// list, a DC handed in by a message). Attach takes a handle over, Detach hands
// it back without deleting it. Owners cannot be copied.

template <class THandle, bool t_bManaged>
class CGdiObjectT {
public:
    THandle m_hObject = nullptr;

    explicit CGdiObjectT(THandle hObject = nullptr) : m_hObject(hObject) {}
    ~CGdiObjectT()
    {
        if (t_bManaged)
            DeleteObject();
    }
    CGdiObjectT(const CGdiObjectT &) = delete;
    CGdiObjectT &operator=(const CGdiObjectT &) = delete;

    operator THandle() const { return m_hObject; }
    bool IsNull() const { return m_hObject == nullptr; }
    void Attach(THandle hObject)
    {
        if (t_bManaged && m_hObject && m_hObject != hObject)
            ::DeleteObject(m_hObject);
        m_hObject = hObject;
    }
    THandle Detach()
    {
        THandle hObject = m_hObject;
        m_hObject = nullptr;
        return hObject;
    }
    /* FALSE when nothing was held or the object is still selected into a DC */
    BOOL DeleteObject()
    {
        BOOL result = m_hObject ? ::DeleteObject(m_hObject) : FALSE;
        m_hObject = nullptr;
        return result;
    }
};

typedef CGdiObjectT<HBITMAP, true> CBitmap;
typedef CGdiObjectT<HBITMAP, false> CBitmapHandle;
typedef CGdiObjectT<HFONT, true> CFont;
typedef CGdiObjectT<HFONT, false> CFontHandle;
typedef CGdiObjectT<HBRUSH, true> CBrush;
typedef CGdiObjectT<HBRUSH, false> CBrushHandle;
typedef CGdiObjectT<HPEN, true> CPen;
typedef CGdiObjectT<HPEN, false> CPenHandle;

// A device context. The managed form is for DCs the program creates
// (CreateCompatibleDC) and deletes them; DCs borrowed from a window are
// released by CClientDC and CPaintDC below.
template <bool t_bManaged>
class CDCT {
public:
    HDC m_hDC = nullptr;

    explicit CDCT(HDC hDC = nullptr) : m_hDC(hDC) {}
    ~CDCT()
    {
        if (t_bManaged && m_hDC)
            ::DeleteDC(m_hDC);
    }
    CDCT(const CDCT &) = delete;
    CDCT &operator=(const CDCT &) = delete;

    operator HDC() const { return m_hDC; }
    void Attach(HDC hDC)
    {
        if (t_bManaged && m_hDC && m_hDC != hDC)
            ::DeleteDC(m_hDC);
        m_hDC = hDC;
    }
    HDC Detach()
    {
        HDC hDC = m_hDC;
        m_hDC = nullptr;
        return hDC;
    }
    /* Null on failure */
    HDC CreateCompatibleDC(HDC hReference = nullptr)
    {
        Attach(::CreateCompatibleDC(hReference));
        return m_hDC;
    }
    /* Returns the object that was selected before (select it back before the DC or the object goes), null on failure */
    HGDIOBJ SelectObject(HGDIOBJ hObject) const { return ::SelectObject(m_hDC, hObject); }
};

typedef CDCT<true> CDC;
typedef CDCT<false> CDCHandle;

// The client-area DC of a window, released with the object.
class CClientDC : public CDCHandle {
public:
    explicit CClientDC(HWND hWnd) : CDCHandle(::GetDC(hWnd)), m_hWnd(hWnd) {}
    ~CClientDC()
    {
        if (m_hDC)
            ::ReleaseDC(m_hWnd, Detach());
    }

private:
    HWND m_hWnd;
};

// The DC of one WM_PAINT, begun and ended with the object's life.
class CPaintDC : public CDCHandle {
public:
    explicit CPaintDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::BeginPaint(hWnd, &m_ps); }
    ~CPaintDC()
    {
        ::EndPaint(m_hWnd, &m_ps);
        Detach();
    }

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

template <bool t_bManaged>
class CImageListT {
public:
    HIMAGELIST m_hImageList = nullptr;

    explicit CImageListT(HIMAGELIST hImageList = nullptr) : m_hImageList(hImageList) {}
    ~CImageListT()
    {
        if (t_bManaged)
            Destroy();
    }
    CImageListT(const CImageListT &) = delete;
    CImageListT &operator=(const CImageListT &) = delete;

    operator HIMAGELIST() const { return m_hImageList; }
    bool IsNull() const { return m_hImageList == nullptr; }
    void Attach(HIMAGELIST hImageList)
    {
        if (t_bManaged && m_hImageList && m_hImageList != hImageList)
            ImageList_Destroy(m_hImageList);
        m_hImageList = hImageList;
    }
    HIMAGELIST Detach()
    {
        HIMAGELIST hImageList = m_hImageList;
        m_hImageList = nullptr;
        return hImageList;
    }
    /* False when the list cannot be made; whatever was held before is gone either way */
    bool Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        Attach(ImageList_Create(cx, cy, flags, initial, grow));
        return m_hImageList != nullptr;
    }
    BOOL Destroy()
    {
        BOOL result = m_hImageList ? ImageList_Destroy(m_hImageList) : FALSE;
        m_hImageList = nullptr;
        return result;
    }
    /* The new image's index, -1 on failure; the bitmap stays the caller's */
    int AddMasked(HBITMAP hBitmap, COLORREF mask) const { return ImageList_AddMasked(m_hImageList, hBitmap, mask); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    bool GetIconSize(int *cx, int *cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy) != FALSE; }
    BOOL Draw(int image, HDC hDC, int x, int y, UINT style) const
    {
        return ImageList_Draw(m_hImageList, image, hDC, x, y, style);
    }
};

typedef CImageListT<true> CImageList;
typedef CImageListT<false> CImageListHandle;
