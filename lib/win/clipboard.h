// The clipboard: a block of memory or a text put on it, and a text read back.
#pragma once

#include <windows.h>

#include <string>

// Empties the clipboard and puts data (movable global memory) on it in format,
// for owner. The clipboard takes the memory when this succeeds; on failure it
// is freed here. False when the clipboard cannot be opened or refuses it.
bool SetClipboardBlock(HWND hOwner, UINT format, HGLOBAL hData);

// Puts length bytes of ANSI text on the clipboard as CF_TEXT; false on failure.
bool SetClipboardText(HWND hOwner, const char *text, size_t length);

// The clipboard's CF_TEXT up to its terminator; empty when there is none.
std::string GetClipboardText(HWND hOwner);
