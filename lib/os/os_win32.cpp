// The OS interface on Windows: the ANSI Win32 functions and the C run time's
// descriptors; folders are listed in UTF-16 so that lost names are known.
#include "os.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

namespace {

const int64_t kWritePiece = 1 << 30;

// Under Wine some calls fail without setting an error code; that is a failure all the same.
int CodeFromLastError()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
        return OS_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return OS_NO_PATH;
    case ERROR_INVALID_PARAMETER:
        return OS_BAD_ARGUMENT;
    default:
        return OS_FAILED;
    }
}

uint64_t ToUInt64(const FILETIME &t)
{
    return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

uint32_t ToAttributeWord(DWORD attributes)
{
    uint32_t result = OS_ATTR_READ;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        result |= OS_ATTR_WRITE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        result |= OS_ATTR_FOLDER;
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        result |= OS_ATTR_HIDDEN;
    if (attributes & FILE_ATTRIBUTE_ARCHIVE)
        result |= OS_ATTR_ARCHIVE;
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        result |= OS_ATTR_SYSTEM;
    return result;
}

void FillInfo(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME &created, const FILETIME &accessed,
              const FILETIME &written, OsFileInfo *info)
{
    info->attributes = ToAttributeWord(attributes);
    info->permissions = 0;
    info->size = ((uint64_t)sizeHigh << 32) | sizeLow;
    info->created = ToUInt64(created);
    info->accessed = ToUInt64(accessed);
    info->written = ToUInt64(written);
}

// Copies a found item; names that do not fit the item are skipped by the caller.
// The ANSI listing would give a name that the code page cannot hold as a
// look-alike ("Ł" as "L") or as `?`, and nothing would tell: the name is
// listed in UTF-16 and converted without look-alikes, so that a lost name is
// known as one.
bool FillItem(const WIN32_FIND_DATAW &data, OsFindItem *item)
{
    BOOL lost = FALSE;
    int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, data.cFileName, -1, item->name, OS_NAME_MAX, nullptr, &lost);
    if (length <= 0)
        return false;
    FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime, data.ftLastAccessTime,
             data.ftLastWriteTime, &item->info);
    item->nameLength = length - 1;
    item->nameLost = lost != FALSE;
    return true;
}

// One path's attributes in the item form; `attributes` gets the system's own word,
// which tells a reparse point.
int QueryInfo(const char *path, OsFileInfo *info, DWORD *attributes)
{
    if (path == nullptr || *path == 0 || info == nullptr)
        return OS_BAD_ARGUMENT;
    WIN32_FILE_ATTRIBUTE_DATA data;
    SetLastError(0);
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return CodeFromLastError();
    FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime, data.ftLastAccessTime,
             data.ftLastWriteTime, info);
    *attributes = data.dwFileAttributes;
    return OS_OK;
}

// The basic information leaves out the short name, which is not asked for;
// the large fetch takes the items in fewer trips.
HANDLE FindFirstBasic(const wchar_t *pattern, WIN32_FIND_DATAW *data)
{
    return FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
}

int CodeFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return OS_NOT_FOUND;
    case EINVAL:
        return OS_BAD_ARGUMENT;
    default:
        return OS_FAILED;
    }
}

}  // namespace

int OsGetInfo(const char *path, OsFileInfo *info)
{
    DWORD attributes;
    return QueryInfo(path, info, &attributes);
}

int OsGetLinkInfo(const char *path, OsFileInfo *info)
{
    DWORD attributes;
    int result = QueryInfo(path, info, &attributes);
    if (result != OS_OK || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return result;
    // The kind of reparse point: files kept in the cloud or deduplicated are files like any other.
    WIN32_FIND_DATAA found;
    HANDLE handle = FindFirstFileA(path, &found);
    if (handle == INVALID_HANDLE_VALUE)
        return OS_OK;
    FindClose(handle);
    if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)
        info->attributes |= OS_ATTR_LINK;
    return OS_OK;
}

int OsSetAttributes(const char *path, uint32_t attributes)
{
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    DWORD value = 0;
    if (!(attributes & OS_ATTR_WRITE))
        value |= FILE_ATTRIBUTE_READONLY;
    if (attributes & OS_ATTR_HIDDEN)
        value |= FILE_ATTRIBUTE_HIDDEN;
    if (attributes & OS_ATTR_SYSTEM)
        value |= FILE_ATTRIBUTE_SYSTEM;
    if (attributes & OS_ATTR_ARCHIVE)
        value |= FILE_ATTRIBUTE_ARCHIVE;
    SetLastError(0);
    return SetFileAttributesA(path, value ? value : FILE_ATTRIBUTE_NORMAL) ? OS_OK : CodeFromLastError();
}

intptr_t OsFindOpen(const char *path, OsFindItem *item, int facts)
{
    if (path == nullptr || *path == 0 || item == nullptr || (facts != OS_FIND_FACTS && facts != OS_FIND_KINDS))
        return OS_BAD_ARGUMENT;
    // The same path as the ANSI functions take: up to MAX_PATH - 1 characters.
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) <= 0)
        return OS_FAILED;
    WIN32_FIND_DATAW data;
    SetLastError(0);
    // Either listing tells every fact of an item; the full one stays as its
    // callers have known it.
    HANDLE handle = facts == OS_FIND_KINDS ? FindFirstBasic(wide, &data) : FindFirstFileW(wide, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return CodeFromLastError();
    while (!FillItem(data, item)) {
        if (!FindNextFileW(handle, &data)) {
            FindClose(handle);
            return OS_NOT_FOUND;
        }
    }
    return (intptr_t)handle;
}

int OsFindNext(intptr_t handle, OsFindItem *item)
{
    if (handle <= 0 || item == nullptr)
        return OS_BAD_ARGUMENT;
    WIN32_FIND_DATAW data;
    do {
        SetLastError(0);
        if (!FindNextFileW((HANDLE)handle, &data))
            return GetLastError() == ERROR_NO_MORE_FILES ? OS_NOT_FOUND : OS_FAILED;
    } while (!FillItem(data, item));
    return OS_OK;
}

void OsFindClose(intptr_t handle)
{
    if (handle > 0)
        FindClose((HANDLE)handle);
}

int OsListNames(const char *folder, OsNameFn each, void *context)
{
    if (folder == nullptr || *folder == 0 || each == nullptr)
        return OS_BAD_ARGUMENT;
    const size_t length = strlen(folder);
    const bool ended = folder[length - 1] == '\\' || folder[length - 1] == '/';
    std::string pattern = std::string(folder) + (ended ? "*" : "\\*");
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, pattern.c_str(), -1, wide, MAX_PATH) <= 0)
        return OS_FAILED;
    WIN32_FIND_DATAW data;
    SetLastError(0);
    HANDLE handle = FindFirstBasic(wide, &data);
    if (handle == INVALID_HANDLE_VALUE) {
        const int code = CodeFromLastError();
        return code == OS_NOT_FOUND ? OS_OK : code;
    }
    int result = OS_OK;
    do {
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L".."))
            continue;
        char name[OS_NAME_MAX];
        BOOL lost = FALSE;
        int converted =
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, data.cFileName, -1, name, OS_NAME_MAX, nullptr, &lost);
        if (converted > 0)
            each(context, name, converted - 1);
        SetLastError(0);
    } while (FindNextFileW(handle, &data));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        result = OS_FAILED;
    FindClose(handle);
    return result;
}

int OsGetFullPath(const char *path, char *buffer, int size)
{
    if (path == nullptr || *path == 0 || buffer == nullptr || size < 2)
        return OS_BAD_ARGUMENT;
    DWORD length = GetFullPathNameA(path, (DWORD)size, buffer, nullptr);
    // A result of size or more is the room the full path would need.
    if (length == 0 || length >= (DWORD)size)
        return OS_FAILED;
    return (int)length;
}

uint32_t OsGetLogicalDrives()
{
    return GetLogicalDrives();
}

int OsGetCurrentFolder(char *buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return OS_BAD_ARGUMENT;
    DWORD length = GetCurrentDirectoryA((DWORD)size, buffer);
    if (length == 0 || length >= (DWORD)size)
        return OS_FAILED;
    return (int)length;
}

int OsCreateFolder(const char *path)
{
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    return CreateDirectoryA(path, nullptr) ? OS_OK : CodeFromLastError();
}

int OsRemoveFolder(const char *path)
{
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    return RemoveDirectoryA(path) ? OS_OK : CodeFromLastError();
}

int OsDeleteFile(const char *path)
{
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    return DeleteFileA(path) ? OS_OK : CodeFromLastError();
}

int OsMoveNoReplace(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr || *from == 0 || *to == 0)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    if (MoveFileA(from, to))
        return OS_OK;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? OS_NOT_FOUND : OS_FAILED;
}

namespace {

uint32_t ReplaceWithoutBackup(const char *target, const char *replacement)
{
    SetLastError(0);
    if (ReplaceFileA(target, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return 0;
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

}  // namespace

int OsReplaceFile(const char *target, const char *replacement, OsReplaceStep step, const OsFileInfo *asRead,
                  int replacementFd)
{
    // The step refuses a replacement still open here; it takes the target's
    // attributes and security itself.
    const bool closed = replacementFd < 0 || _close(replacementFd) == 0;
    if (target == nullptr || replacement == nullptr || *target == 0 || *replacement == 0)
        return OS_BAD_ARGUMENT;
    if (!closed)
        return OS_FAILED;
    OsFileInfo now;
    DWORD attributes;
    if (asRead &&
        (QueryInfo(target, &now, &attributes) != OS_OK || now.size != asRead->size || now.written != asRead->written))
        return OS_CHANGED;
    uint32_t error = (step ? step : ReplaceWithoutBackup)(target, replacement);
    if (error == 0)
        return OS_OK;
    // 1176 (without a backup name the target is deleted already) and 1177 (the
    // target went to a name of the platform's choosing) leave the replacement
    // under its own name, the only copy of the contents: finish the move. 1175
    // (the target could not be removed) and the errors met before anything
    // moved leave both files as they were.
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        return OS_FAILED;
    return MoveFileExA(replacement, target, MOVEFILE_REPLACE_EXISTING) ? OS_OK : OS_KEPT;
}

uint32_t OsTickCount()
{
    return GetTickCount();
}

int OsOpen(const char *path, int mode, const OsFileInfo *)
{
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    int fd;
    if (mode == OS_READ)
        fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    else if (mode == OS_WRITE_NEW)
        fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    else if (mode == OS_WRITE_EXISTING)
        fd = _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    else
        return OS_BAD_ARGUMENT;
    if (fd < 0)
        return CodeFromErrno(errno);
    // A device name (CON, NUL, COM1 ...) or a pipe opens as something else than a disk file.
    if (mode != OS_WRITE_NEW && GetFileType((HANDLE)_get_osfhandle(fd)) != FILE_TYPE_DISK) {
        _close(fd);
        return OS_FAILED;
    }
    return fd;
}

namespace {

HANDLE OpenForReading(const char *path, DWORD flags)
{
    // The sharing of the run time's _open: others may go on reading and writing.
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

int OsOpenRead(const char *path, OsFileInfo *info)
{
    if (path == nullptr || *path == 0 || info == nullptr)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    // The reparse point itself, so that a link is told and never followed.
    HANDLE file = OpenForReading(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        return CodeFromLastError();
    BY_HANDLE_FILE_INFORMATION facts;
    bool known = GetFileInformationByHandle(file, &facts) != FALSE;
    if (known && (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(file);
        // Files kept in the cloud or deduplicated are files like any other,
        // read through their reparse point.
        OsFileInfo link;
        if (OsGetLinkInfo(path, &link) != OS_OK || (link.attributes & OS_ATTR_LINK))
            return OS_FAILED;
        file = OpenForReading(path, 0);
        if (file == INVALID_HANDLE_VALUE)
            return CodeFromLastError();
        known = GetFileInformationByHandle(file, &facts) != FALSE;
    }
    // A device name (CON, NUL, COM1 ...) or a pipe opens as something else than a disk file.
    int fd = known && GetFileType(file) == FILE_TYPE_DISK && !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? _open_osfhandle((intptr_t)file, _O_RDONLY | _O_BINARY)
                 : -1;
    if (fd < 0) {
        CloseHandle(file);
        return OS_FAILED;
    }
    FillInfo(facts.dwFileAttributes, facts.nFileSizeHigh, facts.nFileSizeLow, facts.ftCreationTime,
             facts.ftLastAccessTime, facts.ftLastWriteTime, info);
    return fd;
}

int OsRead(int fd, void *buffer, int count)
{
    if (count < 0)
        return -1;
    return _read(fd, buffer, (unsigned)count);
}

int64_t OsWrite(int fd, const void *buffer, int64_t count)
{
    if (count < 0)
        return -1;
    const char *p = (const char *)buffer;
    int64_t done = 0;
    while (done < count) {
        // _write takes an unsigned count and returns an int.
        unsigned piece = (unsigned)(count - done < kWritePiece ? count - done : kWritePiece);
        int n = _write(fd, p + done, piece);
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}

int64_t OsSeek(int fd, int64_t offset, int origin)
{
    return _lseeki64(fd, offset, origin);
}

int OsSetLength(int fd, int64_t length)
{
    if (length < 0)
        return OS_BAD_ARGUMENT;
    return _chsize_s(fd, length) == 0 ? OS_OK : OS_FAILED;
}

int OsClose(int fd)
{
    return _close(fd) == 0 ? OS_OK : OS_FAILED;
}

int OsMapFile(const char *path, OsMapping *mapping)
{
    if (mapping == nullptr)
        return OS_BAD_ARGUMENT;
    *mapping = OsMapping{nullptr, 0, (intptr_t)INVALID_HANDLE_VALUE, 0};
    if (path == nullptr || *path == 0)
        return OS_BAD_ARGUMENT;
    SetLastError(0);
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return CodeFromLastError();
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // An empty file cannot be mapped: the platform refuses a mapping of length 0.
    HANDLE map = size == 0 || size == INVALID_FILE_SIZE || high != 0 || size > INT32_MAX
                     ? nullptr
                     : CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size, nullptr);
    const void *view = map ? MapViewOfFile(map, FILE_MAP_READ, 0, 0, size) : nullptr;
    if (view == nullptr) {
        if (map)
            CloseHandle(map);
        CloseHandle(file);
        return OS_FAILED;
    }
    *mapping = OsMapping{view, (uint32_t)size, (intptr_t)file, (intptr_t)map};
    return OS_OK;
}

int OsUnmapFile(OsMapping *mapping)
{
    if (mapping == nullptr)
        return OS_BAD_ARGUMENT;
    int result = OS_OK;
    if (mapping->view && !UnmapViewOfFile(mapping->view))
        result = OS_FAILED;
    if (mapping->mapping && !CloseHandle((HANDLE)mapping->mapping))
        result = OS_FAILED;
    if ((HANDLE)mapping->file != INVALID_HANDLE_VALUE && !CloseHandle((HANDLE)mapping->file))
        result = OS_FAILED;
    *mapping = OsMapping{nullptr, 0, (intptr_t)INVALID_HANDLE_VALUE, 0};
    return result;
}

int OsArgumentToAnsi(const char *argument, char *buffer, int size)
{
    if (argument == nullptr || buffer == nullptr || size < 1)
        return OS_BAD_ARGUMENT;
    // The run time hands the arguments over in the ANSI code page already.
    size_t length = strlen(argument);
    if (length >= (size_t)size)
        return OS_FAILED;
    memcpy(buffer, argument, length + 1);
    return (int)length;
}

char OsPathSeparator()
{
    return '\\';
}

int OsPathRoom()
{
    return MAX_PATH;
}

namespace {

HANDLE StreamHandle(int stream)
{
    return GetStdHandle(stream == 0 ? STD_INPUT_HANDLE : stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool OsIsTerminal(int stream)
{
    DWORD mode;
    return stream >= 0 && stream <= 2 && GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

bool OsConsoleColours(int stream)
{
    const char *none = getenv("NO_COLOR");
    HANDLE handle = StreamHandle(stream);
    DWORD mode;
    if ((stream != 1 && stream != 2) || (none && *none) || !GetConsoleMode(handle, &mode))
        return false;
    // Consoles before Windows 10 refuse the mode: their output stays plain.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int OsWriteConsole(int stream, const char *text, int length)
{
    if ((stream != 1 && stream != 2) || text == nullptr || length < 0)
        return OS_BAD_ARGUMENT;
    std::wstring wide;
    wide.reserve((size_t)length);
    for (int i = 0; i < length; ++i)
        wide += (wchar_t)OsAnsiToUtf16((unsigned char)text[i]);
    HANDLE handle = StreamHandle(stream);
    DWORD written = 0, mode;
    if (GetConsoleMode(handle, &mode))
        return WriteConsoleW(handle, wide.data(), (DWORD)wide.size(), &written, nullptr) ? OS_OK : OS_FAILED;
    // Redirected: the bytes of the console's code page, as a console would show them.
    UINT codePage = GetConsoleOutputCP();
    int bytes = WideCharToMultiByte(codePage ? codePage : CP_ACP, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr,
                                    nullptr);
    std::string out((size_t)bytes, '\0');
    WideCharToMultiByte(codePage ? codePage : CP_ACP, 0, wide.data(), (int)wide.size(), out.data(), bytes, nullptr,
                        nullptr);
    return OsWrite(stream, out.data(), bytes) == bytes ? OS_OK : OS_FAILED;
}
