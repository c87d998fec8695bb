// The block the shell hands over with WM_DROPFILES, for tests of drop targets.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// A DROPFILES header and a double-NUL-terminated list of ANSI paths; the
// receiver releases it (DragFinish).
inline HGLOBAL MakeDrop(const std::vector<std::string> &paths)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string &path : paths)
        size += path.size() + 1;
    HGLOBAL hDrop = GlobalAlloc(GHND, size);
    auto *header = (DROPFILES *)GlobalLock(hDrop);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char *p = (char *)(header + 1);
    for (const std::string &path : paths) {
        memcpy(p, path.c_str(), path.size() + 1);
        p += path.size() + 1;
    }
    GlobalUnlock(hDrop);
    return hDrop;
}

}  // namespace testing_support
