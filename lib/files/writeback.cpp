// The write-back through a temporary file in the file's own folder, or in place.
#include "files/writeback.h"

#include "files/paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const int kTemporaryNames = 100;
const size_t kReadPiece = 1 << 30;

bool Unchanged(const char *path, const OsFileInfo &asRead)
{
    OsFileInfo now;
    return OsGetInfo(path, &now) == OS_OK && now.size == asRead.size && now.written == asRead.written;
}

// Creates a new file with a short name beside path for its new image, as
// near path's mode as is safe (OsOpen); OS code on failure.
int CreateTemporary(const char *path, const OsFileInfo &asRead, std::string *temporary)
{
    const std::string folder(path, (size_t)(FindFileName(path) - path));
    for (int i = 0; i < kTemporaryNames; ++i) {
        *temporary = folder + "~tl" + std::to_string(i) + ".tmp";
        // Some file systems would take the longer path, but nothing could open
        // the file there, and its replace step may then fail.
        if (temporary->size() >= (size_t)OsPathRoom())
            return OS_FAILED;
        int fd = OsOpen(temporary->c_str(), OS_WRITE_NEW, &asRead);
        if (fd >= 0)
            return fd;
        OsFileInfo info;
        if (OsGetInfo(temporary->c_str(), &info) != OS_OK)
            return fd;  // not a name taken by a leftover: the folder refuses new files
    }
    return OS_FAILED;
}

// The whole file in memory, as long as it is still what was read; null otherwise.
char *ReadOriginal(const char *path, const OsFileInfo &asRead)
{
    if (asRead.size >= SIZE_MAX)
        return nullptr;
    const size_t size = (size_t)asRead.size;
    char *original = (char *)malloc(size + 1);
    if (original == nullptr)
        return nullptr;
    int fd = OsOpen(path, OS_READ);
    int n = fd >= 0 ? 1 : -1;
    size_t done = 0;
    // One byte more than expected is asked for, so that a file that grew is noticed.
    while (n > 0 && done <= size) {
        size_t piece = size + 1 - done < kReadPiece ? size + 1 - done : kReadPiece;
        n = OsRead(fd, original + done, (int)piece);
        if (n > 0)
            done += (size_t)n;
    }
    if (fd >= 0)
        OsClose(fd);
    if (n < 0 || done != size || !Unchanged(path, asRead)) {
        free(original);
        return nullptr;
    }
    return original;
}

enum PutResult { PUT_DONE, PUT_NOT_OPENED, PUT_FAILED };

// The file's contents become data, from its start; what lay behind is cut off.
PutResult PutContents(const char *path, const char *data, int64_t length)
{
    int fd = OsOpen(path, OS_WRITE_EXISTING);
    if (fd < 0)
        return PUT_NOT_OPENED;
    bool done = OsSeek(fd, 0, SEEK_SET) == 0 && OsWrite(fd, data, length) == length && OsSetLength(fd, length) == OS_OK;
    done = OsClose(fd) == OS_OK && done;
    return done ? PUT_DONE : PUT_FAILED;
}

// No room for a temporary file (no right to create one, or a name that would
// not fit): the new image over the file itself. A kill in the middle of this
// leaves the file part new, part old.
WriteBackResult RewriteInPlace(const char *path, const char *image, int64_t length, const OsFileInfo &asRead)
{
    if (!Unchanged(path, asRead))
        return WB_CHANGED;
    char *original = ReadOriginal(path, asRead);
    if (original == nullptr)
        return Unchanged(path, asRead) ? WB_NOT_WRITTEN : WB_CHANGED;
    WriteBackResult result = WB_WRITTEN;
    switch (PutContents(path, image, length)) {
    case PUT_DONE:
        break;
    case PUT_NOT_OPENED:
        result = WB_NOT_WRITTEN;
        break;
    case PUT_FAILED:
        result = PutContents(path, original, (int64_t)asRead.size) == PUT_DONE ? WB_NOT_WRITTEN : WB_DAMAGED;
        break;
    }
    free(original);
    return result;
}

}  // namespace

WriteBackResult WriteBack(const char *path, const char *image, int64_t length, const OsFileInfo &asRead,
                          std::string *kept, OsReplaceStep step)
{
    std::string temporary;
    int fd = CreateTemporary(path, asRead, &temporary);
    if (fd < 0)
        return RewriteInPlace(path, image, length, asRead);
    WriteBackResult result = WB_NOT_WRITTEN;
    // Whether path changed since it was read is asked once, last thing
    // before the replace step, by the query that takes its facts for it;
    // they go to the temporary file through the descriptor still open.
    if (OsWrite(fd, image, length) != length) {
        OsClose(fd);
    } else {
        switch (OsReplaceFile(path, temporary.c_str(), step, &asRead, fd)) {
        case OS_OK:
            return WB_WRITTEN;
        case OS_KEPT:
            kept->swap(temporary);  // no allocation that could fail now
            return WB_KEPT_TEMPORARY;
        case OS_CHANGED:
            result = WB_CHANGED;
            break;
        }
    }
    OsDeleteFile(temporary.c_str());
    return result;
}
