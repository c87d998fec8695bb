// The whole interface between the portable core and the operating system.
// os_win32.cpp implements it with the ANSI Win32 functions, os_posix.cpp with
// their POSIX equivalents; the build picks one.
//
// Results: 0 (or a count or length) on success, otherwise one of the codes
// below. Out-parameters are written only on success unless a function says so.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    OS_OK = 0,
    OS_BAD_ARGUMENT = -1,
    OS_NOT_FOUND = -3,  // also: no more items of an enumeration
    OS_FAILED = -6,
    OS_NO_PATH = -7,  // path not found, or not a folder
    OS_KEPT = -8,     // OsReplaceFile: the target is gone and the replacement, under its own name, holds the only copy
    OS_CHANGED = -9,  // OsReplaceFile: the target is no longer what it was when read; nothing was done
};

// Attribute bits, in the scanner's attribute-word form.
enum : uint32_t {
    OS_ATTR_READ = 0x1,   // always set
    OS_ATTR_WRITE = 0x2,  // not read-only
    OS_ATTR_FOLDER = 0x10,
    OS_ATTR_HIDDEN = 0x20,
    OS_ATTR_ARCHIVE = 0x40,
    OS_ATTR_SYSTEM = 0x80,
    OS_ATTR_LINK = 0x100,  // OsGetLinkInfo only: a symbolic link (on Windows also a junction)
};

// One path's facts. Times are the platform's file-time unit: 100 ns since
// 1601-01-01 UTC (0 when unknown).
struct OsFileInfo {
    uint32_t attributes;
    uint32_t permissions;  // the mode bits (07777) where files have them, else 0
    uint64_t size;
    uint64_t created;
    uint64_t accessed;
    uint64_t written;
};

enum { OS_NAME_MAX = 260 };

struct OsFindItem {
    OsFileInfo info;
    char name[OS_NAME_MAX];  // NUL-terminated; names that do not fit are skipped
    int nameLength;
    // The platform's name cannot be given in code page 1252 (a character the
    // code page does not have), or holds a character that paths here read as
    // a separator (on Linux `\` or `:`). name is then a stand-in for messages,
    // with `?` for each such character: it names nothing and is never used as
    // a path.
    bool nameLost;
};

int OsGetInfo(const char *path, OsFileInfo *info);
// The same for the item itself where path names a link: the link is not
// followed, and OS_ATTR_LINK is set. Of any other item, the same as OsGetInfo.
int OsGetLinkInfo(const char *path, OsFileInfo *info);
// attributes: OS_ATTR_WRITE clear makes the item read-only; OS_ATTR_HIDDEN,
// OS_ATTR_SYSTEM and OS_ATTR_ARCHIVE where the platform has them. Passing
// OS_ATTR_READ | OS_ATTR_WRITE alone gives the "normal" attributes. A link's
// target is never changed: where a link has no attributes of its own, nothing is.
int OsSetAttributes(const char *path, uint32_t attributes);

// What an enumeration tells of each item besides its name.
enum : int {
    OS_FIND_FACTS = 0,  // every fact of OsFileInfo
    // Whether the item is a folder (a link never is one) and whether it is
    // hidden; the other facts only where the platform's listing gives them
    // without a query per item (on Windows), 0 elsewhere. An item whose kind
    // the listing does not tell is asked for it.
    OS_FIND_KINDS = 1,
};

// Enumeration of a folder: path is the folder followed by a pattern of '*' and
// '?' (ASCII letters folded), e.g. "C:\\Work\\*". `.` and `..` come as the
// platform gives them. OsFindOpen returns a handle (> 0) and the first item, or
// a code: OS_NOT_FOUND when the folder holds nothing that matches, OS_NO_PATH
// when it is missing or no folder, OS_FAILED when it cannot be listed (no
// access, a path too long for the platform). Where the names can be read but
// the items behind them not be reached (no search right), the listing fails
// (OS_FAILED) at the first item it would give, under OS_FIND_KINDS at the
// first but `.` and `..`.
intptr_t OsFindOpen(const char *path, OsFindItem *item, int facts = OS_FIND_FACTS);
// OS_NOT_FOUND at the end; any other code when the rest of the folder cannot be read.
int OsFindNext(intptr_t handle, OsFindItem *item);
void OsFindClose(intptr_t handle);
// A folder's names alone, for a caller that needs no facts of its items: no
// call per item is made (the platform's listing gives the names by
// themselves). folder is the folder's path, a separator at its end allowed.
// each receives every name but `.` and `..`, as OsFindItem gives it (a lost
// name as its stand-in). OS_OK; otherwise a code as from OsFindOpen, the names
// given so far standing: OS_NO_PATH when the folder is missing, OS_NO_PATH or
// OS_FAILED when it is a file (as the platform tells it), OS_FAILED when it
// cannot be listed or the rest of it cannot be read.
typedef void (*OsNameFn)(void *context, const char *name, int length);
int OsListNames(const char *folder, OsNameFn each, void *context);

// Absolute form of path in buffer (NUL-terminated). Returns the length, or
// OS_FAILED when the path cannot be resolved or does not fit into size bytes.
int OsGetFullPath(const char *path, char *buffer, int size);
// Bit 0 = drive A; 0 where there are no drive letters.
uint32_t OsGetLogicalDrives();
int OsGetCurrentFolder(char *buffer, int size);
int OsCreateFolder(const char *path);
int OsRemoveFolder(const char *path);
int OsDeleteFile(const char *path);
// Fails (OS_FAILED) when the target exists.
int OsMoveNoReplace(const char *from, const char *to);
// The platform's one-step replace, or a test's stand-in that does to the files
// what the platform may do: 0 on success, otherwise the platform's error
// number (a Win32 error code on Windows, errno elsewhere).
typedef uint32_t (*OsReplaceStep)(const char *target, const char *replacement);
// Puts replacement in the place of target in one step, keeping target's
// attributes and owner (on Windows also its security; elsewhere its mode, and
// its owner and group where the process may set them); replacement is gone
// afterwards. OS_FAILED: target is as it was and replacement still exists.
// OS_KEPT: the step took target away and replacement could not be moved into
// its place: replacement holds the only copy of the contents. step: null for
// the platform's own. With asRead, target must still have the size and
// last-write time it gives, checked by the same query that takes target's
// facts for the replacement, just before the step; otherwise (target gone or
// not to be queried included) nothing is done: OS_CHANGED. replacementFd: the
// replacement's descriptor (OsOpen) where the caller still holds it, or -1;
// the facts go to the replacement through it where the platform can, and it
// is closed, whatever the result, before the step (a failed close: OS_FAILED).
int OsReplaceFile(const char *target, const char *replacement, OsReplaceStep step = nullptr,
                  const OsFileInfo *asRead = nullptr, int replacementFd = -1);
uint32_t OsTickCount();

// File descriptors of the C run time.
enum : int {
    OS_READ = 0,
    OS_WRITE_NEW = 1,       // create for writing (mode 0600 where files have one); fails when the file exists
    OS_WRITE_EXISTING = 2,  // an existing file for writing, its contents left as they are
};
// Descriptor >= 0, or a code. Reading and writing an existing file take
// regular files only: a device, pipe or socket is refused (OS_FAILED) and
// never waited for. like (OS_WRITE_NEW only): the facts of a file whose
// place the new one is to take. Its owner's permissions, and for group and
// others what like's owner, group and others all may, are the new file's
// (never the set-id bits): so it lets no one in whom like's file keeps out,
// whatever group it is made in, and giving it like's mode afterwards is
// mostly no change.
int OsOpen(const char *path, int mode, const OsFileInfo *like = nullptr);
// OsOpen for reading that also gives the opened file's facts, told by the
// descriptor itself, so that they are those of the contents read. A link is
// not followed: it is refused (OS_FAILED) like any item that is no regular
// file.
int OsOpenRead(const char *path, OsFileInfo *info);
int OsRead(int fd, void *buffer, int count);  // bytes read, 0 at the end, -1 on error
// All count bytes, in pieces the platform takes; count, or -1 when any piece
// fails, so that a short write is never taken for a whole one.
int64_t OsWrite(int fd, const void *buffer, int64_t count);
int64_t OsSeek(int fd, int64_t offset, int origin);  // origin as SEEK_SET/CUR/END
int OsSetLength(int fd, int64_t length);             // cuts or extends the file
int OsClose(int fd);

// A whole file mapped read-only. The handles are the platform's own.
struct OsMapping {
    const void *view;
    uint32_t size;  // the file's length
    intptr_t file;
    intptr_t mapping;
};
// Refuses (OS_FAILED) an empty file, and one of 2 GiB or more, which a view's
// length as the library counts it cannot give whole; on failure the mapping
// is left empty.
int OsMapFile(const char *path, OsMapping *mapping);
int OsUnmapFile(OsMapping *mapping);  // OS_OK when every step succeeded

// Every text of the system is code page 1252. Paths given to this layer and
// names it returns are in it, whatever the platform keeps on disk.
uint16_t OsAnsiToUtf16(unsigned char c);
// The code page 1252 byte of a code point, or -1 when the code page has none.
int OsUtf16ToAnsi(uint32_t code);
// UTF-8 text as code page 1252 into out, terminated: its length, or -1 when it
// does not fit into size bytes (length + 1 always does). A sequence that is
// invalid or names a character the code page lacks becomes '?', and sets *lost.
int OsUtf8ToAnsi(const char *text, int length, char *out, int size, bool *lost = nullptr);
// An argument of the process as code page 1252 text: its length, or OS_FAILED
// when it does not fit into size bytes.
int OsArgumentToAnsi(const char *argument, char *buffer, int size);
// The separator the platform's users write in paths ('\\' or '/').
char OsPathSeparator();
// The room for a full path, its end included: a longer path is not one the
// platform's programs can open, even where this process could.
int OsPathRoom();

// Console: stream 0 input, 1 output, 2 error.
bool OsIsTerminal(int stream);
// Whether stream 1 or 2 is a terminal that shows colour sequences (ESC [ ... m),
// switching them on where the console must be told; false when the user asked
// for none with a non-empty NO_COLOR, or the terminal is "dumb".
bool OsConsoleColours(int stream);
// Writes code page 1252 text to stream 1 or 2 in the console's encoding.
int OsWriteConsole(int stream, const char *text, int length);
