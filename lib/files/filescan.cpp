// CFileScan: pattern lists, the breadth-first walk over the folder queue, the
// root view of drives, paths built on demand and the result order.
#include "files/filescan.h"

#include "files/filedata.h"
#include "text/charclass.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

// State word: what the next Search without a path or GetNext does.
constexpr uint32_t kStateNone = 0xFFFFFFFF;       // no search prepared
// The state is compared for equality with these words; whether an enumeration is open is decided
// by m_hFind. With folder 5 interrupted the word is 0x80000005, which equals none of the other
// states.
constexpr uint32_t kStatePrepared = 0;            // prepared, nothing scanned
constexpr uint32_t kStateScanned = 1;             // scanned; next call takes the next queued folder
constexpr uint32_t kStatePending = 0x80000000;    // ORed with the folder of an open enumeration
constexpr uint32_t kStateExhausted = 0xF0000000;  // nothing more to scan

constexpr uint32_t kNoSortKey = 0xFFFFFFFF;
// Names read from a folder before an FS_INCREMENTAL search may hand back control. Rejected names
// count too, but ReadItems tests the count after an accepted item, so a call can read far more
// than 16 names.
constexpr int kIncrementalNames = 16;
constexpr int32_t kFileSystemFolder = -1;  // folder list value of a folder without a network item

// The shell's type name of folders, used while no type name was asked for.
const char kFolderTypeName[] = "Dateiordner";

// The name lies directly behind the record, so entry must be the data pointer of a list item or
// the scratch record. A copied ScanEntry has no name behind it.
const char *EntryName(const ScanEntry *entry)
{
    return reinterpret_cast<const char *>(entry) + sizeof(ScanEntry);
}

int EntryNameLength(const ScanEntry *entry)
{
    // The length word lies directly ahead of the record, both in a list item and in the scratch
    // entry. memcpy reads it without asking anything of its alignment.
    int32_t length;
    memcpy(&length, reinterpret_cast<const char *>(entry) - sizeof length, sizeof length);
    return length;
}

int32_t PatternKind(const CStrList &list, int index)
{
    // The data of a pattern item is the four-byte kind that ParsePatterns stored with it, so this
    // works on pattern lists alone and index must be valid.
    int32_t kind;
    memcpy(&kind, list.GetDataPtr(index), sizeof kind);
    return kind;
}

char FoldAscii(char c)
{
    // Bytes outside A to Z come back unchanged, so the bytes of multi-byte characters are compared
    // exactly.
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

// The whole name against `*` (any run), `?` (one character) and characters
// equal with ASCII letters folded. A star that fails to continue resumes one
// character later, so no pattern backtracks more than once per name position.
bool MatchWildcard(const char *pattern, int patternLength, const char *name, int length)
{
    int p = 0, n = 0;
    int star = -1, resume = 0;
    while (n < length) {
        if (p < patternLength && pattern[p] == '*') {
            // The star first stands for nothing, and star remembers the pattern position behind
            // it. A later star replaces an earlier one, because whatever the earlier one could
            // still absorb, the later one can absorb as well.
            star = ++p;
            resume = n;
        } else if (p < patternLength && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // For `*ab` on `aab`: the star leaves p at 1, `a` matches, then `b` meets the second
            // `a`. So p returns to 1 and n moves to 1, from where `ab` matches to the end.
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up. Stars left over match the empty rest, while a `?` or a plain character
    // left over still needs one and makes the match fail.
    while (p < patternLength && pattern[p] == '*')
        ++p;
    return p == patternLength;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

int CompareUnsigned(uint32_t a, uint32_t b)
{
    // Subtracting would give the wrong sign for values far apart: 1 - 0xFFFFFFFF wraps to 2.
    // Comparing both ways gives -1, 0 or 1.
    return (a > b) - (a < b);
}

// ASCII-case-insensitive order of two counted texts; a prefix sorts first.
int CompareCounted(const char *a, int aLength, const char *b, int bLength)
{
    // `ab` against `abc` compares two characters as equal, and the length difference of -1 then
    // puts `ab` first.
    int r = CompareNoCaseN(a, b, aLength < bLength ? aLength : bLength);
    return r != 0 ? r : Sign(aLength - bLength);
}

int CompareTexts(const char *a, const char *b, bool natural)
{
    // Results added by one folder scan share the same folder text pointer, so comparing their
    // folders ends here without reading the text.
    if (a == b)
        return 0;
    // A missing text counts as an empty one, so it equals "" and sorts ahead of every non-empty
    // text.
    if (!a)
        a = "";
    if (!b)
        b = "";
    return natural ? CompareNatural(a, b) : CompareCounted(a, (int)strlen(a), b, (int)strlen(b));
}

int ExtensionPos(ScanEntry *entry)
{
    // The position is worked out on first use and kept in the record, which is why the comparison
    // functions need writable entries. A negative value means not yet known.
    if (entry->extensionPos < 0) {
        const char *name = EntryName(entry);
        int length = EntryNameLength(entry);
        // Without a dot the position is the name's length, so the extension is empty and sorts
        // first. `a.tar.gz` gives 6, the start of `gz`, since the search runs from the end.
        int pos = length;
        for (int i = length - 1; i >= 0; --i) {
            if (name[i] == '.') {
                pos = i + 1;
                break;
            }
        }
        entry->extensionPos = pos;
    }
    return entry->extensionPos;
}

const char *TypeText(const ScanEntry *entry)
{
    if (entry->typeName)
        return entry->typeName;
    return (entry->attributes & SA_FOLDER) ? kFolderTypeName : nullptr;
}

// The platform's drive mask, asked for at most once per second by the whole
// process. Tick, mask and a valid bit travel in one word, so that readers on
// other threads see a matching pair; the worst a race does is ask once more.
uint32_t CachedDriveMask()
{
    // The tick fills the upper 32 bits, the valid bit is bit 31 and the mask takes the lower 26.
    // The bit tells a stored mask of 0 from the initial word, which holds nothing.
    constexpr uint64_t kValid = 0x80000000u;
    static std::atomic<uint64_t> s_cache{0};
    const uint32_t now = OsTickCount();
    const uint64_t cached = s_cache.load(std::memory_order_relaxed);
    // The unsigned difference stays right when the tick count wraps: stored 0xFFFFFFF0 and now
    // 0x10 are 32 ticks apart.
    if ((cached & kValid) && now - (uint32_t)(cached >> 32) < 1000)
        return (uint32_t)cached & 0x3FFFFFF;
    const uint32_t mask = OsGetLogicalDrives() & 0x3FFFFFF;
    s_cache.store(((uint64_t)now << 32) | kValid | mask, std::memory_order_relaxed);
    return mask;
}

}  // namespace

CFileScan::CFileScan()
    : m_folders(4), m_results(sizeof(ScanEntry)), m_include(4), m_exclude(4), m_missed(0), m_netItems(sizeof(void *)),
      m_positions(sizeof(void *)), m_bHasPath(false), m_nBaseLength(0), m_nFlags(0), m_nIncludeCount(0),
      m_nExcludeCount(0), m_nState(kStateNone), m_nCurrent(0), m_nIteration(0), m_nOldFolderCount(0),
      m_nSortKey(kNoSortKey), m_bSortedInsert(false), m_nStatus(0), m_bStop(false), m_nError(0), m_nCachedFolder(-1),
      m_nCachedLength(0), m_scratch(), m_item(), m_nFolderLength(0), m_bCheckHeld(false), m_hFind(0), m_nItemsRead(0),
      m_nTypeRing(0)
{
    // EntryName and EntryNameLength reach around a record by address. The scratch entry must have
    // the layout of a list item so that a record not yet inserted can be compared with those held.
    static_assert(offsetof(ScratchEntry, entry) == offsetof(ScratchEntry, nameLength) + sizeof(int32_t),
                  "the length word stands right ahead of the record");
    static_assert(offsetof(ScratchEntry, name) == offsetof(ScratchEntry, entry) + sizeof(ScanEntry),
                  "the name follows the record");
    m_szSearchPath[0] = 0;
    m_szPathBuffer[0] = 0;
}

CFileScan::~CFileScan()
{
    CloseFind();
    ReleaseNetwork();
}

void CFileScan::CloseFind()
{
    if (m_hFind) {
        OsFindClose(m_hFind);
        // Zero stands for no open enumeration. Continue and ScanQueue read the handle after a scan
        // to learn whether the folder was finished, so it must be cleared with every close.
        m_hFind = 0;
    }
}

void CFileScan::Reset()
{
    // The sort key, the flags and the last error survive a reset. A key set by Sort can therefore
    // order the results of the next search under FS_SORTED.
    CloseFind();
    m_include.RemoveAll();
    m_exclude.RemoveAll();
    m_nIncludeCount = m_nExcludeCount = 0;
    ReleaseNetwork();
    m_results.RemoveAll();
    m_folders.RemoveAll();
    m_missed.RemoveAll();
    m_nState = kStateNone;
    // Folder indexes start again at 0 after this, so a cached index would let LoadFolder return
    // the text of a folder that is gone.
    m_nCachedFolder = -1;
    m_nBaseLength = 0;
    m_nIteration = 0;
    m_nCurrent = 0;
    m_nOldFolderCount = 0;
    m_bHasPath = false;
    m_szSearchPath[0] = 0;
}

bool CFileScan::ParsePatterns(const char *text, CStrList &list, bool detectMatchAll, bool onePattern)
{
    // A match-all pattern is reported through the result and not stored, while the patterns beside
    // it still are. The caller has to empty the list when it wants everything to pass.
    bool matchAll = false;
    if (!text)
        return false;
    for (const char *p = text; *p;) {
        // A pattern in double quotes, which no name holds, may hold `;`: the
        // job's patterns hold names, and a name may.
        const bool quoted = !onePattern && *p == '"' && strchr(p + 1, '"');
        // A quote without a partner does not count as quoting and stays an ordinary character of
        // the pattern. Under onePattern, quotes and semicolons alike belong to the pattern.
        if (quoted)
            ++p;
        const char *end = onePattern ? nullptr : strchr(p, quoted ? '"' : ';');
        if (!end)
            end = p + strlen(p);
        const int length = (int)(end - p);
        if (length > 0) {
            if (detectMatchAll && ((length == 1 && p[0] == '*') || (length == 3 && memcmp(p, "*.*", 3) == 0))) {
                matchAll = true;
            } else {
                // Leading stars k, then a rest without wildcards: a tail pattern
                // of kind k + 1; anything else matches by the wildcard rule (0).
                int stars = 0;
                // `*.txt` has one star and gets kind 2, `**.txt` gets 3, `readme` gets 1 and `a*b`
                // gets 0. Kind - 1 is thus the offset of the literal rest in the pattern.
                while (stars < length && p[stars] == '*')
                    ++stars;
                bool wild = false;
                for (int i = stars; i < length && !wild; ++i)
                    wild = p[i] == '*' || p[i] == '?';
                const int32_t kind = wild ? 0 : stars + 1;
                list.InsertText(length, p, -1, &kind);
            }
        }
        if (quoted) {
            p = end + 1;  // behind the closing quote, and the `;` there
            // One semicolon directly behind the closing quote is skipped. Text that follows the
            // quote without one starts the next pattern.
            p += *p == ';';
        } else {
            p = *end ? end + 1 : end;
        }
    }
    return matchAll;
}

bool CFileScan::MatchPattern(const CStrList &list, int index, const char *name, int length)
{
    int patternLength;
    const char *pattern = list.GetString(index, &patternLength);
    const int32_t kind = PatternKind(list, index);
    // For `*.txt` with kind 2 the rest is 4 characters; `notes.txt` has 9, so its tail from offset
    // 5 is compared. Kind 1 is compared as a tail as well: `readme` also passes `old-readme`.
    if (kind > 0) {
        // The last characters first: most names of a long list fail there.
        const int rest = patternLength - (kind - 1);
        // A pattern of stars alone passes even an empty name. Behind this test rest is at least 1,
        // so the length check below also keeps name[length - 1] inside the name.
        if (rest == 0)
            return true;
        return length >= rest && FoldAscii(name[length - 1]) == FoldAscii(pattern[patternLength - 1]) &&
               CompareNoCaseN(name + length - rest, pattern + kind - 1, rest) == 0;
    }
    return MatchWildcard(pattern, patternLength, name, length);
}

void CPatternIndex::Build(const CStrList &list)
{
    // A counting sort by the folded last character. Patterns that cannot be filed that way go to
    // bucket kOthers. The index stores list positions, so it must be built again whenever the list
    // changes.
    const int count = list.GetCount();
    std::vector<int> bucket((size_t)count);
    int sizes[kOthers + 1] = {};
    for (int i = 0; i < count; ++i) {
        int length;
        const char *pattern = list.GetString(i, &length);
        const int32_t kind = PatternKind(list, i);
        // A tail pattern of stars alone passes every name.
        bucket[(size_t)i] = kind > 0 && length > kind - 1 ? (unsigned char)FoldAscii(pattern[length - 1]) : kOthers;
        ++sizes[bucket[(size_t)i]];
    }
    m_begin[0] = 0;
    // Bucket b then takes the places m_begin[b] up to but not including m_begin[b + 1] in m_order.
    // For `*.txt`, `a*` and `*.dat`, bucket `t` holds patterns 0 and 2, and kOthers holds 1.
    for (int b = 0; b <= kOthers; ++b)
        m_begin[b + 1] = m_begin[b] + sizes[b];
    int next[kOthers + 1];
    // The filling moves a copy of the starts forward, because Match needs the original ones as
    // bucket limits.
    std::copy(m_begin, m_begin + kOthers + 1, next);
    m_order.resize((size_t)count);
    for (int i = 0; i < count; ++i)
        m_order[(size_t)next[bucket[(size_t)i]]++] = i;
}

bool CPatternIndex::Match(const CStrList &list, const char *name, int length) const
{
    // A filed pattern can match only when its last character equals the name's, folded, so one
    // bucket is enough. An empty name has no last character and is tried against kOthers alone.
    if (length > 0) {
        const int b = (unsigned char)FoldAscii(name[length - 1]);
        for (int k = m_begin[b]; k < m_begin[b + 1]; ++k)
            if (CFileScan::MatchPattern(list, m_order[(size_t)k], name, length))
                return true;
    }
    for (int k = m_begin[kOthers]; k < m_begin[kOthers + 1]; ++k)
        if (CFileScan::MatchPattern(list, m_order[(size_t)k], name, length))
            return true;
    return false;
}

CNamePatterns::CNamePatterns(const char *patterns) : m_patterns(sizeof(int32_t))
{
    // Null or empty text leaves the list empty and lets every name pass, as a `*` or `*.*` among
    // the patterns does.
    m_bAll = CFileScan::ParsePatterns(patterns, m_patterns, true, false) || m_patterns.GetCount() == 0;
    m_index.Build(m_patterns);
}

bool CNamePatterns::Match(const char *name, int length) const
{
    return m_bAll || m_index.Match(m_patterns, name, length);
}

bool CFileScan::MatchNameWildcard(const char *name, int length) const
{
    // The stored kind is ignored and the pattern must cover the whole name: `readme` passes
    // `readme` but not `old-readme`, unlike in MatchName.
    auto matches = [&](const CStrList &list, int i) {
        int patternLength;
        const char *pattern = list.GetString(i, &patternLength);
        return MatchWildcard(pattern, patternLength, name, length);
    };
    int i = 0;
    while (i < m_nIncludeCount && !matches(m_include, i))
        ++i;
    // The loop stops at the first include pattern that matches, so reaching the count means that
    // none did. An empty include list lets everything through to the exclude patterns.
    if (m_nIncludeCount > 0 && i == m_nIncludeCount)
        return false;
    for (i = 0; i < m_nExcludeCount; ++i)
        if (matches(m_exclude, i))
            return false;
    return true;
}

bool CFileScan::MatchName(const char *name, int length) const
{
    // An exclude pattern wins over an include pattern. The include index is consulted only when
    // there are include patterns; after Reset the count is 0 and the index may still describe the
    // old list.
    if (m_nIncludeCount > 0 && !m_includeIndex.Match(m_include, name, length))
        return false;
    for (int i = 0; i < m_nExcludeCount; ++i)
        if (MatchPattern(m_exclude, i, name, length))
            return false;
    return true;
}

// A search path that cannot be made absolute or does not fit: an appending
// search stays as it was, any other one is dropped.
bool CFileScan::Refuse(uint32_t flags)
{
    if (!(flags & FS_APPEND))
        Reset();
    m_nError = FS_ERROR_BAD_PATH;
    return false;
}

bool CFileScan::Prepare(const char *path, uint32_t flags, const char *include, const char *exclude)
{
    // The path is taken apart before anything changes, so that a refused path
    // leaves an FS_APPEND search as it was.
    char full[FS_SEARCH_PATH_SIZE];
    int length;
    // For `C:\src\*.cpp` the last separator is at 6, so tail becomes 7: the search path is
    // `C:\src\` and the pattern `*.cpp`. A tail of -1 means that the whole path is the folder.
    int tail = -1;  // start of a pattern tail in full; the search path ends there
    int base;
    bool fileGiven = false;
    if (strcmp(path, ":") == 0) {
        strcpy(full, ":");
        length = 1;
        base = 0;
    } else {
        const bool network =
            (flags & FS_NETWORK) && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
        length =
            network ? NormaliseNetworkPath(path, full, (int)sizeof full) : OsGetFullPath(path, full, (int)sizeof full);
        const char *lastSeparator = nullptr;
        for (int i = 0; i < length; ++i) {
            if (full[i] == '/')
                full[i] = '\\';
            if (full[i] == '\\')
                lastSeparator = full + i;
        }
        // Without a separator there is no folder to split off, so such a path is refused together
        // with one that could not be made absolute.
        if (length <= 0 || !lastSeparator)
            return Refuse(flags);
        const int nameStart = (int)(lastSeparator - full) + 1;
        base = length;
        // A literal path is never split into folder and pattern, so a folder whose name holds a
        // `;` can be searched. It has to exist and be a folder.
        if (flags & FS_LITERAL_PATH) {
            OsFileInfo info;
            if (OsGetInfo(full, &info) != OS_OK || !(info.attributes & OS_ATTR_FOLDER))
                return Refuse(flags);
            if (full[length - 1] != '\\') {
                if (length + 1 >= FS_SEARCH_PATH_SIZE)
                    return Refuse(flags);
                full[length++] = '\\';
                full[length] = 0;
                base = length;
            }
        } else if (strpbrk(full, ";*?")) {
            // One of these characters anywhere in the path makes its last part the pattern,
            // without asking whether something of that name exists.
            tail = nameStart;
        } else if (full[length - 1] != '\\') {
            OsFileInfo info;
            bool folder = false;
            if (OsGetInfo(full, &info) == OS_OK) {
                folder = (info.attributes & OS_ATTR_FOLDER) != 0;
                fileGiven = !folder;
            } else if (full[0] == '\\' && full[1] == '\\') {
                // The share root of a network path may give no facts for itself and yet list its
                // items, so the path is tried again with `\*`. The two extra bytes make room for
                // that, as full already counts its own terminator. Under FS_NETWORK the path is
                // taken as a folder without asking.
                char probe[FS_SEARCH_PATH_SIZE + 2];
                memcpy(probe, full, (size_t)length);
                memcpy(probe + length, "\\*", 3);
                folder = (flags & FS_NETWORK) || OsGetInfo(probe, &info) == OS_OK;
            }
            if (folder) {
                if (length + 1 >= FS_SEARCH_PATH_SIZE)
                    return Refuse(flags);
                full[length++] = '\\';
                full[length] = 0;
                base = length;
            } else {
                // A file, or a name that does not exist, is looked for by its name in the folder
                // that holds it. A missing file therefore gives an empty result and not a refused
                // path.
                tail = nameStart;
            }
        }
        if (tail >= 0)
            base = tail;
    }

    CloseFind();
    m_include.RemoveAll();
    m_exclude.RemoveAll();
    if (flags & FS_APPEND) {
        // The new search folder goes to the end of the queue, so its index is the old count.
        // FS_ALL_FOLDERS is forced because the walk without it empties the results and drops
        // folders from the front.
        m_nOldFolderCount = m_folders.GetCount();
        m_nCurrent = m_nOldFolderCount;
        flags |= FS_ALL_FOLDERS;
    } else {
        Reset();
    }
    flags &= ~0xFFu;

    const int pathLength = tail >= 0 ? tail : length;
    memcpy(m_szSearchPath, full, (size_t)pathLength);
    m_szSearchPath[pathLength] = 0;
    m_bHasPath = true;
    m_nBaseLength = base;

    // A file given by its path is listed alone: its name is the one pattern.
    if (fileGiven)
        flags &= ~FS_DESCEND;
    // Patterns from the path and from include add up: `*.h` in the path and `*.cpp` in include let
    // both pass. A match-all tail makes include count for nothing, and a match-all include drops
    // the tail's patterns too.
    bool matchAll = tail >= 0 && ParsePatterns(full + tail, m_include, true, false);
    if (!matchAll && !fileGiven)
        matchAll = ParsePatterns(include, m_include, true, (flags & FS_ONE_PATTERN) != 0);
    ParsePatterns(exclude, m_exclude, false, false);
    if (matchAll)
        m_include.RemoveAll();
    m_nIncludeCount = m_include.GetCount();
    // The index holds positions in the include list, so it is built after the last change to that
    // list.
    m_includeIndex.Build(m_include);
    m_nExcludeCount = m_exclude.GetCount();
    // A single pattern can be handed to the platform's enumeration. When descending it would hide
    // sub-folders that do not match, and FS_FOLDERS_ALWAYS wants those listed, so both cases
    // enumerate `*`.
    if (m_nIncludeCount == 1 && !(flags & (FS_DESCEND | FS_FOLDERS_ALWAYS)))
        flags |= FS_SINGLE_PATTERN;

    // With no key set by Sort, the insertion order is that of key 0xFFFFFFFF:
    // names, with every key flag.
    m_bSortedInsert = false;
    if (flags & FS_SORTED) {
        // Sorted insertion searches for a place among the held results, which works only if they
        // are in order already. Two or more results without a key are not known to be, so the flag
        // is dropped.
        if (m_results.GetCount() > 1 && m_nSortKey == kNoSortKey) {
            flags &= ~FS_SORTED;
        } else {
            m_bSortedInsert = true;
            // The order runs across folders, so the results of earlier folders have to stay.
            flags |= FS_ALL_FOLDERS;
        }
    }
    m_nFlags = flags;
    m_nError = FS_ERROR_NONE;
    m_nState = kStatePrepared;
    return true;
}

int CFileScan::Search(const char *path, uint32_t flags, const char *include, const char *exclude)
{
    // Without a path the search goes on where it stopped. The result is the number of results
    // held, not of those added, or -1 with m_nError set.
    m_nStatus = FS_STATUS_DONE;
    // A stop request made before this call is forgotten. Relaxed order is enough because the flag
    // stands alone and announces no other data.
    m_bStop.store(false, std::memory_order_relaxed);
    if (path && !Prepare(path, flags, include, exclude))
        return -1;
    return Continue();
}

int CFileScan::Continue()
{
    if (!m_bHasPath) {
        m_nError = FS_ERROR_NO_PATH;
        return -1;
    }
    const int before = m_results.GetCount();

    // An enumeration left open by FS_INCREMENTAL comes first. If it is still open after reading
    // on, the state stays pending and the next call returns here.
    if (m_hFind) {
        ReadItems(false);
        if (m_hFind)
            return Finish(before);
        m_nState = kStateScanned;
        // The whole tree is held under FS_ALL_FOLDERS: the walk goes on where
        // the open enumeration interrupted it, unless that ends a step.
        if (m_nFlags & FS_ALL_FOLDERS) {
            if (m_nStatus == FS_STATUS_DONE && !(m_nFlags & FS_FOLDER_STEPS))
                ScanQueue();
            return Finish(before);
        }
        // When the rest of the folder gave nothing new, the call goes on to the next queued
        // folder.
        if (m_results.GetCount() != before)
            return Finish(before);
    } else if (m_nState == kStatePrepared) {
        m_nError = FS_ERROR_NONE;
        const int32_t value = kFileSystemFolder;
        if (strcmp(m_szSearchPath, ":") == 0) {
            m_nCurrent = m_folders.InsertText(0, "", -1, &value);
            ScanRoot();
        } else {
            // Under FS_NETWORK a path of two backslashes may stand for a place
            // of the network name space; the network part queues it then.
            if (!(m_nFlags & FS_NETWORK) || !RegisterNetworkPath())
                m_nCurrent = m_folders.InsertText((int)strlen(m_szSearchPath), m_szSearchPath, -1, &value);
            ScanFolder(m_nCurrent);
        }
        if (m_hFind) {
            m_nState = (uint32_t)m_nCurrent | kStatePending;
            return Finish(before);
        }
        m_nIteration = 0;
        m_nState = kStateScanned;
        if ((m_nFlags & FS_ALL_FOLDERS) && !(m_nFlags & FS_FOLDER_STEPS))
            ScanQueue();
        return Finish(before);
    }

    if (m_nState != kStateScanned) {
        m_nError = FS_ERROR_END;
        return -1;
    }
    // m_nCurrent is the folder scanned last, so the queue is used up when no index follows it.
    if (m_nCurrent + 1 >= m_folders.GetCount()) {
        m_nError = FS_ERROR_END;
        m_nState = kStateExhausted;
        return -1;
    }
    if ((m_nFlags & (FS_ALL_FOLDERS | FS_FOLDER_STEPS)) == (FS_ALL_FOLDERS | FS_FOLDER_STEPS)) {
        m_nError = FS_ERROR_NONE;
        ScanQueue();
        return Finish(before);
    }
    // One folder per call: the scanned folder leaves the queue and the next
    // one moves into the current index.
    m_results.RemoveAll();
    // The results are emptied first because their records point to the text of their folder. From
    // a queue A, B, C the folder A leaves and B takes index 0, so m_nCurrent stays and the cached
    // index must be dropped.
    m_folders.RemoveAt(0);
    m_nCachedFolder = -1;
    ScanFolder(m_nCurrent);
    m_nError = FS_ERROR_NONE;
    m_nIteration = 0;
    m_nState = m_hFind ? ((uint32_t)m_nCurrent | kStatePending) : kStateScanned;
    return Finish(before);
}

int CFileScan::Finish(int before)
{
    // Results appended without sorted insertion may break the order Sort made, so the key is
    // forgotten. Up to one result is in order under any key.
    const int count = m_results.GetCount();
    if (count != before && count > 1 && !(m_nFlags & FS_SORTED))
        m_nSortKey = kNoSortKey;
    return count;
}

void CFileScan::ScanQueue()
{
    // The queue grows while it is walked: every folder scanned appends its
    // sub-folders, so the walk is breadth first. A first result under
    // FS_FIRST_ONLY ends it, also one found before the queue was entered.
    while (m_nStatus == FS_STATUS_DONE && m_nCurrent + 1 < m_folders.GetCount()) {
        // The test comes before m_nCurrent moves on, so a stopped walk resumes with the folder it
        // had not yet begun.
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            return;
        }
        ++m_nCurrent;
        ScanFolder(m_nCurrent);
        if (m_hFind) {
            m_nState = (uint32_t)m_nCurrent | kStatePending;
            return;
        }
        if (m_nFlags & FS_FOLDER_STEPS)
            return;
    }
}

int CFileScan::LoadFolder(int index)
{
    // The cached text stays usable because the code below writes names and patterns behind the
    // folder part of the buffer. The copy has no terminator; whoever appends to it adds one if it
    // is needed.
    if (index == m_nCachedFolder)
        return m_nCachedLength;
    int length;
    const char *text = m_folders.GetString(index, &length);
    // Text that fills the buffer would leave no room for a terminator, so it is refused and the
    // cache is marked empty.
    if (!text || length >= FS_PATH_ROOM) {
        m_nCachedFolder = -1;
        return -1;
    }
    memcpy(m_szPathBuffer, text, (size_t)length);
    m_nCachedFolder = index;
    m_nCachedLength = length;
    return length;
}

void CFileScan::ScanFolder(int index)
{
    int length = LoadFolder(index);
    if (length < 0)
        return;
    int scanIndex = index;
    const char *text = m_folders.GetString(index);
    m_bCheckHeld = false;
    if ((m_nFlags & FS_APPEND) && index >= m_nOldFolderCount) {
        // A folder held before this search keeps its index; what is already
        // held from it is not added twice.
        const int old = m_folders.FindText(length, text, 0, m_nOldFolderCount, SLF_NOCASE);
        if (old >= 0) {
            // Results and queued sub-folders then carry the old index and text, and IsHeld can
            // recognise held items by comparing folder indexes.
            scanIndex = old;
            text = m_folders.GetString(old);
            m_bCheckHeld = true;
        }
    }

    // These fields are the same for the whole folder and are set once; AddItem fills in what
    // differs from item to item. userValue and the icon numbers start fresh for every folder.
    ScanEntry &entry = m_scratch.entry;
    entry.userValue = 0;
    entry.folderText = text;
    entry.typeName = nullptr;
    entry.folderIndex = scanIndex;
    entry.netIndex = -1;
    entry.smallIcon = entry.largeIcon = -1;
    m_nFolderLength = length;
    // Under FS_NETWORK, folders of the network name space and folders of the
    // form \\server\ are walked by the network part.
    if ((m_nFlags & FS_NETWORK) && ScanNetworkFolder(index))
        return;

    // The listener hears of the folder before the names in it, and gets the index that the results
    // carry.
    if (m_pNames)
        m_pNames->OnFolder(scanIndex);
    const char *pattern = "*";
    int patternLength = 1;
    if (m_nFlags & FS_SINGLE_PATTERN)
        pattern = m_include.GetString(0, &patternLength);
    // The folder, the pattern and the terminator must fit together. A folder too long for that is
    // kept among the missed places and its items are not read.
    if (length + patternLength + 1 > FS_PATH_ROOM) {
        Miss(nullptr, 0);
        return;
    }
    memcpy(m_szPathBuffer + length, pattern, (size_t)patternLength + 1);
    const intptr_t handle =
        OsFindOpen(m_szPathBuffer, &m_item, (m_nFlags & FS_KINDS_ONLY) ? OS_FIND_KINDS : OS_FIND_FACTS);
    if (handle <= 0) {
        // Nothing that matches is no loss, nor a folder gone since it was queued.
        if (handle != OS_NOT_FOUND && handle != OS_NO_PATH)
            Miss(nullptr, 0);
        return;
    }
    m_hFind = handle;
    m_nItemsRead = 0;
    // Opening the enumeration has already delivered the first item into m_item, so reading starts
    // without asking for the next one.
    ReadItems(true);
}

void CFileScan::ReadItems(bool haveItem)
{
    for (;;) {
        // A stop closes the enumeration, so the remaining items of this folder are not read later.
        // The FS_INCREMENTAL return further down leaves it open instead, and that is how callers
        // tell an interrupted folder from a finished one.
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            CloseFind();
            return;
        }
        if (!haveItem) {
            const int result = OsFindNext(m_hFind, &m_item);
            if (result != OS_OK) {
                // Running out of items is the regular end. Another failure leaves the listing
                // incomplete, so the folder goes among the missed places; the items already added
                // stay.
                if (result != OS_NOT_FOUND)
                    Miss(nullptr, 0);
                CloseFind();
                return;
            }
        }
        haveItem = false;
        ++m_nItemsRead;
        if (!TakeItem())
            continue;
        if (m_nFlags & FS_FIRST_ONLY) {
            // This status also ends the loop in ScanQueue, so no further folder is scanned.
            m_nStatus = FS_STATUS_FIRST;
            CloseFind();
            return;
        }
        if ((m_nFlags & FS_INCREMENTAL) && m_nItemsRead >= kIncrementalNames)
            return;
    }
}

bool CFileScan::TakeItem()
{
    const char *name = m_item.name;
    const int length = m_item.nameLength;
    const OsFileInfo &info = m_item.info;
    const uint32_t flags = m_nFlags;
    if (info.attributes & OS_ATTR_FOLDER) {
        const bool dotDot = length == 2 && name[0] == '.' && name[1] == '.';
        if (length == 1 && name[0] == '.')
            return false;
        int queued = -1;
        // Queueing comes before the name test, so the walk also enters folders whose own name
        // matches no pattern. `..` is left out because it would lead back up the tree.
        if ((flags & FS_DESCEND) && !dotDot)
            queued = QueueFolder(name, length);
        if (m_pNames && !dotDot)
            m_pNames->OnName(name, length, queued);
        if (dotDot && (flags & (FS_DOTDOT | FS_FOLDERS_ALWAYS)) != (FS_DOTDOT | FS_FOLDERS_ALWAYS))
            return false;
        // FS_FOLDERS_ALWAYS lists folders beside the files, tested against the patterns only with
        // FS_MATCH_FOLDERS. FS_FOLDERS alone lists matching folders and no files.
        if (flags & FS_FOLDERS_ALWAYS) {
            if ((flags & FS_MATCH_FOLDERS) && !MatchName(name, length))
                return false;
            return AddItem();
        }
        if (!(flags & FS_FOLDERS))
            return false;
    } else {
        if (m_pNames)
            m_pNames->OnName(name, length, -1);
        if (flags & FS_FOLDERS)
            return false;
    }
    // The name is tested first, so an item with a lost name is counted as missed only if it would
    // have been listed.
    return MatchName(name, length) && AddItem();
}

bool CFileScan::AddItem()
{
    if (m_item.nameLost) {
        Miss(m_item.name, m_item.nameLength);
        return false;
    }
    // Only items that pass get their record filled.
    const OsFileInfo &info = m_item.info;
    ScanEntry &entry = m_scratch.entry;
    // The upper half of the size travels in the attribute word: 5 GiB leaves 1 there and
    // 0x40000000 in sizeLow.
    entry.attributes = info.attributes | ((uint32_t)(info.size >> 32) << SA_SIZE_SHIFT);
    entry.sizeLow = (uint32_t)info.size;
    // The return value can be ignored because the field is set on failure as well: 0 before 1970
    // and 0xFFFFFFFE beyond the range, so such times sort to the ends.
    FileTimeToSeconds(info.created, &entry.created);
    FileTimeToSeconds(info.accessed, &entry.accessed);
    FileTimeToSeconds(info.written, &entry.written);
    return AddResult(m_item.name, m_item.nameLength);
}

int CFileScan::QueueFolder(const char *name, int length)
{
    // Room for the folder's own items: at least `*` and the terminator.
    const int pathLength = m_nFolderLength + length + 1;
    // The buffer may hold another folder by now, so the scanned one is loaded again before the
    // name is appended. `C:\src\` with `lib` needs 7 + 3 + 1 characters for `C:\src\lib\`.
    if (m_item.nameLost || pathLength + 2 > FS_PATH_ROOM || LoadFolder(m_scratch.entry.folderIndex) < 0) {
        Miss(name, length);
        return -1;
    }
    memcpy(m_szPathBuffer + m_nFolderLength, name, (size_t)length);
    m_szPathBuffer[pathLength - 1] = '\\';
    const int32_t value = kFileSystemFolder;
    return m_folders.InsertText(pathLength, m_szPathBuffer, -1, &value);
}

bool CFileScan::AddResult(const char *name, int length)
{
    // The same limit applies in GetPath, so a result whose full path could not be built is kept as
    // missed instead.
    if (m_nFolderLength + length + 1 > FS_PATH_ROOM) {
        Miss(name, length);
        return false;
    }
    if (m_bCheckHeld && IsHeld(name, length))
        return false;
    ScanEntry &entry = m_scratch.entry;
    // The scratch record is reused, so the position found for the previous name must be cleared
    // before the comparisons read it.
    entry.extensionPos = -1;
    int position = -1;
    if (m_bSortedInsert) {
        // The comparison takes the name and its length from around the record, so both are put in
        // place before the search.
        memcpy(m_scratch.name, name, (size_t)length);
        m_scratch.name[length] = 0;
        m_scratch.nameLength = length;
        position = m_results.SearchWith(this, &entry, 0, -1, SLF_INSERTPOS, CompareForInsert);
    }
    m_results.InsertText(length, name, position, &entry);
    return true;
}

// Keeps the folder being scanned, or an item of it by name, among the missed
// places. A folder both queued and matched is kept once.
void CFileScan::Miss(const char *name, int length)
{
    const char *folder = m_scratch.entry.folderText;
    int folderLength = m_nFolderLength;
    if (!name && folderLength > 0)
        --folderLength;  // the folder itself, without its separator
    std::string place(folder, (size_t)folderLength);
    place.append(name ? name : "", (size_t)length);
    // Comparing with the last place alone is enough for a folder that is both queued and matched,
    // since both reports come from the same TakeItem call.
    const int last = m_missed.GetCount() - 1;
    int lastLength = 0;
    const char *held = m_missed.GetString(last, &lastLength);
    if (held && lastLength == (int)place.size() && memcmp(held, place.data(), place.size()) == 0)
        return;
    m_missed.InsertText((int)place.size(), place.data(), -1, nullptr);
}

bool CFileScan::IsHeld(const char *name, int length) const
{
    const int count = m_results.GetCount();
    for (int i = 0; i < count; ++i) {
        int heldLength;
        const char *held = m_results.GetString(i, &heldLength);
        // The length and the folder are compared first, as they cost little next to the text.
        // Every held result is looked at, so the cost of an added item grows with their number.
        if (heldLength == length && GetEntry(i)->folderIndex == m_scratch.entry.folderIndex &&
            CompareNoCaseN(held, name, length) == 0)
            return true;
    }
    return false;
}

void CFileScan::ScanRoot()
{
    ScanEntry &entry = m_scratch.entry;
    entry = ScanEntry();
    entry.folderText = m_folders.GetString(m_nCurrent);
    entry.folderIndex = m_nCurrent;
    entry.netIndex = -1;
    entry.smallIcon = entry.largeIcon = -1;
    entry.attributes = SA_FOLDER | SA_DRIVE;
    // The root view has an empty folder text, so a drive's path is its name, and the base length
    // of 0 makes the relative path the same.
    m_nFolderLength = 0;
    m_bCheckHeld = false;
    m_nBaseLength = 0;
    const uint32_t mask = CachedDriveMask();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A: a mask of 0xC gives C and D.
        if (!(mask & (1u << letter)))
            continue;
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            return;
        }
        const char root[4] = {(char)('A' + letter), ':', '\\', 0};
        // The queue gets `C:\` with the separator that folder texts end in, while the result is
        // named `C:`.
        if (m_nFlags & FS_DESCEND) {
            const int32_t value = kFileSystemFolder;
            m_folders.InsertText(3, root, -1, &value);
        }
        if (m_nFlags & (FS_FOLDERS | FS_FOLDERS_ALWAYS))
            AddResult(root, 2);
    }
    if (m_nFlags & FS_NETWORK) {
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            return;
        }
        ScanNetworkRoot();
    }
}

int CFileScan::RelativeStart(const char *folder, int folderLength) const
{
    // After FS_APPEND a result may lie outside the latest search folder; its
    // relative form is then its full path.
    if (folderLength >= m_nBaseLength && CompareNoCaseN(folder, m_szSearchPath, m_nBaseLength) == 0)
        return m_nBaseLength;
    return 0;
}

const char *CFileScan::GetPath(int index, int *length, bool relative)
{
    if (length)
        *length = 0;
    const ScanEntry *entry = GetEntry(index);
    if (!entry)
        return nullptr;
    // The returned path lies in the object's shared buffer, so the next path built or folder
    // scanned overwrites it. Callers that need it longer must copy it.
    const int folder = (m_nFlags & (FS_ALL_FOLDERS | FS_OWN_FOLDER)) ? entry->folderIndex : m_nCurrent;
    const int folderLength = LoadFolder(folder);
    // A folder that cannot be loaded gives an empty text, while a bad index or a path that is too
    // long gives null.
    if (folderLength < 0) {
        m_szPathBuffer[0] = 0;
        return m_szPathBuffer;
    }
    const int nameLength = EntryNameLength(entry);
    if (folderLength + nameLength + 1 > FS_PATH_ROOM)
        return nullptr;
    memcpy(m_szPathBuffer + folderLength, EntryName(entry), (size_t)nameLength + 1);
    const int start = relative ? RelativeStart(m_szPathBuffer, folderLength) : 0;
    if (length)
        *length = folderLength + nameLength - start;
    return m_szPathBuffer + start;
}

const char *CFileScan::GetNext(int mode, int *length)
{
    m_nStatus = FS_STATUS_DONE;
    m_bStop.store(false, std::memory_order_relaxed);
    if (length)
        *length = 0;
    if (m_nState == kStateNone || m_nState == kStateExhausted) {
        m_nError = FS_ERROR_END;
        return nullptr;
    }
    // More is scanned until an unread result exists, so folders without matches are passed over. A
    // prepared search that has not run yet is started here too.
    while (m_nIteration >= m_results.GetCount()) {
        if (Continue() < 0)
            return nullptr;
        if (!(m_nFlags & FS_INCREMENTAL))
            m_nIteration = 0;
        if (m_nState == kStateExhausted || (m_nStatus == FS_STATUS_STOPPED && m_nIteration >= m_results.GetCount()))
            return nullptr;
    }
    const int index = m_nIteration++;
    m_nError = FS_ERROR_NONE;
    // Mode 0 gives the bare name, 2 the path relative to the search folder and any other value the
    // full path.
    if (mode == 0)
        return m_results.GetString(index, length);
    return GetPath(index, length, mode == 2);
}

const char *CFileScan::GetFolder(const ScanEntry *entry, bool relative, int *length) const
{
    if (length)
        *length = 0;
    const char *text;
    int textLength;
    if (entry) {
        text = entry->folderText;
        if (!text)
            return nullptr;
        textLength = (int)strlen(text);
    } else {
        if (!m_bHasPath)
            return nullptr;
        text = m_szSearchPath;
        textLength = (int)strlen(text);
        // The search folder relative to itself is the empty text, returned as a pointer to its
        // terminator and not as null.
        if (relative) {
            text += textLength;
            textLength = 0;
        }
    }
    const int start = (entry && relative) ? RelativeStart(text, textLength) : 0;
    if (length)
        *length = textLength - start;
    return text + start;
}

int CFileScan::RemoveAll()
{
    const int had = m_results.GetCount() > 0 ? 1 : 0;
    // An open enumeration would add results of a folder no longer held.
    CloseFind();
    // The results go before the folders because their records point to folder texts.
    m_results.RemoveAll();
    m_folders.RemoveAll();
    m_nCachedFolder = -1;
    return had;
}

void CFileScan::RemoveResults()
{
    // The folder queue and the state stay, so the walk can go on and fill the list again.
    m_results.RemoveAll();
    m_nIteration = 0;
}

const char *CFileScan::GetFolderPath(int index, int *length) const
{
    return m_folders.GetString(index, length);
}

void CFileScan::Sort(uint32_t key, uint32_t keyFlags)
{
    // The low byte selects the field and the upper bits hold the key flags. The key is kept even
    // when there is nothing to sort yet, and FS_SORTED then inserts by it.
    m_nSortKey = (keyFlags & ~0xFFu) | (key & 0xFFu);
    if (m_results.GetCount() > 1) {
        // The comparison callback gets the list and two positions, so the object with the key
        // travels as the list's user data.
        m_results.SetUserData(reinterpret_cast<intptr_t>(this));
        m_results.Sort(0, -1, CompareForSort, 0);
    }
    // GetNext refuses an exhausted search. Turning it back into a scanned one lets the sorted
    // results be walked again from the first.
    if (m_nState != kStatePrepared)
        m_nState = kStateScanned;
    m_nIteration = 0;
}

int CFileScan::CompareForSort(CStrList *list, int a, int b)
{
    const CFileScan *self = reinterpret_cast<const CFileScan *>(list->GetUserData());
    return CompareEntries(static_cast<ScanEntry *>(list->GetDataPtr(a)), static_cast<ScanEntry *>(list->GetDataPtr(b)),
                          self->m_nSortKey);
}

int CFileScan::CompareForInsert(const void *key, const void *entryData, void *context)
{
    // Sorting and sorted insertion share CompareEntries and the same key, as the search for the
    // insert position relies on the order that Sort made. The casts are needed because a
    // comparison may store the extension position.
    const CFileScan *self = static_cast<const CFileScan *>(context);
    return CompareEntries(static_cast<ScanEntry *>(const_cast<void *>(key)),
                          static_cast<ScanEntry *>(const_cast<void *>(entryData)), self->m_nSortKey);
}

int CFileScan::CompareEntries(ScanEntry *a, ScanEntry *b, uint32_t key)
{
    if (a == b)
        return 0;
    if (!(key & SK_MIXED)) {
        // Folders first; among folders drives first, then file-system folders,
        // then network items, links among them last. Never reversed.
        const uint32_t fa = a->attributes, fb = b->attributes;
        if ((fa ^ fb) & SA_FOLDER)
            return (fa & SA_FOLDER) ? -1 : 1;
        if (fa & SA_FOLDER) {
            if ((fa ^ fb) & SA_DRIVE)
                return (fa & SA_DRIVE) ? -1 : 1;
            if ((fa ^ fb) & SA_NETWORK)
                return (fa & SA_NETWORK) ? 1 : -1;
            if ((fa & SA_NETWORK) && ((fa ^ fb) & SA_ARCHIVE))
                return (fa & SA_ARCHIVE) ? 1 : -1;
        }
    }
    const bool natural = (key & SK_NATURAL) != 0;
    const uint32_t primary = key & 0xFF;
    int r = 0;
    switch (primary) {
    case SK_TYPE:
        r = CompareTexts(TypeText(a), TypeText(b), false);
        break;
    case SK_CREATED:
        r = CompareUnsigned(a->created, b->created);
        break;
    case SK_ACCESSED:
        r = CompareUnsigned(a->accessed, b->accessed);
        break;
    case SK_WRITTEN:
        r = CompareUnsigned(a->written, b->written);
        break;
    case SK_SIZE:
        // The upper parts decide first, and the low halves are compared only between sizes that
        // agree there.
        r = (int)((a->attributes & SA_SIZE_HIGH) >> SA_SIZE_SHIFT) -
            (int)((b->attributes & SA_SIZE_HIGH) >> SA_SIZE_SHIFT);
        if (r == 0)
            r = CompareUnsigned(a->sizeLow, b->sizeLow);
        break;
    case SK_FOLDER:
        r = CompareTexts(a->folderText, b->folderText, natural);
        break;
    case SK_EXTENSION: {
        const int pa = ExtensionPos(a), pb = ExtensionPos(b);
        r = CompareCounted(EntryName(a) + pa, EntryNameLength(a) - pa, EntryName(b) + pb, EntryNameLength(b) - pb);
        break;
    }
    case SK_ATTRIBUTES:
        r = (int)(a->attributes & 0x1FF) - (int)(b->attributes & 0x1FF);
        break;
    case SK_USER:
        // The user value is compared as unsigned, so -1 sorts behind every other value.
        r = CompareUnsigned((uint32_t)a->userValue, (uint32_t)b->userValue);
        break;
    default:
        // A key byte without a case of its own leaves r at 0, and the name comparison below
        // decides.
        break;
    }
    if (r == 0) {
        r = natural ? CompareNatural(EntryName(a), EntryName(b))
                    : CompareCounted(EntryName(a), EntryNameLength(a), EntryName(b), EntryNameLength(b));
        // Equal names are told apart by their folders, which gives items from different folders a
        // fixed order. With SK_FOLDER the folders have already compared equal.
        if (r == 0 && primary != SK_FOLDER)
            r = CompareTexts(a->folderText, b->folderText, natural);
    }
    // Taking the sign first keeps the negation from overflowing on the smallest int. Ties settled
    // by name or folder are reversed as well, unlike the folder grouping, which has returned
    // earlier.
    return (key & SK_DESCENDING) ? -Sign(r) : r;
}
