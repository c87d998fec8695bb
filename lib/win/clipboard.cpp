// Clipboard blocks and texts.
#include "win/clipboard.h"

#include <cstring>

// Writing goes through one open, empty, set and close sequence, which the text writer reaches
// after building its block; reading copies the text out.
bool SetClipboardBlock(HWND hOwner, UINT format, HGLOBAL hData)
{
    if (!hData)
        return false;
    bool taken = false;
    if (OpenClipboard(hOwner)) {
        // Emptying comes first, since it makes hOwner the clipboard's owner; if it fails, nothing
        // is set.
        taken = EmptyClipboard() && SetClipboardData(format, hData) != nullptr;
        CloseClipboard();
    }
    if (!taken)
        GlobalFree(hData);
    return taken;
}

bool SetClipboardText(HWND hOwner, const char *text, size_t length)
{
    // One extra byte for the terminator: 5 characters take 6 bytes.
    HGLOBAL hText = GlobalAlloc(GMEM_MOVEABLE, length + 1);
    char *copy = hText ? (char *)GlobalLock(hText) : nullptr;
    if (!copy) {
        if (hText)
            GlobalFree(hText);
        return false;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    GlobalUnlock(hText);
    // The block is given up here either way, so no GlobalFree follows.
    return SetClipboardBlock(hOwner, CF_TEXT, hText);
}

std::string GetClipboardText(HWND hOwner)
{
    std::string text;
    if (!OpenClipboard(hOwner))
        return text;
    if (HGLOBAL hText = GetClipboardData(CF_TEXT)) {
        // The block may lack a terminator: read no further than its size.
        if (const char *data = (const char *)GlobalLock(hText)) {
            // Copied before CloseClipboard, because the clipboard keeps ownership of the block.
            text.assign(data, strnlen(data, GlobalSize(hText)));
            GlobalUnlock(hText);
        }
    }
    CloseClipboard();
    return text;
}
