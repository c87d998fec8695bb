// libFuzzer target for CStrList: the input is decoded into a sequence of list
// operations, applied both to a CStrList and to a plain vector model written
// from the documented behaviour, and the two are compared after every step. Where
// the list leaves the result open (the order a sort gives equal entries, the
// index of some equal entry), the check is the property the list promises.
#include "text/strlist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborting rather than returning an error makes a mismatch end the process, which libFuzzer
// reports as a crash together with the input. Unlike assert, the check also runs when NDEBUG is
// defined.
void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "strlist_fuzz: %s\n", what);
        abort();
    }
}

// A cursor over the fuzzer's bytes, which it does not own. Reads past the end yield 0 instead of
// failing, so a step begun on the last byte still completes; More() then ends the main loop.
struct Input {
    const uint8_t *p;
    size_t n;
    bool More() const { return n > 0; }
    uint8_t Byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint32_t Word()
    {
        // The first byte read ends up highest: 01 02 03 04 gives 0x01020304. When the input runs
        // out midway, the remaining low bytes are 0.
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | Byte();
        return w;
    }
};

struct Entry {
    std::string text, data;
};

// The expected state of the list. Each entry's data must stay exactly dataSize bytes long, because
// CheckSame and DataWord read that many without asking. mruMax starts at 0, so a promote before
// any SetMruLimit searches an empty range and finds nothing.
struct Model {
    std::vector<Entry> entries;
    int dataSize = 0;
    int mruMax = 0;
    uint32_t mruFlags = 0;
    int Count() const { return (int)entries.size(); }
};

// Tested before an inserting step, not during it, so a split can overshoot: from 199 entries,
// twelve separators add twelve more, giving 211. That still leaves count + 1 below 256, so one
// byte in Index can reach any position.
const int kMaxEntries = 200;

// Indexes and positions: mostly in range, often at the edges.
int Index(Input &in, int count)
{
    switch (in.Byte() % 10) {
    case 0:
        return -1;
    case 1:
        return count;
    case 2:
        return count + 1 + in.Byte();
    case 3:
        return INT32_MIN;
    case 4:
        return INT32_MAX;
    case 5:
        return -2 - in.Byte();
    default:
        // The + 1 makes the count itself a possible result, which is a valid insert position, and
        // avoids a modulo by zero on an empty list.
        return in.Byte() % (count + 1);
    }
}

// A small alphabet makes equal texts, case pairs and bit-0x20 pairs likely.
std::string Text(Input &in)
{
    static const char alphabet[] = {'a', 'A', 'b', 'B', '[', '{', '@', '`', ' ', '\0', '_', 'Z', ';', '\xC4', '\xE4'};
    // The head byte carries both the length, 0 to 12, and in its top bit the choice between raw
    // bytes and the alphabet. 0x85 is 133, so it gives 133 % 13 = 3 raw bytes. Either way the text
    // can contain zero bytes, so callers must pass its length or cut it first.
    const uint8_t head = in.Byte();
    const size_t length = head % 13;
    std::string t;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = in.Byte();
        t += (head & 0x80) ? (char)b : alphabet[b % sizeof alphabet];
    }
    return t;
}

uint32_t FindFlags(Input &in)
{
    switch (in.Byte() % 5) {
    case 0:
        return 0;
    case 1:
        return SLF_NOCASE;
    case 2:
        return SLF_QUICKNOCASE;
    case 3:
        return SLF_FIRST;  // any other nonzero word: case-insensitive
    default:
        // Setting bit 0 keeps the word from being 0, which would ask for an exact match instead.
        return in.Word() | 1;
    }
}

// A data block from the input, or none (the list then zero-fills or keeps the old one).
bool Data(Input &in, const Model &m, std::string &data)
{
    if (m.dataSize == 0 || !(in.Byte() & 1)) {
        data.clear();
        return false;
    }
    data.assign((size_t)m.dataSize, '\0');
    for (char &c : data)
        c = (char)in.Byte();
    return true;
}

// Folds ASCII letters alone and ignores the locale. 0xC4 and 0xE4 differ just in bit 0x20, yet
// stay different here.
unsigned Fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 0x20u : c;
}

// The linear find's equality, as documented.
bool Matches(const std::string &entry, const std::string &key, uint32_t flags)
{
    if (entry.size() != key.size())
        return false;
    if (flags == 0)
        return entry == key;
    const size_t n = key.size();
    // The quick mode ignores bit 0x20 in the first 8 bytes, or the first 4 for lengths 4 to 7, and
    // folds properly after that. So "@abc" matches "`abc" (0x40 ^ 0x60 = 0x20, masked to 0), while
    // "@ab" and "`ab" are too short for the mask and differ.
    const size_t masked = flags == SLF_QUICKNOCASE ? (n >= 8 ? 8 : n >= 4 ? 4 : 0) : 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = (unsigned char)entry[i], y = (unsigned char)key[i];
        if (i < masked ? ((x ^ y) & 0xDF) != 0 : Fold(x) != Fold(y))
            return false;
    }
    return true;
}

int ModelFind(const Model &m, const std::string &key, int start, int end, uint32_t flags)
{
    const uint32_t count = (uint32_t)m.Count();
    const uint32_t first = start < 0 ? 0 : (uint32_t)start;
    // A negative end turns into a huge unsigned value and is clamped to the count, so -1 means up
    // to the last entry. A start past the count leaves the loop with nothing to do.
    const uint32_t last = (uint32_t)end > count ? count : (uint32_t)end;
    for (uint32_t i = first; i < last; ++i)
        if (Matches(m.entries[i].text, key, flags))
            return (int)i;
    return -1;
}

// The binary search's order of key against entry (negative: key first).
int Order(const std::string &key, const std::string &entry, uint32_t flags)
{
    const size_t n = std::min(key.size(), entry.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned, so 0xC4 sorts after 'Z' whatever the signedness of char.
        unsigned a = (unsigned char)key[i], b = (unsigned char)entry[i];
        if (flags & SLF_NOCASE) {
            a = Fold((unsigned char)a);
            b = Fold((unsigned char)b);
        }
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (key.size() == entry.size())
        return 0;
    // Reached when one text is a prefix of the other. Normally the shorter goes first: key "ab"
    // against entry "a" gives 1. SLF_LONGFIRST reverses that to -1.
    return ((key.size() > entry.size()) != ((flags & SLF_LONGFIRST) != 0)) ? 1 : -1;
}

// Needs at least 4 bytes of data, so callers test dataSize first. memcpy avoids an alignment
// assumption and reads in the machine's byte order, as CompareDataWords and CompareKeyWord do.
uint32_t DataWord(const std::string &data)
{
    uint32_t w;
    memcpy(&w, data.data(), 4);
    return w;
}

// Checks a binary search result from the key's comparisons with every entry.
// When they run +..+ 0..0 -..- over the range (the range is sorted as far as
// this key can tell), the result must be the exact bound; otherwise it only
// has to stay within -1..count.
void CheckSearch(const std::vector<int> &cmp, int start, int end, uint32_t flags, int result)
{
    const int count = (int)cmp.size();
    Check(result >= -1 && result <= count, "search result out of range");
    const int first = start < 0 ? 0 : start;
    // This covers an empty list too: with start 0 and SLF_INSERTPOS the expected result is 0, the
    // place for the first entry.
    if (first >= count) {
        Check(result == ((flags & SLF_INSERTPOS) ? count : -1), "search from the count");
        return;
    }
    const int last = (uint32_t)end > (uint32_t)count ? count : end;
    // An empty range that starts inside the list gives -1 even with SLF_INSERTPOS, unlike a start
    // at or past the count.
    if (last <= first) {
        Check(result == -1, "search of an empty range");
        return;
    }
    // Both bounds start at first and count upwards: lower passes the entries the key sorts after,
    // upper also passes the equal ones. Signs + 0 0 - from index 0 give lower = 1 and upper = 3,
    // so the equal entries are 1 and 2.
    int lower = first, upper = first;
    bool monotone = true;
    for (int i = first; i < last; ++i) {
        const int s = (cmp[(size_t)i] > 0) - (cmp[(size_t)i] < 0);
        if (i > first) {
            const int p = (cmp[(size_t)i - 1] > 0) - (cmp[(size_t)i - 1] < 0);
            // The signs may fall or stay level but must not rise. For + - + the bounds mean
            // nothing, so the exact checks below are skipped.
            monotone = monotone && s <= p;
        }
        lower += s > 0;
        upper += s >= 0;
    }
    if (!monotone) {
        Check(result == -1 || (result >= first && result <= last), "unsorted search result outside the range");
        return;
    }
    const bool found = lower < upper;
    const bool firstFlag = (flags & SLF_FIRST) != 0, afterLast = (flags & SLF_AFTERLAST) != 0;
    const bool insert = (flags & SLF_INSERTPOS) != 0;
    if (firstFlag && afterLast) {
        Check(result == -1 || (result >= lower && result <= upper), "search with both bound flags");
    } else if (firstFlag) {
        // Without a match the two bounds coincide, so SLF_INSERTPOS gets the same position from
        // either one; without that flag a miss must be -1.
        Check(result == (found || insert ? lower : -1), "SLF_FIRST bound");
    } else if (afterLast) {
        Check(result == (found || insert ? upper : -1), "SLF_AFTERLAST bound");
    } else if (found) {
        Check(result >= lower && result < upper, "search found no equal entry");
    } else {
        Check(result == (insert ? lower : -1), "insertion position");
    }
}

std::vector<int> KeyOrder(const Model &m, const std::string &key, uint32_t flags)
{
    std::vector<int> cmp;
    for (const Entry &e : m.entries)
        cmp.push_back(Order(key, e.text, flags));
    return cmp;
}

// The sort callback receives a list and two indexes but no flags, so the flags are fixed as a
// template argument, giving one plain function per order. Building the strings from pointer and
// length lets zero bytes inside a text take part in the comparison.
template <uint32_t flags>
int CompareEntries(CStrList *list, int a, int b)
{
    int la = 0, lb = 0;
    const char *ta = list->GetString(a, &la);
    const char *tb = list->GetString(b, &lb);
    return Order(std::string(ta, (size_t)la), std::string(tb, (size_t)lb), flags);
}

int CompareDataWords(CStrList *list, int a, int b)
{
    uint32_t x, y;
    memcpy(&x, list->GetDataPtr(a), 4);
    memcpy(&y, list->GetDataPtr(b), 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Has the sign convention of Order, negative when the key goes first, as CheckSearch expects. The
// context must point to an int, since it is incremented on each call.
int CompareKeyWord(const void *key, const void *entryData, void *context)
{
    ++*static_cast<int *>(context);
    uint32_t k, e;
    memcpy(&k, key, 4);
    memcpy(&e, entryData, 4);
    return k < e ? -1 : k > e ? 1 : 0;
}

// Runs after each step, so a wrong entry is noticed at the operation that caused it.
// SetDataSize(-1) serves as a query that leaves the size alone.
void CheckSame(CStrList &list, const Model &m)
{
    Check(list.GetCount() == m.Count(), "count");
    Check(list.SetDataSize(-1) == m.dataSize, "data size");
    for (int i = 0; i < m.Count(); ++i) {
        const Entry &e = m.entries[(size_t)i];
        int length = -1;
        const char *text = list.GetString(i, &length);
        Check(text != nullptr && length == (int)e.text.size() && list.GetLength(i) == length, "length");
        // memcmp over the full length catches differences behind an embedded zero byte; the
        // terminator is then checked separately, as it is not part of the length.
        Check(memcmp(text, e.text.data(), e.text.size()) == 0 && text[length] == 0, "text");
        const char *data = static_cast<const char *>(list.GetDataPtr(i));
        // Fixes the layout: the data block ends exactly where the text begins. With a data size of
        // 0 both pointers must be equal.
        Check(data + m.dataSize == text, "data block before the text");
        Check(memcmp(data, e.data.data(), (size_t)m.dataSize) == 0, "data block");
    }
    Check(list.GetString(m.Count()) == nullptr && list.GetString(-1) == nullptr, "out-of-range string");
}

void ModelInsert(Model &m, int position, const std::string &text, const std::string &data)
{
    // The unsigned comparison sends negative positions and those past the count to the end, so -1
    // appends.
    const uint32_t at = (uint32_t)position > (uint32_t)m.Count() ? (uint32_t)m.Count() : (uint32_t)position;
    m.entries.insert(m.entries.begin() + at, Entry{text, data.empty() ? std::string((size_t)m.dataSize, '\0') : data});
}

void ModelRemoveRange(Model &m, int start, int end)
{
    const uint32_t count = (uint32_t)m.Count();
    const uint32_t first = start < 0 ? 0 : (uint32_t)start;
    const uint32_t last = (uint32_t)end > count ? count : (uint32_t)end;
    if (first < last)
        m.entries.erase(m.entries.begin() + first, m.entries.begin() + last);
}

// The order of equal entries is open, so the result can't be predicted outright. The list's new
// contents are read back, checked for order, for untouched entries outside the range and for
// completeness, and then adopted as the model.
void DoSort(Input &in, CStrList &list, Model &m)
{
    const int start = Index(in, m.Count()), end = Index(in, m.Count());
    const int descending = in.Byte() & 1;
    const uint8_t kind = in.Byte() % 5;
    // Kind 4 compares 4-byte words in the data blocks, which smaller blocks can't hold.
    if (kind == 4 && m.dataSize < 4)
        return;
    static const StrListCompareFn compares[] = {CompareEntries<0>, CompareEntries<SLF_NOCASE>,
                                                CompareEntries<SLF_LONGFIRST>,
                                                CompareEntries<SLF_NOCASE | SLF_LONGFIRST>, CompareDataWords};
    // Indexed by kind in parallel with compares, so the two tables must change together. The last
    // element is a filler, since kind 4 is checked through DataWord.
    static const uint32_t orders[] = {0, SLF_NOCASE, SLF_LONGFIRST, SLF_NOCASE | SLF_LONGFIRST, 0};
    list.Sort(start, end, compares[kind], descending);

    const uint32_t count = (uint32_t)m.Count();
    const uint32_t first = start < 0 ? 0 : (uint32_t)start;
    const uint32_t last = (uint32_t)end > count ? count : (uint32_t)end;
    std::vector<Entry> sorted = m.entries;
    for (uint32_t i = 0; i < count; ++i) {
        int length = 0;
        const char *text = list.GetString((int)i, &length);
        const char *data = static_cast<const char *>(list.GetDataPtr((int)i));
        sorted[i] = Entry{std::string(text, (size_t)length), std::string(data, (size_t)m.dataSize)};
    }
    auto key = [](const Entry &e) { return e.text + '\x01' + e.data + std::to_string(e.text.size()); };
    for (uint32_t i = 0; i < count; ++i) {
        if (i < first || i >= last)
            Check(key(sorted[i]) == key(m.entries[i]), "sort moved an entry outside its range");
    }
    if (first < last) {
        std::vector<std::string> before, after;
        for (uint32_t i = first; i < last; ++i) {
            before.push_back(key(m.entries[i]));
            after.push_back(key(sorted[i]));
            if (i > first) {
                int r = kind == 4 ? (DataWord(sorted[i - 1].data) < DataWord(sorted[i].data)   ? -1
                                     : DataWord(sorted[i - 1].data) > DataWord(sorted[i].data) ? 1
                                                                                               : 0)
                                  : Order(sorted[i - 1].text, sorted[i].text, orders[kind]);
                // Equal neighbours give 0 and pass in both directions.
                Check(descending ? r >= 0 : r <= 0, "sort left the range out of order");
            }
        }
        // Sorting both sides compares them as multisets, so an entry that was lost while another
        // was doubled shows up even though the count is unchanged.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        Check(before == after, "sort lost or duplicated an entry");
    }
    m.entries = sorted;
}

void DoSearch(Input &in, const CStrList &list, const Model &m)
{
    const std::string key = Text(in);
    const int start = Index(in, m.Count()), end = Index(in, m.Count());
    const uint32_t flags = in.Byte() & 0x1F;
    const int result = list.SearchText((int)key.size(), key.data(), start, end, flags);
    CheckSearch(KeyOrder(m, key, flags), start, end, flags, result);
}

void DoSearchWith(Input &in, const CStrList &list, const Model &m)
{
    if (m.dataSize < 4)
        return;
    // SetDataWord steps also store values from 0 to 7, and blocks inserted without data hold 0.
    const uint32_t key = in.Byte() % 8;  // small keys meet the data words often
    const int start = Index(in, m.Count()), end = Index(in, m.Count());
    const uint32_t flags = in.Byte() & 0x1F;
    int calls = 0;
    const int result = list.SearchWith(&calls, &key, start, end, flags, CompareKeyWord);
    std::vector<int> cmp;
    for (const Entry &e : m.entries) {
        const uint32_t w = DataWord(e.data);
        cmp.push_back(key < w ? -1 : key > w ? 1 : 0);
    }
    // Flags about text have no meaning for a data word comparison, so just the ones that select a
    // position are passed on.
    CheckSearch(cmp, start, end, flags & (SLF_FIRST | SLF_AFTERLAST | SLF_INSERTPOS), result);
}

void DoAddSorted(Input &in, CStrList &list, Model &m)
{
    const std::string key = Text(in);
    if (key.find('\0') != std::string::npos)
        return;  // AddSorted takes a C string
    const uint32_t flags = in.Byte() & 0x1F;
    std::string data;
    const bool hasData = Data(in, m, data);
    const std::vector<int> cmp = KeyOrder(m, key, flags);
    const int result = list.AddSorted(key.c_str(), flags, hasData ? data.data() : nullptr);
    // AddSorted appends where the search gives -1; CheckSearch knows the search.
    if (result != m.Count())
        CheckSearch(cmp, 0, m.Count(), flags, result);
    ModelInsert(m, result, key, data);
}

void DoSplit(Input &in, CStrList &list, Model &m)
{
    const char separator = (in.Byte() & 1) ? ';' : '\0';
    std::string text = Text(in);
    if (separator != '\0') {
        // With ';' the text ends at its first zero byte, so it is cut there; find returning npos
        // keeps it whole.
        text = text.substr(0, text.find('\0'));
    } else {
        text += std::string(2, '\0');  // a complete multi-string
    }
    text += '\0';
    const int position = Index(in, m.Count());
    std::string data;
    const bool hasData = Data(in, m, data);
    const int result = list.InsertSplit(separator, text.data(), position, hasData ? data.data() : nullptr);
    // Nothing may be inserted in this case, which the CheckSame after the step confirms.
    if (text[0] == '\0') {
        Check(result == -1, "InsertSplit of an empty text");
        return;
    }
    int at = (uint32_t)position > (uint32_t)m.Count() ? m.Count() : position;
    Check(result == at, "InsertSplit position");
    size_t p = 0;
    // Cuts runs as the list must: "a;;b" gives "a", "" and "b", while "a;" gives just "a", because
    // the loop ends on the zero after the last separator. Each piece gets the same data block, and
    // at++ keeps them in text order.
    do {
        size_t run = 0;
        while (text[p + run] != '\0' && text[p + run] != separator)
            ++run;
        ModelInsert(m, at++, text.substr(p, run), data);
        p += run;
        // A zero separator must be stepped over to reach the next string. With ';' the final zero
        // must not be, or the loop would read past the end of the text.
        if (separator == '\0' || text[p] != '\0')
            ++p;
    } while (text[p] != '\0');
}

// Here a negative end is not taken as the count: it makes the range empty, unlike in the find,
// remove and sort ranges.
void DoJoin(Input &in, const CStrList &list, const Model &m)
{
    int start = Index(in, m.Count()), end = Index(in, m.Count());
    char *out = nullptr;
    const int size = list.Join(start, end, &out);
    if (start < 0)
        start = 0;
    if (start > m.Count())
        start = m.Count();
    if (end > m.Count())
        end = m.Count();
    std::string expected;
    for (int i = start; i < end; ++i)
        expected += m.entries[(size_t)i].text + '\0';
    // "a" and "bc" join to a, 0, b, c, 0, 0, size 6: one zero per text and one closing the list.
    // An empty range still gives two zeros and size 2.
    expected += start < end ? std::string(1, '\0') : std::string(2, '\0');
    Check(out != nullptr && size == (int)expected.size() && memcmp(out, expected.data(), expected.size()) == 0, "Join");
    // The caller owns the joined buffer and must release it with free.
    free(out);
}

void DoMru(Input &in, CStrList &list, Model &m)
{
    // The range is -2 to 21; negative values stand for the default of 16 set below, and 0 empties
    // the list.
    int limit = (int)(in.Byte() % 24) - 2;
    const uint32_t flags = FindFlags(in);
    const int result = list.SetMruLimit(limit, flags);
    if (limit < 0)
        limit = 16;
    m.mruMax = limit;
    m.mruFlags = flags;
    for (int i = 0; i < limit && i < m.Count();) {
        const int duplicate = ModelFind(m, m.entries[(size_t)i].text, i + 1, limit, flags);
        if (duplicate >= 0) {
            m.entries.erase(m.entries.begin() + duplicate);
            // Removing an entry pulls a later one into the window, which may equal one already
            // passed, so the scan restarts. With limit 3, a b b a first loses a b and becomes a b
            // a; only from index 0 is the second a found.
            i = 0;
        } else {
            ++i;
        }
    }
    ModelRemoveRange(m, limit, -1);
    Check(result == m.Count(), "SetMruLimit count");
}

void DoPromote(Input &in, CStrList &list, Model &m)
{
    std::string key = Text(in);
    key = key.substr(0, key.find('\0'));
    const int result = list.PromoteString(key.c_str());
    // The search stops at mruMax, while other steps can grow the list past it, so an equal entry
    // beyond the limit counts as not found. A miss gives 1 and adds nothing.
    const int index = ModelFind(m, key, 0, m.mruMax, m.mruFlags);
    Check(result == (index < 0 ? 1 : 0), "PromoteString result");
    // Moves the entry with its data to the front and shifts the ones before it down by one: a b c
    // with index 2 becomes c a b. Index 0 needs no move.
    if (index > 0)
        std::rotate(m.entries.begin(), m.entries.begin() + index, m.entries.begin() + index + 1);
}

// Applies one operation to both sides. Input is drawn in separate, sequenced steps, because
// function arguments have no fixed evaluation order and the same bytes must always replay the same
// operations.
void Step(Input &in, CStrList &list, Model &m)
{
    const uint8_t op = in.Byte() % 18;
    const bool full = m.Count() >= kMaxEntries;
    switch (op) {
    case 0:
    case 1: {
        if (full)
            break;
        const std::string text = Text(in);
        const int position = Index(in, m.Count());
        std::string data;
        const bool hasData = Data(in, m, data);
        Check(list.InsertText((int)text.size(), text.data(), position, hasData ? data.data() : nullptr) ==
                  (int)std::min((uint32_t)position, (uint32_t)m.Count()),
              "InsertText index");
        ModelInsert(m, position, text, data);
        break;
    }
    case 2: {
        const int index = Index(in, m.Count());
        // One unsigned comparison rejects negative indexes as well as those at or past the count.
        const bool inRange = (uint32_t)index < (uint32_t)m.Count();
        Check(list.RemoveAt(index) == (inRange ? 1 : 0), "RemoveAt result");
        if (inRange)
            m.entries.erase(m.entries.begin() + index);
        break;
    }
    case 3: {
        const int start = Index(in, m.Count()), end = Index(in, m.Count());
        const int before = m.Count();
        // The model is cut first so that the drop in its count gives the expected return value.
        ModelRemoveRange(m, start, end);
        Check(list.RemoveRange(start, end) == before - m.Count(), "RemoveRange result");
        break;
    }
    case 4: {
        int from = Index(in, m.Count()), to = Index(in, m.Count());
        const int result = list.MoveEntry(from, to);
        const int count = m.Count();
        int expected;
        if (count == 0) {
            expected = 0;
        } else {
            if (from == -1)
                from = count - 1;
            if (to == -1)
                to = count - 1;
            // Tested before the range check, so equal indexes succeed even when out of range: 7 to
            // 7 in a list of 3 returns 7.
            if (from == to) {
                expected = to;
            } else if ((uint32_t)from >= (uint32_t)count || (uint32_t)to >= (uint32_t)count) {
                expected = -1;
            } else {
                Entry e = m.entries[(size_t)from];
                m.entries.erase(m.entries.begin() + from);
                // The target is the index after removal: moving 0 to 2 in a b c gives b c a. The
                // entry is copied first because erase would destroy it.
                m.entries.insert(m.entries.begin() + to, e);
                expected = to;
            }
        }
        Check(result == expected, "MoveEntry result");
        break;
    }
    case 5: {
        const std::string text = Text(in);
        const int index = Index(in, m.Count());
        std::string data;
        const bool hasData = Data(in, m, data);
        const bool inRange = (uint32_t)index < (uint32_t)m.Count();
        Check(list.SetText((int)text.size(), text.data(), index, hasData ? data.data() : nullptr) ==
                  (inRange ? index : -1),
              "SetText result");
        if (inRange) {
            Entry &e = m.entries[(size_t)index];
            e.text = text;
            // Without new data the old block stays, whereas an insert without data zero-fills.
            if (hasData)
                e.data = data;
        }
        break;
    }
    case 6:
        DoSort(in, list, m);
        break;
    case 7:
    case 8: {
        const std::string key = Text(in);
        const int start = Index(in, m.Count()), end = Index(in, m.Count());
        const uint32_t flags = FindFlags(in);
        Check(list.FindText((int)key.size(), key.data(), start, end, flags) == ModelFind(m, key, start, end, flags),
              "FindText differs from the model");
        break;
    }
    case 9:
        DoSearch(in, list, m);
        break;
    case 10:
        if (!full)
            DoAddSorted(in, list, m);
        break;
    case 11:
        if (!full)
            DoSplit(in, list, m);
        break;
    case 12:
        DoJoin(in, list, m);
        break;
    case 13:
        DoMru(in, list, m);
        break;
    case 14:
        DoPromote(in, list, m);
        break;
    case 15: {
        const int index = Index(in, m.Count());
        const int size = in.Byte() % 16;
        // The extra byte is a guard: GetText is told size, so the 'x' behind it must survive.
        std::vector<char> buffer((size_t)size + 1, 'x');
        const int result = list.GetText(index, buffer.data(), size);
        const bool inRange = (uint32_t)index < (uint32_t)m.Count();
        // The size must exceed the text length to leave room for the terminator: 3 characters need
        // a size of 4. Otherwise the result is -1 and the buffer becomes an empty string, or stays
        // untouched when size is 0.
        if (inRange && size > (int)m.entries[(size_t)index].text.size()) {
            const std::string &t = m.entries[(size_t)index].text;
            Check(result == (int)t.size() && memcmp(buffer.data(), t.c_str(), t.size() + 1) == 0, "GetText copy");
        } else {
            Check(result == -1 && (size == 0 ? buffer[0] == 'x' : buffer[0] == 0), "GetText refusal");
        }
        Check(buffer[(size_t)size] == 'x', "GetText wrote past its size");
        break;
    }
    case 16: {
        if (m.dataSize < 4) {
            Check(list.SetDataWord(Index(in, m.Count()), 1) == 0, "SetDataWord without room");
            Check(list.FindDataWord(0, 0, -1) == -1, "FindDataWord without room");
            break;
        }
        const int index = Index(in, m.Count());
        const uint32_t value = in.Byte() % 8;
        const bool inRange = (uint32_t)index < (uint32_t)m.Count();
        const uint32_t previous = list.SetDataWord(index, value);
        if (inRange) {
            Check(previous == DataWord(m.entries[(size_t)index].data), "SetDataWord previous");
            memcpy(&m.entries[(size_t)index].data[0], &value, 4);
        } else {
            Check(previous == 0, "SetDataWord out of range");
        }
        const int start = Index(in, m.Count()), end = Index(in, m.Count());
        const uint32_t want = in.Byte() % 8;
        int expected = -1;
        const uint32_t count = (uint32_t)m.Count();
        const uint32_t last = (uint32_t)end > count ? count : (uint32_t)end;
        // Stops at the lowest matching index, since expected is no longer negative after the first
        // hit.
        for (uint32_t i = start < 0 ? 0 : (uint32_t)start; i < last && expected < 0; ++i)
            if (DataWord(m.entries[i].data) == want)
                expected = (int)i;
        Check(list.FindDataWord(want, start, end) == expected, "FindDataWord");
        DoSearchWith(in, list, m);
        break;
    }
    default: {
        const uint8_t what = in.Byte() % 4;
        if (what == 0) {
            Check(list.RemoveAll() == 1, "RemoveAll result");
            m.entries.clear();
        } else {
            const int size = (int)(in.Byte() % 20) - 2;
            const int result = list.SetDataSize(size);
            if (size == -1) {
                Check(result == m.dataSize, "SetDataSize(-1)");
            } else if (m.Count() > 0 || size < 0) {
                // The size can change only while the list is empty, as existing blocks have the
                // old length. So growing or shrinking it takes a step that empties the list first;
                // -2 is refused in any case.
                Check(result == -1, "SetDataSize refusal");
            } else {
                Check(result == size, "SetDataSize result");
                m.dataSize = size;
            }
        }
        break;
    }
    }
}

}  // namespace

// The first byte selects a data size from 0 to 17. List and model live for one call, so a failure
// depends on its input alone. Step reads at least one byte, so the loop ends; an empty input runs
// no steps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    Model m;
    m.dataSize = (int)(in.Byte() % 18);
    CStrList list(m.dataSize);
    while (in.More()) {
        Step(in, list, m);
        CheckSame(list, m);
    }
    return 0;
}
