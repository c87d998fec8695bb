// Screenshots of what the display shows, saved as BMP in the build's screenshot folder (and turned into PNG after the
// tests).
#pragma once

#include "common/testwindow_win32.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// TAMBERLUX_SCREENSHOTS, defined by the build for each test program that
// takes screenshots, is relative to the test program's folder.
inline std::string ScreenshotFolder()
{
    char path[MAX_PATH];
    std::string folder(path, GetModuleFileNameA(nullptr, path, sizeof(path)));
    folder = folder.substr(0, folder.find_last_of('\\') + 1) + TAMBERLUX_SCREENSHOTS;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// What the screen shows in a rectangle: rows of 24-bit pixels, bottom row
// first, each row padded to four bytes, as a BMP file holds them.
struct ScreenImage {
    BITMAPINFOHEADER header = {};
    std::vector<BYTE> bits;

    int Width() const { return header.biWidth; }
    int Height() const { return header.biHeight; }
    // x and y from the rectangle's top left.
    COLORREF Pixel(int x, int y) const
    {
        const size_t stride = ((size_t)Width() * 3 + 3) & ~(size_t)3;
        const BYTE *p = &bits[(size_t)(Height() - 1 - y) * stride + (size_t)x * 3];
        return RGB(p[2], p[1], p[0]);
    }
};

inline ScreenImage CaptureScreenRect(const RECT &rect)
{
    ScreenImage image;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    image.header = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    BITMAPINFO info = {};
    info.bmiHeader = image.header;
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreen);
    void *bits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    BitBlt(hMemory, 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    SelectObject(hMemory, hOld);
    const size_t size = (((size_t)width * 3 + 3) & ~(size_t)3) * (size_t)height;
    if (bits)
        image.bits.assign((const BYTE *)bits, (const BYTE *)bits + size);
    else
        image.bits.assign(size, 0);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
    return image;
}

// Saves the screen rectangle as name.bmp.
inline void SaveScreenRect(const RECT &rect, const char *name)
{
    const ScreenImage image = CaptureScreenRect(rect);
    BITMAPFILEHEADER file = {0x4D42, (DWORD)(sizeof(file) + sizeof(image.header) + image.bits.size()), 0, 0,
                             (DWORD)(sizeof(file) + sizeof(image.header))};
    const std::string path = ScreenshotFolder() + "\\" + name + ".bmp";
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(hFile, &file, sizeof(file), &written, nullptr);
    WriteFile(hFile, &image.header, sizeof(image.header), &written, nullptr);
    WriteFile(hFile, image.bits.data(), (DWORD)image.bits.size(), &written, nullptr);
    CloseHandle(hFile);
}

// Saves what the screen shows of the window; from a thread other than the
// window's, so that the window's thread paints meanwhile.
inline void SaveScreenshot(HWND hWnd, const char *name)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(300);
    RECT rect;
    GetWindowRect(hWnd, &rect);
    SaveScreenRect(rect, name);
}

// A window reaches the display some time after it is shown, and Wine without
// a window manager raises it on the display when it hears of that, above the
// popups it owns: a menu opened before then would be hidden behind its owner.
// Pumps messages until the screen shows what the window painted (true), then
// takes the display's remaining news.
inline bool WaitUntilOnScreen(HWND hWnd)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client;
    GetClientRect(hWnd, &client);
    const POINT centre = {client.right / 2, client.bottom / 2};
    POINT onScreen = centre;
    ClientToScreen(hWnd, &onScreen);
    const bool shown = PumpUntil([&] {
        HDC hWindow = GetDC(hWnd);
        const COLORREF painted = GetPixel(hWindow, centre.x, centre.y);
        ReleaseDC(hWnd, hWindow);
        HDC hScreen = GetDC(nullptr);
        const COLORREF seen = GetPixel(hScreen, onScreen.x, onScreen.y);
        ReleaseDC(nullptr, hScreen);
        return painted != CLR_INVALID && painted == seen;
    });
    Pump(20);
    return shown;
}

}  // namespace testing_support
