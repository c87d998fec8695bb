// Button pictures: the themed image-list road with its process-wide cache, and the plain-bitmap road.
#include "ui/buttonbitmap.h"

#include "win/app.h"
#include "win/gdi.h"
#include "win/theme.h"

#include <commctrl.h>

#include <forward_list>
#include <vector>

namespace {

// Light grey: the transparent colour of every image in the list.
const COLORREF kMaskColour = RGB(192, 192, 192);

// Its first member is what the button gets, so it must stay where it is until
// the program ends; the image list is shared by every button with the same id.
struct CacheEntry {
    BUTTON_IMAGELIST list;
    UINT key;
    CImageList owner;  // the list that list.himl names
};

// Process-wide; used on the user-interface thread only. The cache's nodes
// never move, and its image lists are destroyed when the program ends.
std::forward_list<CacheEntry> g_cache;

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
    CClientDC dc(hButton);
    if (!GetDIBits(dc, hBitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS))
        return nullptr;
    LONG height = format.header.biHeight < 0 ? -format.header.biHeight : format.header.biHeight;
    size_t size =
        format.header.biSizeImage ? format.header.biSizeImage : (size_t)format.header.biWidth * 4 * (size_t)height;
    std::vector<unsigned char> bits(size);
    if (!GetDIBits(dc, hBitmap, 0, (UINT)height, bits.data(), &info, DIB_RGB_COLORS))
        return nullptr;
    GreyBits(format, bits);
    return CreateDIBitmap(dc, &format.header, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
}

// The six-state list built from the loaded bitmap; null on failure. Every
// bitmap made on the way is deleted with its owner.
HIMAGELIST BuildList(HWND hButton, UINT idBitmap, HBITMAP hLoaded)
{
    CBitmap normal(hLoaded);
    CBitmap grey(MakeGreyCopy(hButton, normal));
    if (grey.IsNull())
        return nullptr;
    BITMAP size = {};
    GetObjectA(normal, sizeof(size), &size);
    // Push-button states 1 to 6: normal, hot, pressed, disabled, defaulted, stylus-hot.
    CBitmap hot(LoadResourceBitmap(idBitmap)), pressed(LoadResourceBitmap(idBitmap));
    CBitmap defaulted(LoadResourceBitmap(idBitmap)), stylusHot(LoadResourceBitmap(idBitmap));
    const HBITMAP images[6] = {normal, hot, pressed, grey, defaulted, stylusHot};
    CImageList list;
    if (!list.Create(size.bmWidth, size.bmHeight, ILC_COLORDDB | ILC_MASK, 5, 1))
        return nullptr;
    for (HBITMAP image : images)
        if (!image || list.AddMasked(image, kMaskColour) < 0)
            return nullptr;
    return list.Detach();
}

// The themed road: true when the button took the image list.
bool SetImageList(HWND hButton, UINT idBitmap, bool *bitmapMissing)
{
    auto last = g_cache.before_begin();
    for (auto it = g_cache.begin(); it != g_cache.end(); last = it++)
        if (it->key == idBitmap)
            return SendMessageA(hButton, BCM_SETIMAGELIST, 0, (LPARAM)&it->list) != 0;
    HBITMAP hNormal = LoadResourceBitmap(idBitmap);
    if (!hNormal) {
        *bitmapMissing = true;
        return false;
    }
    HIMAGELIST hList = BuildList(hButton, idBitmap, hNormal);
    if (!hList)
        return false;
    // Linked first, so that the address the button gets is the one it keeps;
    // unlinked again (destroying the list) when the button refuses it.
    auto entry = g_cache.emplace_after(last);
    entry->list = {hList, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER};
    entry->key = idBitmap;
    entry->owner.Attach(hList);
    if (!SendMessageA(hButton, BCM_SETIMAGELIST, 0, (LPARAM)&entry->list)) {
        g_cache.erase_after(last);
        return false;
    }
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
    if (IsThemeActiveNow()) {
        bool bitmapMissing = false;
        if (SetImageList(hButton, idBitmap, &bitmapMissing))
            return TRUE;
        if (bitmapMissing)
            return FALSE;
    }
    // The loader maps the three 3-D greys to the current system colours once,
    // which is why a colour change needs a fresh load.
    // The button owns the bitmap from here on: RemoveButtonBitmap deletes it.
    CBitmapHandle plain(
        (HBITMAP)LoadImageA(GetResourceInstance(), MAKEINTRESOURCEA(idBitmap), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    if (plain.IsNull())
        return FALSE;
    return SendMessageA(hButton, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)(HBITMAP)plain) != 0;
}

int RemoveButtonBitmap(HWND hButton)
{
    CBitmap taken((HBITMAP)SendMessageA(hButton, BM_GETIMAGE, IMAGE_BITMAP, 0));
    return taken.DeleteObject();
}
