// CStrList: an ordered, growable list of counted byte strings, each entry with a
// data block of a size fixed per list.
#pragma once

#include <cstdint>

// Find flags of the linear and binary searches.
enum : uint32_t {
    SLF_NOCASE = 0x1,
    SLF_FIRST = 0x2,
    SLF_AFTERLAST = 0x4,
    SLF_INSERTPOS = 0x8,
    SLF_LONGFIRST = 0x10,
    // Linear find only, as the whole flag word: the first 4 or 8 bytes compare
    // with bit 0x20 of every byte ignored, the rest ASCII-case-insensitively.
    SLF_QUICKNOCASE = 0x12345678,
};

class CStrList;

// Compares the entries now standing at indexes a and b: negative, 0 or positive.
typedef int (*StrListCompareFn)(CStrList *list, int a, int b);
// Compares a key with an entry's data block: negative when the key sorts before it.
typedef int (*StrListKeyCompareFn)(const void *key, const void *entryData, void *context);

// The list owns every entry. Each entry is one heap block: a 4-byte length, the
// data block, the text and a terminating 0; the stored pointer points at the data
// block, so GetDataPtr and GetString stay valid while other entries move.
// Out-of-range indexes give null, 0 or -1 as each operation says, never an error.
// Ranged operations: a negative start counts as 0, an end above the count
// (compared unsigned, so -1) as the count; a null text counts as empty.
class CStrList {
public:
    explicit CStrList(int dataSize = 0);
    ~CStrList();
    CStrList(const CStrList &) = delete;
    CStrList &operator=(const CStrList &) = delete;

    int GetCount() const { return (int)m_nCount; }
    const char *GetString(int index) const;
    const char *GetString(int index, int *length) const;
    int GetLength(int index) const;
    void *GetDataPtr(int index) const;
    void *CopyData(int index, void *destination) const;
    uint32_t SetDataWord(int index, uint32_t value);
    // Copies the text and its terminator; -1 (and an empty text when size > 0)
    // when out of range or the buffer is shorter than length + 1.
    int GetText(int index, char *buffer, int size) const;
    void SetUserData(intptr_t value) { m_pUser = value; }
    intptr_t GetUserData() const { return m_pUser; }
    // -1 returns the current size; fails with -1 while the list has entries.
    int SetDataSize(int size);

    // Each returns the index at which the new entry stands.
    int InsertText(int length, const char *text, int position, const void *data);
    int InsertString(const char *text, int position, const void *data);
    int AddSorted(const char *text, uint32_t flags, const void *data);
    int InsertSplit(char separator, const char *text, int position, const void *data);
    int SetText(int length, const char *text, int index, const void *data);
    // Multi-string of the texts in [start, end), allocated with malloc; the caller frees *out.
    int Join(int start, int end, char **out) const;

    int RemoveAt(int index);
    int RemoveRange(int start, int end);
    int RemoveAll();
    int MoveEntry(int from, int to);

    int FindText(int length, const char *text, int start, int end, uint32_t flags) const;
    int FindString(const char *text, int start, int end, uint32_t flags) const;
    int FindDataWord(uint32_t value, int start, int end) const;
    int SearchText(int length, const char *text, int start, int end, uint32_t flags) const;
    int SearchString(const char *text, int start, int end, uint32_t flags) const;
    int SearchWith(void *context, const void *key, int start, int end, uint32_t flags,
                   StrListKeyCompareFn compare) const;

    void Sort(int start, int end, StrListCompareFn compare, int descending);
    int SetMruLimit(int limit, uint32_t flags);
    int PromoteString(const char *text);

private:
    uint32_t m_nCount;
    int32_t m_nCapacity;
    uint32_t m_nDataSize;
    int32_t m_nMruMax;
    int32_t m_nMruFlags;
    intptr_t m_pUser;
    char **m_ppEntries;
};
