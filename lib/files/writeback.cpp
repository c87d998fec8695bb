// The write-back through a temporary file in the file's own folder.
#include "files/writeback.h"

#include "os/os.h"

#include <string>

namespace {

// Creates a new file beside path for its new image; OS code on failure.
int CreateTemporary(const char *path, std::string *temporary)
{
    for (int i = 0; i < 100; ++i) {
        *temporary = std::string(path) + ".~tl" + std::to_string(i);
        int fd = OsOpen(temporary->c_str(), OS_WRITE_NEW);
        if (fd >= 0)
            return fd;
        OsFileInfo info;
        if (OsGetInfo(temporary->c_str(), &info) != OS_OK)
            return fd;  // not a name taken by a leftover: the folder refuses new files
    }
    return OS_FAILED;
}

}  // namespace

WriteBackResult WriteBack(const char *path, const char *image, int64_t length)
{
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0)
        return WB_NO_TEMPORARY;
    bool written = OsWrite(fd, image, length) == length;
    written = OsClose(fd) == OS_OK && written;
    if (written && OsReplaceFile(path, temporary.c_str()) == OS_OK)
        return WB_WRITTEN;
    OsDeleteFile(temporary.c_str());
    return WB_NOT_WRITTEN;
}
