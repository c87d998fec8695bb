// The safe write-back of a file's new contents: the whole new image goes into
// a temporary file beside the file, which then takes the file's place in one
// step, so that the file holds either its old or its new contents.
#pragma once

#include <cstdint>

enum WriteBackResult {
    WB_WRITTEN,       // path holds the new image, with its attributes kept
    WB_NO_TEMPORARY,  // no temporary file could be made beside path; path is as it was
    WB_NOT_WRITTEN,   // writing or replacing failed; path is as it was, the temporary file is gone
};

// Replaces the contents of the existing file path with length bytes at image.
WriteBackResult WriteBack(const char *path, const char *image, int64_t length);
