// Screenshots of what the display shows, saved as BMP in the build's screenshot folder (and turned into PNG after the
// tests).
#pragma once

#include <windows.h>

#include <string>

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

// Saves the screen rectangle as name.bmp.
inline void SaveScreenRect(const RECT &rect, const char *name)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    BitBlt(hMemory, 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
    SelectObject(hMemory, hOld);
    const DWORD imageSize = (DWORD)(((width * 3 + 3) & ~3) * height);
    BITMAPFILEHEADER file = {0x4D42, (DWORD)(sizeof(file) + sizeof(info.bmiHeader) + imageSize), 0, 0,
                             (DWORD)(sizeof(file) + sizeof(info.bmiHeader))};
    const std::string path = ScreenshotFolder() + "\\" + name + ".bmp";
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(hFile, &file, sizeof(file), &written, nullptr);
    WriteFile(hFile, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
    WriteFile(hFile, bits, imageSize, &written, nullptr);
    CloseHandle(hFile);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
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

}  // namespace testing_support
