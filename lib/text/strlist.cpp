// CStrList: the library's list of counted byte strings, each entry
// one heap block holding its length, the caller's fixed-size data block and
// the text; reordering only ever moves the pointers.
#include "text/strlist.h"

#include "text/charclass.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Entry block: 4 bytes of padding, the 4-byte length, the data block, the text
// and a 0. The padding puts the data block (the stored pointer) on an 8-byte
// boundary, so callers may keep pointers and 64-bit values in it; the length
// still sits in the 4 bytes just before the data, as the header lays it out.
constexpr size_t kEntryHeader = 8;
constexpr size_t kLengthSize = 4;

int EntryLength(const char *entry)
{
    int32_t length;
    memcpy(&length, entry - kLengthSize, kLengthSize);
    return length;
}

uint32_t FirstWord(const char *entry)
{
    uint32_t word;
    memcpy(&word, entry, sizeof word);
    return word;
}

// A new entry of length bytes of text (none when text is null or the length
// negative). The data block comes from data, or is zeroed when data is null.
// Throws std::bad_alloc, as operator new would, when memory runs out.
char *NewEntry(uint32_t dataSize, int length, const char *text, const void *data)
{
    if (!text || length < 0)
        length = 0;
    const size_t fixed = kEntryHeader + (size_t)dataSize + 1;
    if (fixed < dataSize || (size_t)length > SIZE_MAX - fixed)
        throw std::bad_alloc();
    char *block = static_cast<char *>(malloc(fixed + (size_t)length));
    if (!block)
        throw std::bad_alloc();
    char *entry = block + kEntryHeader;
    const int32_t stored = length;
    memcpy(entry - kLengthSize, &stored, kLengthSize);
    if (data)
        memcpy(entry, data, dataSize);
    else
        memset(entry, 0, dataSize);
    if (length > 0)
        memcpy(entry + dataSize, text, (size_t)length);
    entry[dataSize + (size_t)length] = 0;
    return entry;
}

void FreeEntry(char *entry)
{
    free(entry - kEntryHeader);
}

// Before an insertion: when count + 1 reaches the capacity, replaces the array
// with one of (capacity * 3 + 35) / 2 slots (17, 43, 82, 140, ...), leaving a
// free slot after the insertion. False when memory runs out or the count would
// pass INT_MAX (indexes are signed 32-bit); the array is then unchanged.
bool MakeRoom(char **&entries, int32_t &capacity, uint32_t count)
{
    if ((int64_t)count + 1 < capacity)
        return true;
    int64_t slots = ((int64_t)capacity * 3 + 35) / 2;
    if (slots > INT32_MAX)
        slots = INT32_MAX;
    if (slots <= (int64_t)count + 1 || (uint64_t)slots > SIZE_MAX / sizeof(char *))
        return false;
    char **fresh = static_cast<char **>(malloc((size_t)slots * sizeof(char *)));
    if (!fresh)
        return false;
    if (count > 0)
        memcpy(fresh, entries, count * sizeof(char *));
    free(entries);
    entries = fresh;
    capacity = (int32_t)slots;
    return true;
}

// The range rule: a negative start counts as 0, an end above the count
// (compared unsigned, so -1 too) counts as the count.
uint32_t ClampStart(int start)
{
    return start < 0 ? 0u : (uint32_t)start;
}
uint32_t ClampEnd(int end, uint32_t count)
{
    return (uint32_t)end > count ? count : (uint32_t)end;
}

int TextLength(const char *text)
{
    return text ? (int)strlen(text) : 0;
}

// SLF_QUICKNOCASE: the first 8 (or 4) bytes compare as words with bit 0x20 of
// every byte ignored, the rest ASCII-case-insensitively.
bool QuickNoCaseEqual(const char *a, const char *b, int length)
{
    const int masked = length >= 8 ? 8 : length >= 4 ? 4 : 0;
    for (int i = 0; i < masked; i += 4) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        if ((x ^ y) & 0xDFDFDFDFu)
            return false;
    }
    return CompareNoCaseN(a + masked, b + masked, length - masked) == 0;
}

// The linear find's equality for two texts of the same length.
bool TextsMatch(const char *a, const char *b, int length, uint32_t flags)
{
    if (flags == 0)
        return memcmp(a, b, (size_t)length) == 0;
    if (flags == SLF_QUICKNOCASE)
        return QuickNoCaseEqual(a, b, length);
    return CompareNoCaseN(a, b, length) == 0;
}

// The binary search's order of a key against an entry: the common prefix
// decides, then the shorter text sorts first (the longer with SLF_LONGFIRST).
int CompareKeyText(const char *key, int keyLength, const char *text, int length, uint32_t flags)
{
    int r = CompareN(key, text, keyLength < length ? keyLength : length, (int)(flags & SLF_NOCASE));
    if (r != 0)
        return r;
    if (length == keyLength)
        return 0;
    const bool keyLonger = keyLength > length;
    return (keyLonger != ((flags & SLF_LONGFIRST) != 0)) ? 1 : -1;
}

// The binary search; compare(index) orders the key against the entry at
// index: negative when the key sorts before it.
template <class Compare>
int BinarySearch(uint32_t count, int start, int end, uint32_t flags, Compare compare)
{
    const uint32_t first = ClampStart(start);
    if (first >= count)
        return (flags & SLF_INSERTPOS) ? (int)count : -1;
    const uint32_t last = ClampEnd(end, count);
    if (last <= first)
        return -1;
    int lo = (int)first, hi = (int)last - 1;
    int r;
    for (;;) {
        const int half = (hi - lo + 1) / 2;
        const int mid = lo + half;
        r = compare(mid);
        if (half == 0)
            break;  // one candidate left; mid is lo
        if (r < 0) {
            hi = mid - 1 > lo ? mid - 1 : lo;
        } else if (r > 0) {
            lo = mid + 1 < hi ? mid + 1 : hi;
        } else {
            if (!(flags & (SLF_FIRST | SLF_AFTERLAST)))
                return mid;
            // An equal entry exists, so the bound found is a position, never -1.
            flags |= SLF_INSERTPOS;
            if (flags & SLF_FIRST)
                hi = mid - 1 > lo ? mid - 1 : lo;
            else
                lo = mid + 1 < hi ? mid + 1 : hi;
        }
    }
    if (r == 0)
        return (flags & SLF_AFTERLAST) ? lo + 1 : lo;
    if (!(flags & SLF_INSERTPOS))
        return -1;
    return r > 0 ? lo + 1 : lo;
}

}  // namespace

CStrList::CStrList(int dataSize)
    : m_nCount(0), m_nCapacity(0), m_nDataSize(dataSize < 0 ? 0u : (uint32_t)dataSize),
      // These mean nothing until SetMruLimit/SetUserData; zero keeps
      // PromoteString well-defined (it finds nothing) before SetMruLimit.
      m_nMruMax(0), m_nMruFlags(0), m_pUser(0), m_ppEntries(nullptr)
{
}

CStrList::~CStrList()
{
    RemoveAll();
}

const char *CStrList::GetString(int index) const
{
    if ((uint32_t)index >= m_nCount)
        return nullptr;
    return m_ppEntries[index] + m_nDataSize;
}

const char *CStrList::GetString(int index, int *length) const
{
    if ((uint32_t)index >= m_nCount) {
        if (length)
            *length = 0;
        return nullptr;
    }
    if (length)
        *length = EntryLength(m_ppEntries[index]);
    return m_ppEntries[index] + m_nDataSize;
}

int CStrList::GetLength(int index) const
{
    return (uint32_t)index < m_nCount ? EntryLength(m_ppEntries[index]) : 0;
}

void *CStrList::GetDataPtr(int index) const
{
    return (uint32_t)index < m_nCount ? m_ppEntries[index] : nullptr;
}

void *CStrList::CopyData(int index, void *destination) const
{
    if ((uint32_t)index >= m_nCount)
        return nullptr;
    if (destination && m_nDataSize > 0)
        memcpy(destination, m_ppEntries[index], m_nDataSize);
    return m_ppEntries[index];
}

uint32_t CStrList::SetDataWord(int index, uint32_t value)
{
    if ((uint32_t)index >= m_nCount || m_nDataSize < 4)
        return 0;
    const uint32_t previous = FirstWord(m_ppEntries[index]);
    memcpy(m_ppEntries[index], &value, sizeof value);
    return previous;
}

int CStrList::GetText(int index, char *buffer, int size) const
{
    if ((uint32_t)index < m_nCount) {
        const int length = EntryLength(m_ppEntries[index]);
        if (size > length) {
            memcpy(buffer, m_ppEntries[index] + m_nDataSize, (size_t)length + 1);
            return length;
        }
    }
    if (size > 0)
        buffer[0] = 0;
    return -1;
}

int CStrList::SetDataSize(int size)
{
    if (size == -1)
        return (int)m_nDataSize;
    if (m_nCount > 0 || size < 0)
        return -1;
    m_nDataSize = (uint32_t)size;
    return size;
}

int CStrList::InsertText(int length, const char *text, int position, const void *data)
{
    // The entry first, then the array: a failure at either step leaves the list as it was.
    char *entry = NewEntry(m_nDataSize, length, text, data);
    if (!MakeRoom(m_ppEntries, m_nCapacity, m_nCount)) {
        FreeEntry(entry);
        throw std::bad_alloc();
    }
    const uint32_t at = (uint32_t)position > m_nCount ? m_nCount : (uint32_t)position;
    memmove(m_ppEntries + at + 1, m_ppEntries + at, (m_nCount - at) * sizeof(char *));
    m_ppEntries[at] = entry;
    ++m_nCount;
    return (int)at;
}

int CStrList::InsertString(const char *text, int position, const void *data)
{
    return InsertText(TextLength(text), text, position, data);
}

int CStrList::AddSorted(const char *text, uint32_t flags, const void *data)
{
    const int length = TextLength(text);
    int position = SearchText(length, text, 0, (int)m_nCount, flags);
    if (position < 0)
        position = (int)m_nCount;
    return InsertText(length, text, position, data);
}

int CStrList::InsertSplit(char separator, const char *text, int position, const void *data)
{
    if (!text || !*text)
        return -1;
    int at = (uint32_t)position > m_nCount ? (int)m_nCount : position;
    const int first = at;
    const char *p = text;
    do {
        int run = 0;
        while (p[run] && p[run] != separator)
            ++run;
        InsertText(run, p, at++, data);
        p += run;
        // A NUL separator steps over the NUL ending each piece: a multi-string
        // ends at the double NUL. Any other separator is stepped over unless
        // the text ended, so a trailing separator adds no empty piece.
        if (separator == 0 || *p)
            ++p;
    } while (*p);
    return first;
}

int CStrList::SetText(int length, const char *text, int index, const void *data)
{
    if ((uint32_t)index >= m_nCount)
        return -1;
    char *old = m_ppEntries[index];
    m_ppEntries[index] = NewEntry(m_nDataSize, length, text, data ? data : old);
    FreeEntry(old);
    return index;
}

int CStrList::Join(int start, int end, char **out) const
{
    // Unlike the other ranged operations the end compares signed: -1 is empty.
    const int count = (int)m_nCount;
    if (start < 0)
        start = 0;
    if (start > count)
        start = count;
    if (end > count)
        end = count;
    size_t size = 2;
    if (start < end) {
        size = 1;
        for (int i = start; i < end; ++i)
            size += (size_t)EntryLength(m_ppEntries[i]) + 1;
    }
    if (size > INT_MAX)
        throw std::bad_alloc();  // the size would not fit the result
    char *buffer = static_cast<char *>(malloc(size));
    if (!buffer)
        throw std::bad_alloc();
    char *p = buffer;
    for (int i = start; i < end; ++i) {
        const size_t length = (size_t)EntryLength(m_ppEntries[i]);
        memcpy(p, m_ppEntries[i] + m_nDataSize, length + 1);
        p += length + 1;
    }
    *p = 0;
    if (start >= end)
        p[1] = 0;
    *out = buffer;
    return (int)size;
}

int CStrList::RemoveAt(int index)
{
    if ((uint32_t)index >= m_nCount)
        return 0;
    FreeEntry(m_ppEntries[index]);
    memmove(m_ppEntries + index, m_ppEntries + index + 1, (m_nCount - (uint32_t)index - 1) * sizeof(char *));
    --m_nCount;
    return 1;
}

int CStrList::RemoveRange(int start, int end)
{
    const uint32_t first = ClampStart(start);
    const uint32_t last = ClampEnd(end, m_nCount);
    if (last <= first)
        return 0;
    for (uint32_t i = first; i < last; ++i)
        FreeEntry(m_ppEntries[i]);
    memmove(m_ppEntries + first, m_ppEntries + last, (m_nCount - last) * sizeof(char *));
    m_nCount -= last - first;
    return (int)(last - first);
}

int CStrList::RemoveAll()
{
    while (m_nCount > 0)
        FreeEntry(m_ppEntries[--m_nCount]);
    free(m_ppEntries);
    m_ppEntries = nullptr;
    m_nCapacity = 0;
    return 1;
}

int CStrList::MoveEntry(int from, int to)
{
    if (m_nCount == 0)
        return 0;
    const int last = (int)m_nCount - 1;
    if (from == -1)
        from = last;
    if (to == -1)
        to = last;
    if (from == to)
        return to;
    if ((uint32_t)from >= m_nCount || (uint32_t)to >= m_nCount)
        return -1;
    char *entry = m_ppEntries[from];
    if (from < to)
        memmove(m_ppEntries + from, m_ppEntries + from + 1, (size_t)(to - from) * sizeof(char *));
    else
        memmove(m_ppEntries + to + 1, m_ppEntries + to, (size_t)(from - to) * sizeof(char *));
    m_ppEntries[to] = entry;
    return to;
}

int CStrList::FindText(int length, const char *text, int start, int end, uint32_t flags) const
{
    if (!text) {
        text = "";
        length = 0;
    }
    const uint32_t last = ClampEnd(end, m_nCount);
    for (uint32_t i = ClampStart(start); i < last; ++i) {
        const char *entry = m_ppEntries[i];
        if (EntryLength(entry) == length && TextsMatch(entry + m_nDataSize, text, length, flags))
            return (int)i;
    }
    return -1;
}

int CStrList::FindString(const char *text, int start, int end, uint32_t flags) const
{
    return FindText(TextLength(text), text, start, end, flags);
}

int CStrList::FindDataWord(uint32_t value, int start, int end) const
{
    if (m_nDataSize < 4)
        return -1;
    const uint32_t last = ClampEnd(end, m_nCount);
    for (uint32_t i = ClampStart(start); i < last; ++i)
        if (FirstWord(m_ppEntries[i]) == value)
            return (int)i;
    return -1;
}

int CStrList::SearchText(int length, const char *text, int start, int end, uint32_t flags) const
{
    if (!text || length < 0) {
        text = "";
        length = 0;
    }
    return BinarySearch(m_nCount, start, end, flags, [&](int index) {
        const char *entry = m_ppEntries[index];
        return CompareKeyText(text, length, entry + m_nDataSize, EntryLength(entry), flags);
    });
}

int CStrList::SearchString(const char *text, int start, int end, uint32_t flags) const
{
    return SearchText(TextLength(text), text, start, end, flags);
}

int CStrList::SearchWith(void *context, const void *key, int start, int end, uint32_t flags,
                         StrListKeyCompareFn compare) const
{
    // Only the bound and insertion flags mean anything with a caller's comparison.
    flags &= SLF_FIRST | SLF_AFTERLAST | SLF_INSERTPOS;
    return BinarySearch(m_nCount, start, end, flags,
                        [&](int index) { return compare(key, m_ppEntries[index], context); });
}

void CStrList::Sort(int start, int end, StrListCompareFn compare, int descending)
{
    const uint32_t first = ClampStart(start);
    const uint32_t last = ClampEnd(end, m_nCount);
    if (last <= first || last - first < 2)
        return;
    // Sign-flipped rather than negated: a comparison may return INT_MIN.
    auto order = [&](int a, int b) {
        const int r = compare(this, a, b);
        return descending ? (r < 0) - (r > 0) : r;
    };
    auto swap = [this](int a, int b) {
        char *t = m_ppEntries[a];
        m_ppEntries[a] = m_ppEntries[b];
        m_ppEntries[b] = t;
    };
    // The larger part is pushed and the loop goes on with the smaller one, so
    // with k ranges stacked the current range holds at most n / 2^k entries;
    // a push needs at least 3, so for n <= INT_MAX no more than 30 are stacked.
    struct Range {
        int lo, hi;
    } stack[30];
    int depth = 0;
    int lo = (int)first, hi = (int)last - 1;
    for (;;) {
        if (hi <= lo) {
            if (depth == 0)
                return;
            --depth;
            lo = stack[depth].lo;
            hi = stack[depth].hi;
            continue;
        }
        swap(lo, lo + (hi - lo) / 2);  // the pivot stands at lo for the whole partition
        int i = lo, j = hi + 1;
        for (;;) {
            do
                ++i;
            while (i <= hi && order(i, lo) <= 0);
            do
                --j;
            while (j > lo && order(j, lo) >= 0);
            if (j < i)
                break;
            swap(i, j);
        }
        swap(lo, j);
        // Parts [lo, j - 1] and [i, hi]; entries between them equal the pivot.
        Range left = {lo, j - 1}, right = {i, hi};
        Range larger = left, smaller = right;
        if (j - lo < hi - i + 1) {
            larger = right;
            smaller = left;
        }
        if (larger.hi > larger.lo)
            stack[depth++] = larger;
        lo = smaller.lo;
        hi = smaller.hi;
    }
}

int CStrList::SetMruLimit(int limit, uint32_t flags)
{
    if (limit < 0)
        limit = 16;
    m_nMruMax = limit;
    m_nMruFlags = (int32_t)flags;
    if (limit > 0) {
        // A removal pulls a new entry into the window, so the scan starts over.
        for (int i = 0; i < limit && (uint32_t)i < m_nCount;) {
            int length = 0;
            const char *text = GetString(i, &length);
            const int duplicate = FindText(length, text, i + 1, limit, flags);
            if (duplicate >= 0) {
                RemoveAt(duplicate);
                i = 0;
            } else {
                ++i;
            }
        }
    }
    RemoveRange(limit, -1);
    return (int)m_nCount;
}

int CStrList::PromoteString(const char *text)
{
    const int index = FindString(text, 0, m_nMruMax, (uint32_t)m_nMruFlags);
    if (index < 0)
        return 1;
    MoveEntry(index, 0);
    return 0;
}
