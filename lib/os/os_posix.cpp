// The OS interface on Linux: the same meaning as on Windows, mapped as this table says.
//
//   Windows                      here
//   ---------------------------  ------------------------------------------------------
//   `\` and `/` separate paths   `\` is read as `/` in every path given to this file
//   ANSI texts (code page 1252)  UTF-8 on disk and on the console: paths are converted on
//                                the way in, names on the way out; what code page 1252
//                                cannot hold reads as `?`, as from the ANSI functions
//   names never hold `\` or `:`  a listed name with either is lost (a stand-in with `?`),
//                                like one that code page 1252 cannot hold
//   hidden attribute             the name begins with `.`
//   read-only attribute          no owner write bit; setting it clears every write bit,
//                                clearing it adds the owner write bit
//   system, archive attributes   never
//   creation time                birth time where the file system keeps one, else last write
//   file times (100 ns, 1601)    converted from the seconds and nanoseconds of statx
//   drive letters                none: the drive mask is 0
//   MoveFile (no replace)        renameat2(RENAME_NOREPLACE)
//   ReplaceFile                  the target's owner, group (where the process may give them)
//                                and mode given to the replacement, then rename
//   FindFirstFile pattern        `*` and `?` with ASCII letters folded; `*.*` is `*`
//   listing of names and kinds   the kind from the folder's own entries (d_type), a query
//                                only where they do not tell it, and one per folder for the
//                                search right that looking items up takes
//   symbolic links               listed as what they are (never followed by a listing),
//                                so a link to a folder never leads a walk in circles;
//                                OsGetLinkInfo tells them, OsSetAttributes leaves them
//   devices, pipes, sockets      never opened for reading or writing
//   file mapping                 mmap of the whole file, read-only
#include "os.h"

#include "codepage.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
const int64_t kEpochDifference = 11644473600LL;
const int64_t kWritePiece = 1 << 30;

// Paths arrive as code page 1252 in Windows form; their native form is UTF-8 with `/`.
class NativePath {
public:
    explicit NativePath(const char *path)
    {
        m_ok = path != nullptr && *path != 0 && AnsiToUtf8(path, (int)strlen(path), m_text, sizeof m_text) > 0;
        if (!m_ok)
            return;
        for (char *d = m_text; *d; ++d)
            if (*d == '\\')
                *d = '/';
    }
    bool ok() const { return m_ok; }
    const char *c_str() const { return m_text; }

private:
    char m_text[4096];
    bool m_ok;
};

int CodeFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return OS_NOT_FOUND;
    case ENOTDIR:
        return OS_NO_PATH;
    case EINVAL:
    case EFAULT:
        return OS_BAD_ARGUMENT;
    default:
        return OS_FAILED;
    }
}

uint64_t ToFileTime(const struct statx_timestamp &t)
{
    int64_t seconds = t.tv_sec + kEpochDifference;
    if (seconds < 0)
        return 0;
    return (uint64_t)seconds * 10000000u + t.tv_nsec / 100;
}

bool IsDots(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool IsHiddenName(const char *name)
{
    return name[0] == '.' && !IsDots(name);
}

void FillInfo(const struct statx &st, const char *name, OsFileInfo *info)
{
    info->attributes = OS_ATTR_READ;
    info->permissions = st.stx_mode & 07777;
    if (st.stx_mode & S_IWUSR)
        info->attributes |= OS_ATTR_WRITE;
    if (S_ISDIR(st.stx_mode))
        info->attributes |= OS_ATTR_FOLDER;
    if (IsHiddenName(name))
        info->attributes |= OS_ATTR_HIDDEN;
    info->size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    info->written = ToFileTime(st.stx_mtime);
    info->accessed = ToFileTime(st.stx_atime);
    info->created = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime) : info->written;
}

const char *LastComponent(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A missing item in a missing folder is "path not found", as on Windows.
int MissingCode(const char *path)
{
    const char *name = LastComponent(path);
    if (name == path)
        return OS_NOT_FOUND;
    std::string folder(path, (size_t)(name - path));
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? OS_NOT_FOUND : OS_NO_PATH;
}

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

// Enumeration pattern: '*' any run, '?' one byte, ASCII letters folded.
bool MatchWildcard(const char *pattern, const char *name)
{
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldAscii(*pattern) == FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// A folder's entries straight from its descriptor: the C library's directory
// stream would ask for the folder's facts once more on opening it.
class FolderReader {
public:
    FolderReader() = default;
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;
    ~FolderReader()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    // OS_OK, or OS_NO_PATH (missing, or no folder) or OS_FAILED.
    int Open(const char *native)
    {
        m_fd = open(native, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? OS_NO_PATH : OS_FAILED;
        return OS_OK;
    }
    int Descriptor() const { return m_fd; }
    // The next entry; null at the end (*failed clear) or when the rest cannot
    // be read (*failed set).
    const struct dirent64 *Next(bool *failed)
    {
        *failed = false;
        if (m_position >= m_filled) {
            const ssize_t read = getdents64(m_fd, m_buffer, sizeof m_buffer);
            // A folder removed while it is read has no more entries.
            if (read <= 0) {
                *failed = read < 0 && errno != ENOENT;
                return nullptr;
            }
            m_filled = (size_t)read;
            m_position = 0;
        }
        const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(m_buffer + m_position);
        m_position += entry->d_reclen;
        return entry;
    }

private:
    int m_fd = -1;
    size_t m_filled = 0, m_position = 0;
    alignas(struct dirent64) char m_buffer[32768];
};

struct Finder {
    FolderReader folder;
    char pattern[OS_NAME_MAX];
    bool matchAll;
    bool kindsOnly;
    bool entered;  // the folder's items were found to be reachable
};

// An entry's name in code page 1252 into name (OS_NAME_MAX bytes): its length,
// or -1 when it does not fit.
int ListedName(const char *native, char *name, bool *lost)
{
    int length = OsUtf8ToAnsi(native, (int)strlen(native), name, OS_NAME_MAX, lost);
    // Windows paths read these as separators: such a name cannot stand in one.
    for (int i = 0; i < length; ++i) {
        if (name[i] == '\\' || name[i] == ':') {
            name[i] = '?';
            *lost = true;
        }
    }
    return length;
}

// An entry's facts as OS_FIND_KINDS gives them: a query only where the
// listing does not tell the kind. OS_NOT_FOUND: the entry is gone.
int KindOf(Finder *finder, const struct dirent64 *entry, OsFileInfo *info)
{
    const char *name = entry->d_name;
    unsigned char type = entry->d_type;
    if (!IsDots(name) && !finder->entered) {
        // Looking an item up needs the search right that listing names does not.
        struct statx st;
        if (statx(finder->folder.Descriptor(), ".", AT_SYMLINK_NOFOLLOW, 0, &st) != 0)
            return OS_FAILED;
        finder->entered = true;
    }
    if (type == DT_UNKNOWN) {
        struct statx st;
        if (statx(finder->folder.Descriptor(), name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &st) != 0)
            return errno == ENOENT ? OS_NOT_FOUND : OS_FAILED;
        type = S_ISDIR(st.stx_mode) ? DT_DIR : DT_REG;
    }
    *info = OsFileInfo();
    info->attributes = OS_ATTR_READ;
    if (type == DT_DIR)
        info->attributes |= OS_ATTR_FOLDER;
    if (IsHiddenName(name))
        info->attributes |= OS_ATTR_HIDDEN;
    return OS_OK;
}

int FactsOf(Finder *finder, const struct dirent64 *entry, OsFileInfo *info)
{
    struct statx st;
    if (statx(finder->folder.Descriptor(), entry->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return errno == ENOENT ? OS_NOT_FOUND : OS_FAILED;  // gone since the folder was read; or no search right
    FillInfo(st, entry->d_name, info);
    return OS_OK;
}

// Reads entries until one matches; OS_NOT_FOUND at the end.
int ReadMatching(Finder *finder, OsFindItem *item)
{
    for (;;) {
        bool failed;
        const struct dirent64 *entry = finder->folder.Next(&failed);
        if (entry == nullptr)
            return failed ? OS_FAILED : OS_NOT_FOUND;
        char name[OS_NAME_MAX];
        bool lost;
        int converted = ListedName(entry->d_name, name, &lost);
        if (converted < 0)
            continue;
        size_t length = (size_t)converted;
        if (!finder->matchAll && !MatchWildcard(finder->pattern, name))
            continue;
        const int result = finder->kindsOnly ? KindOf(finder, entry, &item->info) : FactsOf(finder, entry, &item->info);
        if (result == OS_NOT_FOUND)
            continue;
        if (result != OS_OK)
            return result;
        memcpy(item->name, name, length + 1);
        item->nameLength = (int)length;
        item->nameLost = lost;
        return OS_OK;
    }
}

// One path's attributes in the item form; `st` keeps what the system told, which tells a link.
int QueryInfo(const char *path, int flags, OsFileInfo *info, struct statx *st)
{
    NativePath native(path);
    if (!native.ok() || info == nullptr)
        return OS_BAD_ARGUMENT;
    if (statx(AT_FDCWD, native.c_str(), flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, st) != 0)
        return errno == ENOENT ? MissingCode(native.c_str()) : CodeFromErrno(errno);
    FillInfo(*st, LastComponent(native.c_str()), info);
    return OS_OK;
}

}  // namespace

int OsGetInfo(const char *path, OsFileInfo *info)
{
    struct statx st;
    return QueryInfo(path, 0, info, &st);
}

int OsGetLinkInfo(const char *path, OsFileInfo *info)
{
    struct statx st;
    int result = QueryInfo(path, AT_SYMLINK_NOFOLLOW, info, &st);
    if (result == OS_OK && S_ISLNK(st.stx_mode))
        info->attributes |= OS_ATTR_LINK;
    return result;
}

int OsSetAttributes(const char *path, uint32_t attributes)
{
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    // chmod(2) would change a link's target; the link itself has no mode here.
    struct stat st;
    if (lstat(native.c_str(), &st) != 0)
        return CodeFromErrno(errno);
    if (S_ISLNK(st.st_mode))
        return OS_OK;
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & OS_ATTR_WRITE) ? (mode | S_IWUSR) : (mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH));
    if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0)
        return CodeFromErrno(errno);
    return OS_OK;
}

intptr_t OsFindOpen(const char *path, OsFindItem *item, int facts)
{
    NativePath native(path);
    if (!native.ok() || item == nullptr || (facts != OS_FIND_FACTS && facts != OS_FIND_KINDS))
        return OS_BAD_ARGUMENT;
    // The pattern is matched against names in code page 1252, so it stays in it.
    const char *pattern = path + strlen(path);
    while (pattern > path && pattern[-1] != '\\' && pattern[-1] != '/')
        --pattern;
    size_t patternLength = strlen(pattern);
    if (patternLength == 0 || patternLength >= OS_NAME_MAX)
        return OS_BAD_ARGUMENT;

    char folder[4096];
    size_t folderLength = (size_t)(LastComponent(native.c_str()) - native.c_str());
    if (folderLength == 0) {
        strcpy(folder, ".");
    } else {
        memcpy(folder, native.c_str(), folderLength);
        folder[folderLength] = 0;
    }
    Finder *finder = new Finder;
    int result = finder->folder.Open(folder);
    if (result == OS_OK) {
        memcpy(finder->pattern, pattern, patternLength + 1);
        finder->matchAll = strcmp(pattern, "*") == 0 || strcmp(pattern, "*.*") == 0;
        finder->kindsOnly = facts == OS_FIND_KINDS;
        finder->entered = false;
        result = ReadMatching(finder, item);
    }
    if (result != OS_OK) {
        delete finder;
        return result;
    }
    return (intptr_t)finder;
}

int OsFindNext(intptr_t handle, OsFindItem *item)
{
    if (handle <= 0 || item == nullptr)
        return OS_BAD_ARGUMENT;
    return ReadMatching((Finder *)handle, item);
}

void OsFindClose(intptr_t handle)
{
    if (handle > 0)
        delete (Finder *)handle;
}

int OsListNames(const char *folder, OsNameFn each, void *context)
{
    NativePath native(folder);
    if (!native.ok() || each == nullptr)
        return OS_BAD_ARGUMENT;
    std::unique_ptr<FolderReader> reader(new FolderReader);
    int result = reader->Open(native.c_str());
    if (result != OS_OK)
        return result;
    for (;;) {
        bool failed;
        const struct dirent64 *entry = reader->Next(&failed);
        if (entry == nullptr)
            return failed ? OS_FAILED : OS_OK;
        if (IsDots(entry->d_name))
            continue;
        char name[OS_NAME_MAX];
        bool lost;
        int length = ListedName(entry->d_name, name, &lost);
        if (length >= 0)
            each(context, name, length);
    }
}

int OsGetFullPath(const char *path, char *buffer, int size)
{
    NativePath native(path);
    if (!native.ok() || buffer == nullptr || size < 2)
        return OS_BAD_ARGUMENT;
    char joined[8192];
    if (native.c_str()[0] == '/') {
        strcpy(joined, native.c_str());
    } else {
        if (getcwd(joined, 4096) == nullptr)
            return OS_FAILED;
        strcat(joined, "/");
        strcat(joined, native.c_str());
    }
    // Resolve "." and ".." and doubled separators by text alone, as Windows does.
    bool trailing = joined[strlen(joined) - 1] == '/';
    char out[8192];
    size_t length = 0;
    for (char *part = strtok(joined, "/"); part; part = strtok(nullptr, "/")) {
        if (strcmp(part, ".") == 0)
            continue;
        if (strcmp(part, "..") == 0) {
            while (length > 0 && out[length - 1] != '/')
                --length;
            if (length > 0)
                --length;
            continue;
        }
        out[length++] = '/';
        size_t n = strlen(part);
        memcpy(out + length, part, n);
        length += n;
    }
    if (length == 0 || trailing)
        out[length++] = '/';
    int converted = OsUtf8ToAnsi(out, (int)length, buffer, size);
    return converted > 0 ? converted : OS_FAILED;
}

uint32_t OsGetLogicalDrives()
{
    return 0;
}

int OsGetCurrentFolder(char *buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return OS_BAD_ARGUMENT;
    char native[4096];
    if (getcwd(native, sizeof native) == nullptr)
        return OS_FAILED;
    int converted = OsUtf8ToAnsi(native, (int)strlen(native), buffer, size);
    return converted >= 0 ? converted : OS_FAILED;
}

int OsCreateFolder(const char *path)
{
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    return mkdir(native.c_str(), 0777) == 0 ? OS_OK : CodeFromErrno(errno);
}

int OsRemoveFolder(const char *path)
{
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    return rmdir(native.c_str()) == 0 ? OS_OK : CodeFromErrno(errno);
}

int OsDeleteFile(const char *path)
{
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    return unlink(native.c_str()) == 0 ? OS_OK : CodeFromErrno(errno);
}

int OsMoveNoReplace(const char *from, const char *to)
{
    NativePath source(from), target(to);
    if (!source.ok() || !target.ok())
        return OS_BAD_ARGUMENT;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return errno == ENOENT ? OS_NOT_FOUND : OS_FAILED;
    return OS_OK;
}

namespace {

uint32_t RenameOver(const char *target, const char *replacement)
{
    NativePath old(target), fresh(replacement);
    if (!old.ok() || !fresh.ok())
        return EINVAL;
    return rename(fresh.c_str(), old.c_str()) == 0 ? 0 : (uint32_t)errno;
}

}  // namespace

namespace {

// Gives the replacement target's owner, group and mode (st): through its
// descriptor where fd is one, which spares looking its path up again.
int GiveFacts(int fd, const char *replacement, const struct statx &st)
{
    struct stat made;
    if ((fd >= 0 ? fstat(fd, &made) : stat(replacement, &made)) != 0)
        return CodeFromErrno(errno);
    auto own = [&](uid_t owner, gid_t group) {
        return fd >= 0 ? fchown(fd, owner, group) : chown(replacement, owner, group);
    };
    // Owner and group before the mode: a change of owner clears the set-id
    // bits. A process that may not give the owner may still give the group.
    const bool foreign = made.st_uid != st.stx_uid || made.st_gid != st.stx_gid;
    if (foreign && own(st.stx_uid, st.stx_gid) != 0 && own((uid_t)-1, st.stx_gid) != 0 && errno != EPERM)
        return CodeFromErrno(errno);
    const mode_t mode = st.stx_mode & 07777;
    if ((foreign || (made.st_mode & 07777) != mode) && (fd >= 0 ? fchmod(fd, mode) : chmod(replacement, mode)) != 0)
        return CodeFromErrno(errno);
    return OS_OK;
}

}  // namespace

int OsReplaceFile(const char *target, const char *replacement, OsReplaceStep step, const OsFileInfo *asRead,
                  int replacementFd)
{
    NativePath fresh(replacement);
    int result = OS_OK;
    if (target == nullptr || !fresh.ok()) {
        result = OS_BAD_ARGUMENT;
    } else {
        OsFileInfo now;
        struct statx st;
        result = QueryInfo(target, 0, &now, &st);
        if (asRead && (result != OS_OK || now.size != asRead->size || now.written != asRead->written))
            result = OS_CHANGED;
        else if (result == OS_OK)
            result = GiveFacts(replacementFd, fresh.c_str(), st);
    }
    if (replacementFd >= 0 && close(replacementFd) != 0 && result == OS_OK)
        result = OS_FAILED;
    if (result != OS_OK)
        return result;
    // rename(2) replaces in one step: when it fails, nothing has moved.
    return (step ? step : RenameOver)(target, replacement) == 0 ? OS_OK : OS_FAILED;
}

uint32_t OsTickCount()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

namespace {

// A regular file opened for access (O_RDONLY or O_WRONLY, with O_NOFOLLOW or
// not); *st receives what its descriptor tells.
int OpenRegular(const NativePath &native, int access, struct statx *st)
{
    // Without O_NONBLOCK the open of a named pipe waits for a peer; a device
    // such as /dev/zero would be read for ever. Only a regular file is kept.
    // The flag stays on: a regular file is read and written as without it,
    // except on a file system in user space, which is handed the flags with
    // every call and may answer "try again"; OsRead and OsWrite then clear it.
    int fd = open(native.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return CodeFromErrno(errno);
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, st) != 0 ||
        !S_ISREG(st->stx_mode)) {
        close(fd);
        return OS_FAILED;
    }
    return fd;
}

// A descriptor opened not to wait (OpenRegular) answered "try again": from
// now on its calls wait, as the caller of OsRead and OsWrite expects. Nothing
// was read or written by the call that answered so.
bool MayWait(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int OsOpen(const char *path, int mode, const OsFileInfo *like)
{
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    if (mode == OS_WRITE_NEW) {
        mode_t permissions = 0600;
        if (like) {
            // Made ours and perhaps in another group than like's file (a
            // set-group-id folder, another user's file): its group and the
            // others get what owner, group and others all have there.
            const mode_t all = (like->permissions >> 6) & (like->permissions >> 3) & like->permissions & 07;
            permissions = (like->permissions & 0700) | all << 3 | all;
        }
        int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        return fd >= 0 ? fd : CodeFromErrno(errno);
    }
    if (mode != OS_READ && mode != OS_WRITE_EXISTING)
        return OS_BAD_ARGUMENT;
    struct statx st;
    return OpenRegular(native, mode == OS_READ ? O_RDONLY : O_WRONLY, &st);
}

int OsOpenRead(const char *path, OsFileInfo *info)
{
    NativePath native(path);
    if (!native.ok() || info == nullptr)
        return OS_BAD_ARGUMENT;
    struct statx st;
    // A link's last step is refused (ELOOP), whatever it points at.
    int fd = OpenRegular(native, O_RDONLY | O_NOFOLLOW, &st);
    if (fd >= 0)
        FillInfo(st, LastComponent(native.c_str()), info);
    return fd;
}

int OsRead(int fd, void *buffer, int count)
{
    if (count < 0)
        return -1;
    for (;;) {
        const ssize_t n = read(fd, buffer, (size_t)count);
        if (n >= 0)
            return (int)n;
        if (errno != EINTR && !(errno == EAGAIN && MayWait(fd)))
            return -1;
    }
}

int64_t OsWrite(int fd, const void *buffer, int64_t count)
{
    if (count < 0)
        return -1;
    const char *p = (const char *)buffer;
    int64_t done = 0;
    while (done < count) {
        // One write(2) moves at most about 2 GiB; ask for no more than 1 GiB at a time.
        size_t piece = (size_t)(count - done < kWritePiece ? count - done : kWritePiece);
        ssize_t n = write(fd, p + done, piece);
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && MayWait(fd))))
            continue;
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}

int64_t OsSeek(int fd, int64_t offset, int origin)
{
    return lseek(fd, offset, origin);
}

int OsSetLength(int fd, int64_t length)
{
    if (length < 0)
        return OS_BAD_ARGUMENT;
    return ftruncate(fd, (off_t)length) == 0 ? OS_OK : OS_FAILED;
}

int OsClose(int fd)
{
    return close(fd) == 0 ? OS_OK : OS_FAILED;
}

int OsMapFile(const char *path, OsMapping *mapping)
{
    if (mapping == nullptr)
        return OS_BAD_ARGUMENT;
    *mapping = OsMapping{nullptr, 0, -1, 0};
    NativePath native(path);
    if (!native.ok())
        return OS_BAD_ARGUMENT;
    struct statx st;
    int fd = OpenRegular(native, O_RDONLY, &st);
    if (fd < 0)
        return fd;
    if (st.stx_size == 0 || st.stx_size > INT32_MAX) {
        close(fd);
        return OS_FAILED;
    }
    const uint32_t size = (uint32_t)st.stx_size;
    void *view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return OS_FAILED;
    }
    *mapping = OsMapping{view, size, fd, 0};
    return OS_OK;
}

int OsUnmapFile(OsMapping *mapping)
{
    if (mapping == nullptr)
        return OS_BAD_ARGUMENT;
    int result = OS_OK;
    if (mapping->view && munmap(const_cast<void *>(mapping->view), mapping->size) != 0)
        result = OS_FAILED;
    if (mapping->file >= 0 && close((int)mapping->file) != 0)
        result = OS_FAILED;
    *mapping = OsMapping{nullptr, 0, -1, 0};
    return result;
}

int OsArgumentToAnsi(const char *argument, char *buffer, int size)
{
    if (argument == nullptr || buffer == nullptr || size < 1)
        return OS_BAD_ARGUMENT;
    int converted = OsUtf8ToAnsi(argument, (int)strlen(argument), buffer, size);
    return converted >= 0 ? converted : OS_FAILED;
}

char OsPathSeparator()
{
    return '/';
}

int OsPathRoom()
{
    return PATH_MAX;
}

bool OsIsTerminal(int stream)
{
    return isatty(stream) == 1;
}

bool OsConsoleColours(int stream)
{
    const char *none = getenv("NO_COLOR");
    const char *term = getenv("TERM");
    return (stream == 1 || stream == 2) && isatty(stream) == 1 && !(none && *none) && term && *term &&
           strcmp(term, "dumb") != 0;
}

int OsWriteConsole(int stream, const char *text, int length)
{
    if ((stream != 1 && stream != 2) || text == nullptr || length < 0)
        return OS_BAD_ARGUMENT;
    // Each byte becomes at most three: write in pieces through a fixed
    // buffer, large enough that a full output buffer takes few calls.
    const int kPiece = 16384;
    char utf8[3 * kPiece + 1];
    for (int done = 0; done < length;) {
        int piece = length - done < kPiece ? length - done : kPiece;
        int converted = AnsiToUtf8(text + done, piece, utf8, sizeof utf8);
        if (converted < 0 || OsWrite(stream, utf8, converted) != converted)
            return OS_FAILED;
        done += piece;
    }
    return OS_OK;
}
