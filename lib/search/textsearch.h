// CTextSearch: finds a text or a search pattern in buffers and files, line by
// line, and keeps every hit with its line, file, line number, offset and length.
#pragma once

#include "text/strlist.h"

#include <atomic>
#include <cstdint>

class CFileScan;

// Search flags.
enum : uint32_t {
    TSF_NOCASE = 0x1,     // 'A'..'Z' and 'a'..'z' match regardless of case
    TSF_WHOLEWORD = 0x2,  // no word character (CC_WORD) directly before or after a match
    TSF_PATTERN = 0x4,    // a text holding a backslash, '*' or '?' is a MatchPattern pattern
    TSF_MULTILINE = 0x8,  // a pattern match may reach m_nContextLines lines further
};

// Sort keys of SortHits.
enum : int {
    TSK_PATH = 0,  // full paths in natural order
    TSK_NAME = 1,  // file names, then full paths
    TSK_EXT = 2,   // extensions without case, then full paths
};

// Data block of every entry of the hit list.
struct TextHit {
    int32_t nLine;    // the first line is 1
    int32_t nFile;    // index into the engine's file list
    int32_t nOffset;  // from the start of the searched buffer, not of the line
    int32_t nLength;  // bytes of the match
};
static_assert(sizeof(TextHit) == 16, "a hit's data block is four 32-bit words");

// Data block of a content cache entry. The cache is a CStrList created with a
// data block size of at least sizeof(CacheEntry) (16 in the 32-bit build); its
// texts are the file names as searched, in SLF_NOCASE order, and its user word
// is the number of cached bytes. A cache with a smaller data block is ignored.
struct CacheEntry {
    int32_t nSize;   // bytes cached
    uint32_t bUsed;  // 1 once stored or reused; the engine never clears it
    uint32_t nTime;  // the file's last-write time (seconds since 1970) when cached
    char *pData;     // the copy, allocated by the engine and freed by FreeSearchCache
};
static_assert(sizeof(void *) != 4 || sizeof(CacheEntry) == 16, "CacheEntry is 16 bytes in the 32-bit build");

// Frees every cached copy and empties the cache, leaving its byte total 0. The
// owner of a cache calls it before the list goes away.
void FreeSearchCache(CStrList &cache);

class CTextSearch {
public:
    CTextSearch();
    ~CTextSearch();
    CTextSearch(const CTextSearch &) = delete;
    CTextSearch &operator=(const CTextSearch &) = delete;

    // Each search appends its hits and returns how many it added; it stops
    // adding once the hit list holds m_nMaxHits. A file that cannot be mapped
    // (missing, locked or empty) adds none. fileName is only recorded, as its
    // full path, when the buffer yields a hit.
    int SearchBuffer(const char *buffer, int length, const char *fileName, const char *text, uint32_t flags);
    int SearchFile(const char *fileName, const char *text, uint32_t flags);
    // Every result of the scanner (by its full path), or every text of the list, in order.
    int SearchScan(CFileScan &scan, const char *text, uint32_t flags);
    int SearchList(const CStrList &names, const char *text, uint32_t flags);

    // Hit access. Out-of-range indexes give null, 0 or -1 as each says and change nothing.
    int GetHitCount() const { return m_hits.GetCount(); }
    int RemoveAllHits();
    int RemoveHit(int index);                                  // 0 when out of range
    const char *GetHitFileName(int index) const;               // null when out of range
    const char *GetHitFileName(int index, int *length) const;  // *length 0 when out of range
    // 0 (nothing written) for a size below 1; otherwise an empty text first, then
    // 0 when out of range, else the path's length, or -1 when it does not fit.
    int CopyHitFileName(int index, char *buffer, int size) const;
    int GetHitLine(int index) const;         // 0 when out of range
    int GetHitOffset(int index) const;       // -1 when out of range
    int GetHitLength(int index) const;       // -1 when out of range
    int SetHitOffset(int index, int value);  // the value, or -1 when out of range
    int SetHitLength(int index, int value);  // the value, or -1 when out of range
    // "path(line): " padded with spaces to column (at most size - 1), then the line.
    // Returns the length written; 0 for a size below 1 or an index out of range;
    // -1 (empty text) when the path does not fit; the path's length alone when
    // fewer than 16 bytes would remain behind it; the prefix's length (the
    // prefix stays) when the line does not fit behind it. Never writes past size.
    int FormatHit(int index, char *buffer, int size, int column) const;
    // key TSK_*; descending < 0 toggles: descending when already ascending by
    // key, else ascending. 1 when it sorted, 0 when already in that order or the
    // key is unknown. Ties go by line, offset and length.
    int SortHits(int key, int descending);

    // The hits: text is the whole line without its terminator, data a TextHit.
    const CStrList &GetHits() const { return m_hits; }

    // Fields in the engine's order. The caller may attach a cache and set the
    // limits between searches, set the stop flags from any thread while a search
    // runs, and read the progress values from any thread.
    CStrList *m_pCache;  // owned by whoever attached it; null: no caching
private:
    CStrList m_files;  // full path of every file with hits
    CStrList m_hits;

public:
    int32_t m_nCacheLimit;                   // files are cached while the cache stays below this many bytes
    int32_t m_nMaxHits;                      // 1000
    int32_t m_nContextLines;                 // 10
    std::atomic<int32_t> m_nCurFile;         // index of the file being searched in the list
    std::atomic<int32_t> m_nPos;             // start of the current line; after a buffer, where the scan ended
    std::atomic<uint64_t> m_nBytesSearched;  // bytes scanned in the current list run
    std::atomic<int32_t> m_bStopBuffer;      // nonzero: stop before the next line
    std::atomic<int32_t> m_bStopList;        // nonzero: stop before the next file
private:
    int32_t m_nSortKey;  // -1 unsorted, else the TSK_* the hits are in
    int32_t m_bSortDesc;

    struct BufferScan;

    TextHit *Hit(int index) const;
    const char *HitPath(const TextHit &hit) const { return m_files.GetString(hit.nFile); }
    void ResetSort();
    CStrList *Cache() const;
    // Each returns true when the hit list is full.
    bool AddHit(BufferScan &scan, int offset, int matchLength);
    bool SearchPlainLine(BufferScan &scan);
    bool SearchPatternLine(BufferScan &scan);
    void StoreInCache(const char *fileName, const char *contents, int size);
    // One file of a list run: the cached copy while it is current, else the file.
    int SearchListed(const char *name, const char *text, uint32_t flags);
    template <class Names, class NameAt>
    int SearchNames(Names &names, NameAt nameAt, const char *text, uint32_t flags);
    template <int Key>
    static int CompareHits(CStrList *list, int a, int b);
};
