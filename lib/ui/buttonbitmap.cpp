// Button pictures: the themed image-list road with its process-wide cache, and the plain-bitmap road.
#include "ui/buttonbitmap.h"

#include "win/app.h"

#include <commctrl.h>

#include <cstdlib>
#include <vector>

namespace {

// Light grey: the transparent colour of every image in the list.
const COLORREF kMaskColour = RGB(192, 192, 192);

// Its first member is what the button gets, so it must stay where it is until
// the program ends; the image list is shared by every button with the same id.
struct CacheEntry {
    BUTTON_IMAGELIST list;
    UINT key;
    CacheEntry *next;
};

// Process-wide; used on the user-interface thread only.
bool g_bThemeProbed = false;
BOOL(WINAPI *g_pfnIsThemeActive)() = nullptr;
CacheEntry *g_pCache = nullptr;

void FreeCache()
{
    while (g_pCache) {
        CacheEntry *next = g_pCache->next;
        ImageList_Destroy(g_pCache->list.himl);
        delete g_pCache;
        g_pCache = next;
    }
}

bool ThemeActive()
{
    if (!g_bThemeProbed) {
        g_bThemeProbed = true;
        // Not linked: the program must also start where the library is missing.
        if (HMODULE hUxTheme = LoadLibraryA("UxTheme.dll"))
            g_pfnIsThemeActive = (BOOL(WINAPI *)())(void *)GetProcAddress(hUxTheme, "IsThemeActive");
    }
    return g_pfnIsThemeActive && g_pfnIsThemeActive();
}

HBITMAP LoadResourceBitmap(UINT idBitmap)
{
    return LoadBitmapA(GetResourceInstance(), MAKEINTRESOURCEA(idBitmap));
}

// The format GetDIBits reports, with room for the largest colour table.
struct DibFormat {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// Greys the pixels, or for palette formats the colour table, of the bits that
// GetDIBits gave in format.
void GreyBits(DibFormat &format, std::vector<unsigned char> &bits)
{
    const BITMAPINFOHEADER &header = format.header;
    size_t size = header.biSizeImage ? header.biSizeImage : bits.size();
    if (size > bits.size())
        size = bits.size();
    switch (header.biBitCount) {
    case 24: {
        size_t stride = ((size_t)header.biWidth * 3 + 3) & ~(size_t)3;
        for (size_t row = 0; row < size; row += stride)
            for (size_t i = row; i + 3 <= row + (size_t)header.biWidth * 3 && i + 3 <= size; i += 3)
                GreyPixel(&bits[i]);
        break;
    }
    case 32:
        for (size_t i = 0; i + 4 <= size; i += 4)
            GreyPixel(&bits[i]);
        break;
    case 15:
    case 16:
        break;
    default:
        if (header.biBitCount <= 8)
            for (int i = 0; i < (1 << header.biBitCount); ++i)
                GreyPixel(&format.colours[i].rgbBlue);
        break;
    }
}

// The greyed copy of bitmap for the disabled state; null when the bitmap's
// bits cannot be read.
HBITMAP MakeGreyCopy(HWND hButton, HBITMAP hBitmap)
{
    DibFormat format = {};
    BITMAPINFO &info = reinterpret_cast<BITMAPINFO &>(format);
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biPlanes = 1;
    HBITMAP hGrey = nullptr;
    HDC hdc = GetDC(hButton);
    if (GetDIBits(hdc, hBitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS)) {
        LONG height = format.header.biHeight < 0 ? -format.header.biHeight : format.header.biHeight;
        size_t size =
            format.header.biSizeImage ? format.header.biSizeImage : (size_t)format.header.biWidth * 4 * (size_t)height;
        std::vector<unsigned char> bits(size);
        if (GetDIBits(hdc, hBitmap, 0, (UINT)height, bits.data(), &info, DIB_RGB_COLORS)) {
            GreyBits(format, bits);
            hGrey = CreateDIBitmap(hdc, &format.header, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
        }
    }
    ReleaseDC(hButton, hdc);
    return hGrey;
}

// A new cache entry with the six-state list built from bitmap (which it
// takes over); null on failure, with everything released.
CacheEntry *BuildEntry(HWND hButton, UINT idBitmap, HBITMAP hNormal)
{
    HBITMAP hGrey = MakeGreyCopy(hButton, hNormal);
    if (!hGrey) {
        DeleteObject(hNormal);
        return nullptr;
    }
    BITMAP size = {};
    GetObjectA(hNormal, sizeof(size), &size);
    // Push-button states 1 to 6: normal, hot, pressed, disabled, defaulted, stylus-hot.
    HBITMAP images[6] = {hNormal, LoadResourceBitmap(idBitmap), LoadResourceBitmap(idBitmap),
                         hGrey,   LoadResourceBitmap(idBitmap), LoadResourceBitmap(idBitmap)};
    HIMAGELIST hList = ImageList_Create(size.bmWidth, size.bmHeight, ILC_COLORDDB | ILC_MASK, 5, 1);
    bool complete = hList != nullptr;
    for (HBITMAP image : images) {
        if (complete && (!image || ImageList_AddMasked(hList, image, kMaskColour) < 0))
            complete = false;
        if (image)
            DeleteObject(image);
    }
    if (!complete) {
        if (hList)
            ImageList_Destroy(hList);
        return nullptr;
    }
    return new CacheEntry{{hList, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER}, idBitmap, nullptr};
}

// The themed road: true when the button took the image list.
bool SetImageList(HWND hButton, UINT idBitmap, bool *bitmapMissing)
{
    CacheEntry **link = &g_pCache;
    for (; *link; link = &(*link)->next)
        if ((*link)->key == idBitmap)
            return SendMessageA(hButton, BCM_SETIMAGELIST, 0, (LPARAM) & (*link)->list) != 0;
    HBITMAP hNormal = LoadResourceBitmap(idBitmap);
    if (!hNormal) {
        *bitmapMissing = true;
        return false;
    }
    CacheEntry *entry = BuildEntry(hButton, idBitmap, hNormal);
    if (!entry)
        return false;
    if (!SendMessageA(hButton, BCM_SETIMAGELIST, 0, (LPARAM)&entry->list)) {
        ImageList_Destroy(entry->list.himl);
        delete entry;
        return false;
    }
    if (!g_pCache)
        atexit(FreeCache);
    *link = entry;
    return true;
}

}  // namespace

void GreyPixel(unsigned char *bgr)
{
    unsigned b = bgr[0], g = bgr[1], r = bgr[2];
    if (b == 192 && g == 192 && r == 192)
        return;
    unsigned l = (29 * b + 152 * g + 76 * r) >> 8;
    unsigned char grey;
    if (l < 192)
        grey = (unsigned char)(144 + (l >> 2));
    else if (l == 192)
        grey = 191;
    else
        grey = (unsigned char)((l + 579) >> 2);
    bgr[0] = bgr[1] = bgr[2] = grey;
}

BOOL SetButtonBitmap(HWND hButton, UINT idBitmap)
{
    if (ThemeActive()) {
        bool bitmapMissing = false;
        if (SetImageList(hButton, idBitmap, &bitmapMissing))
            return TRUE;
        if (bitmapMissing)
            return FALSE;
    }
    // The loader maps the three 3-D greys to the current system colours once,
    // which is why a colour change needs a fresh load.
    HANDLE hBitmap =
        LoadImageA(GetResourceInstance(), MAKEINTRESOURCEA(idBitmap), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
    if (!hBitmap)
        return FALSE;
    return SendMessageA(hButton, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap) != 0;
}

int RemoveButtonBitmap(HWND hButton)
{
    HGDIOBJ hBitmap = (HGDIOBJ)SendMessageA(hButton, BM_GETIMAGE, IMAGE_BITMAP, 0);
    return hBitmap ? DeleteObject(hBitmap) : 0;
}
