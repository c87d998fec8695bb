// The block the shell hands over with WM_DROPFILES, for tests of drop targets.
#pragma once

#include "win/ole.h"

#include <string>
#include <vector>

namespace testing_support {

// The receiver releases it (DragFinish).
inline HGLOBAL MakeDrop(const std::vector<std::string> &paths)
{
    std::vector<const char *> texts;
    for (const std::string &path : paths)
        texts.push_back(path.c_str());
    return MakeDropFiles(texts.data(), (int)texts.size());
}

}  // namespace testing_support
