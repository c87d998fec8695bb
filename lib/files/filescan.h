// CFileScan lists the files or folders of a folder (and on request of the whole
// tree below it) whose names pass an include and an exclude pattern list.
#pragma once

#include "os/os.h"
#include "text/strlist.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Packed attribute word of a ScanEntry. Bits 10 and up hold the high 32 bits of
// the size shifted left by 10; size readers use bits 10 to 15 only. On virtual
// entries (size 0) bits 14 and 15 mark drives and network items instead.
enum : uint32_t {
    SA_READ = 0x1,   // always set
    SA_WRITE = 0x2,  // not read-only
    SA_FOLDER = 0x10,
    SA_HIDDEN = 0x20,
    SA_ARCHIVE = 0x40,
    SA_SYSTEM = 0x80,
    SA_SIZE_SHIFT = 10,
    SA_SIZE_HIGH = 0xFC00,  // bits 10 to 15: size / 2^32
    SA_DRIVE = 0x4000,
    SA_NETWORK = 0x8000,
};

// Flags of Search. The low 8 bits of the caller's word are discarded: they are
// the scanner's own.
enum : uint32_t {
    FS_SINGLE_PATTERN = 0x1,     // own: the enumeration asks for the one include pattern
    FS_OWN_FOLDER = 0x2,         // own: results come from several folders
    FS_SORTED = 0x100,           // insert in the order of the sort key in force (implies FS_ALL_FOLDERS)
    FS_FIRST_ONLY = 0x200,       // stop after the first result; status FS_STATUS_FIRST
    FS_NETWORK = 0x400,          // network name space for paths of two slashes and in the root view
    FS_APPEND = 0x800,           // keep earlier results and folders (implies FS_ALL_FOLDERS)
    FS_ALL_FOLDERS = 0x1000,     // scan every queued folder in one call, not one per call
    FS_DESCEND = 0x2000,         // queue every sub-folder met, hidden and system ones too
    FS_FOLDERS_ALWAYS = 0x4000,  // every sub-folder is a result, without the pattern test
    FS_FOLDERS = 0x8000,         // sub-folders are matched and collected; files are skipped
    FS_DOTDOT = 0x10000,         // with FS_FOLDERS_ALWAYS: `..` is a result too
    FS_INCREMENTAL = 0x20000,    // after 16 names of a folder, return once a result was added
    FS_MATCH_FOLDERS = 0x40000,  // with FS_FOLDERS_ALWAYS: folder results must match too
    // The path names a folder exactly as it stands: `;`, `*` and `?` in it are
    // characters of its names, never a pattern tail. A path that is not an
    // existing folder is refused (FS_ERROR_BAD_PATH).
    FS_LITERAL_PATH = 0x80000,
    FS_ONE_PATTERN = 0x100000,  // the include text is one pattern: a `;` in it is a character
    // With FS_ALL_FOLDERS: each call scans one folder, the next Search without
    // a path the next queued one. A caller that takes each step's results and
    // then drops them (RemoveResults) holds one folder's results at a time.
    FS_FOLDER_STEPS = 0x200000,
    // The caller takes of a result only its name and whether it is a folder:
    // the listing asks for no other fact where the platform does not give it
    // anyway (there the size and times are 0, and SA_WRITE is clear).
    FS_KINDS_ONLY = 0x400000,
};

// Sort keys: the low byte selects the primary key, the flags stand above it.
enum : uint32_t {
    SK_NAME = 0,
    SK_TYPE = 1,
    SK_CREATED = 2,
    SK_ACCESSED = 3,
    SK_WRITTEN = 4,
    SK_SIZE = 5,
    SK_FOLDER = 6,
    SK_EXTENSION = 7,
    SK_ATTRIBUTES = 8,
    SK_USER = 9,
    SK_NATURAL = 0x2000,     // names (and folders) in CompareNatural order
    SK_MIXED = 0x4000,       // folders are not put ahead of files
    SK_DESCENDING = 0x8000,  // reverses the key and the names, not the folder-first rule
};

// Shell flags of GetIconIndex and GetTypeName; the shell's own values.
enum : uint32_t {
    FS_ICON_LARGE = 0x0,
    FS_ICON_SMALL = 0x1,
    FS_ICON_OPEN = 0x2,      // the open form of a folder's icon
    FS_ICON_BY_NAME = 0x10,  // decide by name and attributes, without touching the item
};

// GetStatus: how the last Search or GetNext ended.
enum : int {
    FS_STATUS_DONE = 0,
    FS_STATUS_FIRST = 1,    // FS_FIRST_ONLY found its result
    FS_STATUS_STOPPED = 2,  // Stop was called
};

// GetError.
enum : int {
    FS_ERROR_NONE = 0,
    FS_ERROR_END = 1,       // nothing left to scan or to iterate
    FS_ERROR_NO_PATH = 2,   // no search was ever prepared
    FS_ERROR_BAD_PATH = 3,  // the path could not be made absolute, does not fit (below), or
                            // under FS_LITERAL_PATH is no folder
};

// The record of every result, stored as the result list's per-entry data just
// ahead of the entry's name. 52 bytes in the 32-bit build; the 64-bit build
// keeps the fields in the same order.
struct ScanEntry {
    int32_t userValue;       // 0 for scanned items; SK_USER compares it unsigned
    const char *folderText;  // the entry's folder, inside the folder list
    const char *typeName;    // the shell's type name; null until asked
    int32_t extensionPos;    // just behind the name's last `.` (its length without one); -1 until needed
    int32_t folderIndex;     // index of the entry's folder in the folder list
    int32_t netIndex;        // index into the network item list; -1 for file-system entries
    int32_t smallIcon;       // cached icon indexes; -1 until asked
    int32_t largeIcon;
    uint32_t attributes;  // SA_* and the high size bits
    uint32_t sizeLow;
    uint32_t created;   // seconds since 1970-01-01 UTC; 0 unknown or before 1970,
    uint32_t accessed;  // 0xFFFFFFFE beyond the 32-bit range
    uint32_t written;
};
static_assert(sizeof(void *) != 4 || sizeof(ScanEntry) == 52, "ScanEntry is 52 bytes in the 32-bit build");

// Limits. Nothing is ever written past a buffer; what does not fit behaves so:
// - Search path, FS_SEARCH_PATH_SIZE (520) bytes with the terminator: the
//   absolute path given to Search, with the `\` a folder gets, must fit. A path
//   that does not (or that cannot be made absolute) is refused: Search returns
//   -1 with FS_ERROR_BAD_PATH; the earlier results are dropped, except under
//   FS_APPEND, where the earlier search stays as it was.
// - Path room, FS_PATH_ROOM (776) bytes with the terminator: the first part of
//   the FS_PATH_BUFFER_SIZE (1032) byte path-building buffer; its last 256 bytes
//   are kept for type-name texts. A folder path plus a name must fit into it:
//   an item whose folder path and name do not fit is skipped (never a result),
//   and a sub-folder whose path with `\`, `*` and the terminator would not fit
//   is not queued. A folder whose path and enumeration pattern do not fit is
//   not listed.
// - A folder that cannot be listed (no access, a path too long for the
//   platform) contributes nothing and the scan goes on; it is kept among the
//   missed places (GetMissed), as is every item that would have been a result
//   or, under FS_DESCEND, a queued folder but does not fit or whose name is
//   lost. A queued folder that has gone away since is not missed.
enum : int {
    FS_SEARCH_PATH_SIZE = 520,
    FS_PATH_BUFFER_SIZE = 1032,
    FS_TYPE_RING_SIZE = 256,
    FS_PATH_ROOM = FS_PATH_BUFFER_SIZE - FS_TYPE_RING_SIZE,
};

// A parsed pattern list arranged for one name at a time: a name is tried
// only against the tail patterns (`*.cpp`, `Makefile`) whose last character
// is its own, letter case aside, and against the patterns with wildcards
// inside. It answers as trying every pattern of the list does.
class CPatternIndex {
public:
    void Build(const CStrList &list);
    bool Match(const CStrList &list, const char *name, int length) const;

private:
    static constexpr int kOthers = 256;  // the bucket of patterns every name is tried against
    std::vector<int> m_order;   // pattern indexes by bucket
    int m_begin[kOthers + 2] = {};  // where each bucket begins in m_order
};

// Told each name a step reads from a file-system folder, whatever the
// patterns make of it: a caller that must know every name of a tree learns
// them from the one walk. (A search of one include pattern and neither
// FS_DESCEND nor FS_FOLDERS_ALWAYS has the platform list only what matches.)
class IScanNames {
public:
    virtual ~IScanNames() = default;
    // A step begins to read the folder of this index in the folder list.
    virtual void OnFolder(int folder) = 0;
    // A name of it but `.` and `..`, as OsFindItem gives it (a lost name as
    // its stand-in). queued: the index the folder list gave it as a folder
    // to walk; -1 for a file or a folder that is not walked.
    virtual void OnName(const char *name, int length, int queued) = 0;
};

// Calling order: Search(path, ...); then GetCount/GetPath by index, or GetNext
// until null. A further Search with a path starts afresh unless FS_APPEND.
//
// Paths are absolute, use `\` as separator, and folder paths end in `\`. Texts
// returned by GetPath and by GetNext's path modes live in the scanner's buffer
// until its next GetPath or GetNext; names (GetNext mode 0) and folder texts
// stay valid while the results are unchanged.
//
// One thread uses a scanner at a time; only Stop may be called from another
// thread while Search or GetNext runs.
class CFileScan {
public:
    CFileScan();
    ~CFileScan();
    CFileScan(const CFileScan &) = delete;
    CFileScan &operator=(const CFileScan &) = delete;

    // With a path: prepares a new search and scans it. Without one: goes on with
    // the next queued folder. include and exclude are `;`-separated pattern
    // lists, or null; a pattern in double quotes may hold `;`. Returns the number of results held afterwards, or -1
    // with GetError FS_ERROR_NO_PATH (no search prepared), FS_ERROR_END (nothing left) or FS_ERROR_BAD_PATH (path
    // refused).
    int Search(const char *path, uint32_t flags, const char *include = nullptr, const char *exclude = nullptr);

    int GetCount() const { return m_results.GetCount(); }
    // Null when out of range.
    ScanEntry *GetEntry(int index) const { return static_cast<ScanEntry *>(m_results.GetDataPtr(index)); }
    // Full path of result index, or with relative set the part below the search
    // folder (the full path for a result outside it, after FS_APPEND). Null and
    // *length 0 when out of range.
    const char *GetPath(int index, int *length = nullptr, bool relative = false);
    // The next result: mode 0 its name, mode 2 its relative path, any other mode
    // its full path. At the end null, *length 0 and GetError FS_ERROR_END.
    const char *GetNext(int mode, int *length = nullptr);
    // The folder of entry; for a null entry the search folder (relative: empty).
    const char *GetFolder(const ScanEntry *entry, bool relative = false, int *length = nullptr) const;

    // Sorts the results by key (SK_NAME ... SK_USER) and keyFlags (SK_NATURAL,
    // SK_MIXED, SK_DESCENDING); the key stays in force for FS_SORTED.
    void Sort(uint32_t key, uint32_t keyFlags);
    // Drops all results and queued folders: 0 when there were no results, else 1.
    int RemoveAll();
    // Drops the results only: the walk goes on where it stands, and under
    // FS_ALL_FOLDERS every folder keeps its index.
    void RemoveResults();
    // The path of the folder list's entry index (a ScanEntry's folderIndex),
    // ending in `\`; null and *length 0 when out of range. Under
    // FS_ALL_FOLDERS a folder keeps its index until the next search.
    const char *GetFolderPath(int index, int *length = nullptr) const;

    // Whether a name passes the pattern lists of the prepared search.
    bool MatchName(const char *name, int length) const;

    // The places the search could not see, in the order met, each a full path
    // without a trailing `\`: folders that could not be listed (or not to
    // their end), and items that would have been a result or a queued folder
    // but cannot be named: the platform's name is lost (its text holds `?` for
    // what is lost) or the path does not fit. Kept until a new search is
    // prepared; an FS_APPEND search adds to them.
    int GetMissedCount() const { return m_missed.GetCount(); }
    const char *GetMissed(int index) const { return m_missed.GetString(index); }

    // Shell information and the network name space exist on Windows only;
    // elsewhere these answer nothing (-1, null). On Windows the calling
    // thread must have COM (or OLE) initialised.
    //
    // The shell's system image list index of entry (a result, or the scratch
    // entry while a scan runs), cached in the entry; -1 on failure. shellFlags:
    // FS_ICON_SMALL or FS_ICON_LARGE, FS_ICON_OPEN, FS_ICON_BY_NAME. With
    // FS_ICON_BY_NAME only files with icons of their own (.exe, .lnk, .ico,
    // .htm, .html) and read-only or system folders (which may have one) are
    // looked at on disk.
    int GetIconIndex(ScanEntry *entry, uint32_t shellFlags);
    // The shell's type name of entry, null on failure. Names of files and
    // folders are kept for the life of the process; those of drives and the
    // network live in a small ring of this scanner's buffer, valid until 256
    // more bytes of such names were asked for.
    const char *GetTypeName(ScanEntry *entry, uint32_t shellFlags);
    // For a network link (SA_NETWORK with SA_ARCHIVE) the path it leads to and
    // its length; otherwise null and length 0. Valid while the results are.
    const char *GetNetName(const ScanEntry *entry, int *length) const;
    // path in the form the network name space gives it, into buffer (size
    // bytes): separators become `\`; a plain \\server\share path stays as it is;
    // one under the network neighbourhood's own name becomes the place it
    // stands for; the neighbourhood itself becomes two backslashes. A path
    // that does not begin with two separators is only copied so (elsewhere
    // than on Windows every path is made absolute). Returns the length, or -1
    // (and an empty text) when the result does not fit. path and buffer are
    // two different texts.
    static int NormaliseNetworkPath(const char *path, char *buffer, int size);

    void Stop() { m_bStop.store(true, std::memory_order_relaxed); }
    // Every name read from then on is told to names as well; null for none.
    void SetNameListener(IScanNames *names) { m_pNames = names; }
    int GetStatus() const { return m_nStatus; }
    int GetError() const { return m_nError; }

    friend class CNamePatterns;
    friend class CPatternIndex;

    // Defined by the Windows part only.
    struct ShellItem;  // a position in the shell's name space
    struct NetItem;    // what a result of the network name space keeps

private:
    // Scanned results sit after an entry record of this layout: the length word
    // right ahead of the record and the name right behind it, as in a list entry.
    struct ScratchEntry {
        int32_t reserved;  // keeps the record on a pointer boundary
        int32_t nameLength;
        ScanEntry entry;
        char name[OS_NAME_MAX + 1];
    };

    void Reset();
    bool Refuse(uint32_t flags);
    bool Prepare(const char *path, uint32_t flags, const char *include, const char *exclude);
    static bool ParsePatterns(const char *text, CStrList &list, bool detectMatchAll, bool onePattern);
    static bool MatchPattern(const CStrList &list, int index, const char *name, int length);
    // As MatchName, with every pattern taken by the wildcard rule (names of the network name space).
    bool MatchNameWildcard(const char *name, int length) const;
    int Continue();
    void ScanQueue();
    void ScanFolder(int index);
    void ReadItems(bool haveItem);
    bool TakeItem();
    bool AddItem();
    void ScanRoot();
    bool AddResult(const char *name, int length);
    bool IsHeld(const char *name, int length) const;
    // The folder's index in the folder list; -1 when it cannot be queued.
    int QueueFolder(const char *name, int length);
    void Miss(const char *name, int length);
    int LoadFolder(int index);
    int RelativeStart(const char *folder, int folderLength) const;
    void CloseFind();
    int Finish(int before);

    // The network part. Elsewhere than on Windows there is none: nothing is
    // released, registered or scanned.
    void ReleaseNetwork();
    bool RegisterNetworkPath();
    bool ScanNetworkFolder(int index);
    void ScanNetworkRoot();
    // Windows only.
    void ScanNetworkPosition(ShellItem *position);
    void ScanShares(const char *server, int length);
    void AddNetworkResult(const char *name, uint32_t attributes, ShellItem *position, const char *fileSystemPath);
    int QueueNetworkFolder(const char *path, int length, ShellItem *position);

    static int CompareEntries(ScanEntry *a, ScanEntry *b, uint32_t key);
    static int CompareForSort(CStrList *list, int a, int b);
    static int CompareForInsert(const void *key, const void *entryData, void *context);

    CStrList m_folders;  // folder paths ending in `\`, each with -1 or a network item index
    CStrList m_results;  // names, each with its ScanEntry
    CStrList m_include;  // patterns, each with its kind (see ParsePatterns)
    CPatternIndex m_includeIndex;
    CStrList m_exclude;
    CStrList m_missed;     // places the search could not see (GetMissed)
    CStrList m_netItems;   // NetItem of each network result; its text the target of a resolved link
    CStrList m_positions;  // ShellItem of each queued network folder (the folder list's value)

    char m_szSearchPath[FS_SEARCH_PATH_SIZE];
    bool m_bHasPath;
    int m_nBaseLength;  // length of the search path above the results
    uint32_t m_nFlags;
    int m_nIncludeCount;
    int m_nExcludeCount;
    uint32_t m_nState;      // FS state word, see filescan.cpp
    int m_nCurrent;         // folder being scanned
    int m_nIteration;       // GetNext's position
    int m_nOldFolderCount;  // FS_APPEND: folders held before this search
    uint32_t m_nSortKey;    // 0xFFFFFFFF: results in no particular order
    bool m_bSortedInsert;
    uint8_t m_nStatus;
    std::atomic<bool> m_bStop;
    int m_nError;

    char m_szPathBuffer[FS_PATH_BUFFER_SIZE];
    int m_nCachedFolder;  // folder whose path sits at the start of m_szPathBuffer; -1 none
    int m_nCachedLength;
    ScratchEntry m_scratch;
    OsFindItem m_item;
    int m_nFolderLength;  // length of the folder being scanned
    bool m_bCheckHeld;    // FS_APPEND rescans a folder: drop items already held
    intptr_t m_hFind;     // enumeration left open under FS_INCREMENTAL; 0 none
    int m_nItemsRead;     // names read from the open enumeration
    int m_nTypeRing;      // next free byte of the type-name ring behind the path room
    IScanNames *m_pNames = nullptr;
};

// A pattern list on its own, for names listed by one search and sorted by
// several lists: a name passes as it passes Search's include list.
class CNamePatterns {
public:
    // A `;`-separated list as Search takes it; null, `*` or `*.*` lets every name pass.
    explicit CNamePatterns(const char *patterns);
    bool Match(const char *name, int length) const;

private:
    CStrList m_patterns;
    CPatternIndex m_index;
    bool m_bAll;
};
