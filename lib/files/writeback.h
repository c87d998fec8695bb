// The safe write-back of a file's new contents. The whole new image goes into
// a temporary file beside the file, which then takes the file's place in one
// step; where no temporary file can be made there, the file is rewritten in
// place and its original contents are written back should that fail.
//
// Temporary files are named ~tlN.tmp (N a number below 100) in the file's own
// folder, so that no content or project file pattern takes one that a killed
// run leaves behind; names already taken are passed over, never reused.
#pragma once

#include "os/os.h"

#include <cstdint>
#include <string>

// What is on disk afterwards.
enum WriteBackResult {
    // path holds the new image. Through a temporary file it keeps its
    // attributes and owner (OsReplaceFile); in place it is the same file.
    WB_WRITTEN,
    // path is as it was: the temporary file could not be written or could not
    // take path's place and is gone again, or the file could not be opened in
    // place, or writing in place failed and the original was written back.
    WB_NOT_WRITTEN,
    // path no longer has the size or last-write time it had when it was read:
    // someone else changed it, and it keeps their version. Nothing was written.
    WB_CHANGED,
    // The replace step took path away and the new image could not be moved
    // into its place: *kept names the temporary file, the only copy of the new
    // contents, which is left for the user. path may be missing.
    WB_KEPT_TEMPORARY,
    // Writing in place failed, and so did writing the original back: path's
    // contents are unknown.
    WB_DAMAGED,
};

// Replaces the contents of path, an existing regular file (not a link), with
// length bytes at image. asRead holds path's facts as its contents were read
// (or from before); they are compared just before path is touched. step is the
// replace step of OsReplaceFile (null for the platform's own).
WriteBackResult WriteBack(const char *path, const char *image, int64_t length, const OsFileInfo &asRead,
                          std::string *kept, OsReplaceStep step = nullptr);
