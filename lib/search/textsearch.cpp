// CTextSearch: line-by-line plain and pattern search over buffers, mapped files,
// scanner results and name lists, with the optional content cache.
#include "search/textsearch.h"

#include "files/filedata.h"
#include "files/filescan.h"
#include "files/paths.h"
#include "os/os.h"
#include "text/charclass.h"
#include "text/pattern.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsWord(char c)
{
    return IsCharClass((unsigned char)c, CC_WORD) != 0;
}

// -1, 0 or 1 without the overflow a subtraction has for far-apart values
// (offsets and lengths can be set by the caller).
int CompareInts(int32_t a, int32_t b)
{
    return (a > b) - (a < b);
}

bool CanHoldEntries(CStrList &cache)
{
    return cache.SetDataSize(-1) >= (int)sizeof(CacheEntry);
}

// Null when out of range or when the list's data block cannot hold a CacheEntry.
CacheEntry *CacheEntryAt(CStrList &cache, int index)
{
    return CanHoldEntries(cache) ? static_cast<CacheEntry *>(cache.GetDataPtr(index)) : nullptr;
}

void DropCacheEntry(CStrList &cache, int index)
{
    CacheEntry *entry = CacheEntryAt(cache, index);
    if (!entry)
        return;
    cache.SetUserData(cache.GetUserData() - entry->nSize);
    free(entry->pData);
    cache.RemoveAt(index);
}

}  // namespace

void FreeSearchCache(CStrList &cache)
{
    if (!CanHoldEntries(cache))
        return;
    for (int i = cache.GetCount() - 1; i >= 0; --i)
        DropCacheEntry(cache, i);
    cache.SetUserData(0);
}

// What one SearchBuffer call works with, and the line it stands on.
struct CTextSearch::BufferScan {
    const char *buffer;
    int length;
    const char *fileName;
    const char *text;
    int n;  // the text's length
    bool noCase;
    bool pattern;
    bool multiLine;
    bool startCheck;  // no word character may precede a match
    bool endCheck;    // no word character may follow a match
    uint32_t matchFlags;
    int line;
    int lineStart;
    int lineEnd;
    int fileIndex;  // in m_files, found at the call's first hit
    int added;
};

CTextSearch::CTextSearch()
    : m_pCache(nullptr), m_files(0), m_hits((int)sizeof(TextHit)), m_nCacheLimit(0), m_nMaxHits(1000),
      m_nContextLines(10), m_nCurFile(0), m_nPos(0), m_nBytesSearched(0), m_bStopBuffer(0), m_bStopList(0),
      m_nSortKey(-1), m_bSortDesc(0)
{
}

CTextSearch::~CTextSearch() = default;

void CTextSearch::ResetSort()
{
    m_nSortKey = -1;
    m_bSortDesc = 0;
}

CStrList *CTextSearch::Cache() const
{
    return m_pCache && CanHoldEntries(*m_pCache) ? m_pCache : nullptr;
}

int CTextSearch::SearchBuffer(const char *buffer, int length, const char *fileName, const char *text, uint32_t flags)
{
    m_bStopBuffer = 0;
    m_nPos = 0;
    ResetSort();
    if (!text || !*text || !buffer || length <= 0 || GetHitCount() >= m_nMaxHits)
        return 0;
    const size_t textLength = strlen(text);
    if (textLength > INT_MAX)
        return 0;

    BufferScan s;
    s.buffer = buffer;
    s.length = length;
    s.fileName = fileName ? fileName : "";
    s.text = text;
    s.n = (int)textLength;
    s.noCase = (flags & TSF_NOCASE) != 0;
    s.multiLine = (flags & TSF_MULTILINE) != 0;
    s.pattern = (flags & TSF_PATTERN) && SpanNotClassN(text, CC_WILDCARD, s.n) < s.n;
    const bool wholeWord = (flags & TSF_WHOLEWORD) != 0;
    s.startCheck = wholeWord && IsWord(text[0]);
    // A plain text that ends in a non-word character cannot run on into a word.
    s.endCheck = wholeWord && (s.pattern || IsWord(text[s.n - 1]));
    s.matchFlags = PMF_FIND | (s.noCase ? (uint32_t)PMF_NOCASE : 0u);
    s.fileIndex = -1;
    s.added = 0;

    int pos = 0;
    for (s.line = 1; pos < length && !m_bStopBuffer; ++s.line) {
        m_nPos = pos;
        s.lineStart = pos;
        s.lineEnd = pos + SpanNotClassN(buffer + pos, CC_EOL, length - pos);
        if (s.pattern ? SearchPatternLine(s) : SearchPlainLine(s))
            return s.added;
        // CR LF is one break, LF CR two; a NUL ends a line like a break.
        pos = s.lineEnd;
        if (pos < length && buffer[pos] == '\r')
            ++pos;
        if (pos < length && buffer[pos] == '\n')
            ++pos;
        if (pos < length && buffer[pos] == '\0')
            ++pos;
    }
    m_nPos = pos;
    return s.added;
}

bool CTextSearch::SearchPlainLine(BufferScan &s)
{
    const char *b = s.buffer;
    for (int i = s.lineStart; i <= s.lineEnd - s.n;) {
        if ((s.startCheck && i > s.lineStart && IsWord(b[i - 1])) ||
            (s.endCheck && i + s.n < s.lineEnd && IsWord(b[i + s.n])) || CompareN(b + i, s.text, s.n, s.noCase) != 0) {
            ++i;
            continue;
        }
        if (AddHit(s, i, s.n))
            return true;
        i += s.n;  // hits do not overlap
    }
    return false;
}

bool CTextSearch::SearchPatternLine(BufferScan &s)
{
    const char *b = s.buffer;
    int windowEnd = s.lineEnd;
    // Blank lines do not use up the count; a NUL or the buffer's end stops the window.
    for (int k = 0; s.multiLine && k < m_nContextLines; ++k) {
        const int breaks = SpanClassN(b + windowEnd, CC_EOL, s.length - windowEnd);
        const int next = SpanNotClassN(b + windowEnd + breaks, CC_EOL, s.length - windowEnd - breaks);
        if (breaks + next == 0)
            break;
        windowEnd += breaks + next;
    }
    for (int i = s.lineStart; i < s.lineEnd;) {
        // The matcher's view of the byte before the candidate, also after a
        // hit or a match the end check refused, so that anchors such as a line
        // or word start never hold in the middle of a line or word.
        uint32_t state = 0;
        if (i > s.lineStart)
            state = PMF_NOTBOL | (IsWord(b[i - 1]) ? (uint32_t)PMF_PREVWORD : 0u);
        int m = 0;
        if (!(s.startCheck && (state & PMF_PREVWORD)))
            m = MatchPattern(s.text, s.n, b + i, windowEnd - i, s.matchFlags | state);
        if (m > 0 && !(s.endCheck && i + m < windowEnd && IsWord(b[i + m]) && IsWord(b[i + m - 1]))) {
            if (AddHit(s, i, m))
                return true;
            i += m;
        } else {
            ++i;
        }
    }
    return false;
}

bool CTextSearch::AddHit(BufferScan &s, int offset, int matchLength)
{
    if (s.fileIndex < 0) {
        // A name that does not resolve is recorded as given.
        char full[OS_NAME_MAX];
        const char *path = OsGetFullPath(s.fileName, full, (int)sizeof full) > 0 ? full : s.fileName;
        s.fileIndex = m_files.FindString(path, 0, -1, SLF_NOCASE);
        if (s.fileIndex < 0)
            s.fileIndex = m_files.InsertString(path, -1, nullptr);
    }
    const TextHit hit = {s.line, s.fileIndex, offset, matchLength};
    m_hits.InsertText(s.lineEnd - s.lineStart, s.buffer + s.lineStart, -1, &hit);
    ++s.added;
    return GetHitCount() >= m_nMaxHits;
}

int CTextSearch::SearchFile(const char *fileName, const char *text, uint32_t flags)
{
    m_bStopBuffer = 0;
    m_nPos = 0;
    ResetSort();
    if (!text || !*text || GetHitCount() >= m_nMaxHits)
        return 0;
    CFileData file;
    const char *contents = file.Load(fileName);
    if (!contents)
        return 0;
    const int size = file.GetSize();
    StoreInCache(fileName, contents, size);
    return SearchBuffer(contents, size, fileName, text, flags);
}

void CTextSearch::StoreInCache(const char *fileName, const char *contents, int size)
{
    CStrList *cache = Cache();
    if (!cache || (int64_t)cache->GetUserData() + size >= m_nCacheLimit)
        return;
    char *copy = static_cast<char *>(malloc((size_t)size));
    if (!copy)
        return;
    memcpy(copy, contents, (size_t)size);
    int index;
    try {
        // No data pointer: the list copies a whole data block, which may be
        // larger than a CacheEntry.
        index = cache->AddSorted(fileName, SLF_NOCASE | SLF_INSERTPOS, nullptr);
    } catch (...) {
        free(copy);
        throw;
    }
    const CacheEntry entry = {size, 1, GetFileStamp(fileName, 0), copy};
    memcpy(cache->GetDataPtr(index), &entry, sizeof entry);
    cache->SetUserData(cache->GetUserData() + size);
}

int CTextSearch::SearchListed(const char *name, const char *text, uint32_t flags)
{
    int added;
    CStrList *cache = Cache();
    const int index = cache ? cache->SearchString(name, 0, -1, SLF_NOCASE) : -1;
    CacheEntry *entry = index >= 0 ? CacheEntryAt(*cache, index) : nullptr;
    if (entry && CompareFileStamp(entry->nTime, 0, name, 2) == 0) {
        entry->bUsed = 1;
        added = SearchBuffer(entry->pData, entry->nSize, name, text, flags);
    } else {
        if (entry)
            DropCacheEntry(*cache, index);  // stale: the file changed since it was copied
        added = SearchFile(name, text, flags);
    }
    m_nBytesSearched += (uint32_t)m_nPos.load();
    m_nPos = 0;
    return added;
}

template <class Names, class NameAt>
int CTextSearch::SearchNames(Names &names, NameAt nameAt, const char *text, uint32_t flags)
{
    m_bStopList = 0;
    m_nBytesSearched = 0;
    m_nCurFile = 0;
    m_nPos = 0;
    int added = 0;
    // The count is read afresh before every file.
    for (int i = 0; !m_bStopList && i < names.GetCount(); ++i) {
        m_nCurFile = i;
        const char *name = nameAt(names, i);
        if (GetHitCount() >= m_nMaxHits)
            break;
        added += SearchListed(name, text, flags);
    }
    return added;
}

int CTextSearch::SearchScan(CFileScan &scan, const char *text, uint32_t flags)
{
    return SearchNames(
        scan, [](CFileScan &s, int i) { return s.GetPath(i); }, text, flags);
}

int CTextSearch::SearchList(const CStrList &names, const char *text, uint32_t flags)
{
    return SearchNames(
        names, [](const CStrList &l, int i) { return l.GetString(i); }, text, flags);
}

TextHit *CTextSearch::Hit(int index) const
{
    return static_cast<TextHit *>(m_hits.GetDataPtr(index));
}

int CTextSearch::RemoveAllHits()
{
    m_hits.RemoveAll();
    m_files.RemoveAll();
    return 1;
}

int CTextSearch::RemoveHit(int index)
{
    if (!m_hits.RemoveAt(index))
        return 0;
    if (m_hits.GetCount() == 0)
        m_files.RemoveAll();
    return 1;
}

const char *CTextSearch::GetHitFileName(int index) const
{
    const TextHit *hit = Hit(index);
    return hit ? HitPath(*hit) : nullptr;
}

const char *CTextSearch::GetHitFileName(int index, int *length) const
{
    const TextHit *hit = Hit(index);
    if (!hit) {
        if (length)
            *length = 0;
        return nullptr;
    }
    return m_files.GetString(hit->nFile, length);
}

int CTextSearch::CopyHitFileName(int index, char *buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    const TextHit *hit = Hit(index);
    return hit ? m_files.GetText(hit->nFile, buffer, size) : 0;
}

int CTextSearch::GetHitLine(int index) const
{
    const TextHit *hit = Hit(index);
    return hit ? hit->nLine : 0;
}

int CTextSearch::GetHitOffset(int index) const
{
    const TextHit *hit = Hit(index);
    return hit ? hit->nOffset : -1;
}

int CTextSearch::GetHitLength(int index) const
{
    const TextHit *hit = Hit(index);
    return hit ? hit->nLength : -1;
}

int CTextSearch::SetHitOffset(int index, int value)
{
    TextHit *hit = Hit(index);
    if (!hit)
        return -1;
    hit->nOffset = value;
    return value;
}

int CTextSearch::SetHitLength(int index, int value)
{
    TextHit *hit = Hit(index);
    if (!hit)
        return -1;
    hit->nLength = value;
    return value;
}

int CTextSearch::FormatHit(int index, char *buffer, int size, int column) const
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    const TextHit *hit = Hit(index);
    if (!hit)
        return 0;
    int length = m_files.GetText(hit->nFile, buffer, size);
    if (length < 0)
        return -1;
    // 16 bytes hold "(", the longest line number (11), "): " and the terminator.
    if (length + 16 > size)
        return length;
    buffer[length++] = '(';
    length += NumberToText(hit->nLine, buffer + length, 0);
    buffer[length++] = ')';
    buffer[length++] = ':';
    buffer[length++] = ' ';
    const int padTo = column < size - 1 ? column : size - 1;
    while (length < padTo)
        buffer[length++] = ' ';
    buffer[length] = 0;
    const int lineLength = m_hits.GetText(index, buffer + length, size - length);
    // A line that does not fit leaves the prefix, and its length is what was written.
    return lineLength < 0 ? length : length + lineLength;
}

template <int Key>
int CTextSearch::CompareHits(CStrList *list, int a, int b)
{
    const CTextSearch *self = reinterpret_cast<const CTextSearch *>(list->GetUserData());
    const TextHit *ha = self->Hit(a);
    const TextHit *hb = self->Hit(b);
    const char *pa = self->HitPath(*ha);
    const char *pb = self->HitPath(*hb);
    int result = 0;
    if (Key == TSK_NAME) {
        result = CompareNatural(FindFileName(pa), FindFileName(pb));
    } else if (Key == TSK_EXT) {
        int la = 0, lb = 0;
        const char *ea = FindExtension((int)strlen(pa), pa, &la);
        const char *eb = FindExtension((int)strlen(pb), pb, &lb);
        // Up to the shorter one's terminator: a whole-string comparison without case.
        result = CompareNoCaseN(ea, eb, (la < lb ? la : lb) + 1);
    }
    if (result == 0)
        result = CompareNatural(pa, pb);
    if (result == 0)
        result = CompareInts(ha->nLine, hb->nLine);
    if (result == 0)
        result = CompareInts(ha->nOffset, hb->nOffset);
    if (result == 0)
        result = CompareInts(ha->nLength, hb->nLength);
    return result;
}

int CTextSearch::SortHits(int key, int descending)
{
    if (descending < 0)
        descending = m_nSortKey == key && !m_bSortDesc;
    descending = descending != 0;
    if (m_nSortKey == key && m_bSortDesc == descending)
        return 0;
    StrListCompareFn compare;
    switch (key) {
    case TSK_PATH:
        compare = CompareHits<TSK_PATH>;
        break;
    case TSK_NAME:
        compare = CompareHits<TSK_NAME>;
        break;
    case TSK_EXT:
        compare = CompareHits<TSK_EXT>;
        break;
    default:
        return 0;
    }
    m_hits.SetUserData(reinterpret_cast<intptr_t>(this));
    m_hits.Sort(0, -1, compare, descending);
    m_nSortKey = key;
    m_bSortDesc = descending;
    return 1;
}
