// Tests of CStrList: accessors, insertion and removal, growth, the
// linear and binary searches, sort, move, split and join, recently-used mode.
#include "text/strlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The seven fields in their documented order; read through the object's bytes so
// that the tests see the capacity, which the interface does not expose.
struct ListFields {
    // Types and order have to agree with the fields of CStrList, because Peek copies raw bytes
    // into them.
    uint32_t count;
    int32_t capacity;
    uint32_t dataSize;
    int32_t mruMax;
    int32_t mruFlags;
    intptr_t user;
    // Still the list's own array after the copy. The tests compare it with null and do not free
    // it.
    char **entries;
};
// This compares sizes only. Two fields of equal size that changed places would pass here and give
// wrong values in Peek.
static_assert(sizeof(ListFields) == sizeof(CStrList), "CStrList holds its seven fields");

ListFields Peek(const CStrList &list)
{
    ListFields f;
    // The copy is a snapshot: it has to be taken again after each change to the list.
    memcpy(&f, reinterpret_cast<const unsigned char *>(&list), sizeof f);
    return f;
}

using Texts = std::vector<std::string>;

// Appends with explicit lengths, so that a text may contain zero bytes. The null data pointer
// leaves the data block of each entry zeroed.
void Fill(CStrList &list, const Texts &texts)
{
    for (const std::string &t : texts)
        list.InsertText((int)t.size(), t.data(), -1, nullptr);
}

Texts Contents(const CStrList &list)
{
    Texts out;
    for (int i = 0; i < list.GetCount(); ++i) {
        // GetString has to overwrite this. A -1 left in place would become a huge size, and
        // constructing the string would throw.
        int length = -1;
        const char *text = list.GetString(i, &length);
        out.emplace_back(text, (size_t)length);
    }
    return out;
}

// Byte order, shorter first: the order SearchText uses with flags 0.
int CompareTexts(CStrList *list, int a, int b)
{
    // The comparison gets positions, not texts, so it has to fetch both entries from the list on
    // each call.
    int la = 0, lb = 0;
    const char *ta = list->GetString(a, &la);
    const char *tb = list->GetString(b, &lb);
    // memcmp compares bytes as unsigned, which puts 0x80 and above behind the ASCII letters. Only
    // the common length is read.
    int r = memcmp(ta, tb, (size_t)std::min(la, lb));
    if (r != 0)
        return r;
    // Reached when one text begins with the other: "ab" against "abc" gives 2 - 3 = -1. Lengths
    // are not negative, so the difference cannot overflow.
    return la - lb;
}

TEST(StrList, ConstructedEmpty)
{
    CStrList list(12);
    ListFields f = Peek(list);
    EXPECT_EQ(0u, f.count);
    // No array is allocated until the first insertion.
    EXPECT_EQ(0, f.capacity);
    EXPECT_EQ(12u, f.dataSize);
    EXPECT_EQ(nullptr, f.entries);
    EXPECT_EQ(0, list.GetCount());
    // -1 asks for the data size without changing it.
    EXPECT_EQ(12, list.SetDataSize(-1));
}

TEST(StrList, GrowthSequence)
{
    CStrList list;
    // The steps between these are 26, 39, 58, 87 and 131 slots, each about half as large again as
    // the one before.
    const int32_t expected[] = {17, 43, 82, 140, 227, 358};
    int step = 0;
    int32_t capacity = 0;
    for (int i = 1; i <= 300; ++i) {
        list.InsertString("x", -1, nullptr);
        ListFields f = Peek(list);
        if (f.capacity != capacity) {
            SCOPED_TRACE(testing::Message() << "insertion " << i);
            // An assertion that ends the test, because one growth too many would read behind the
            // six expected values.
            ASSERT_LT(step, 6);
            EXPECT_EQ(expected[step], f.capacity);
            capacity = f.capacity;
            ++step;
        }
        // The free slot means that a capacity of 17 holds 16 entries, and that the last growth,
        // from 227 to 358, comes with insertion 227.
        EXPECT_LT((int32_t)f.count, f.capacity) << "a free slot after every insertion";
    }
    // Catches a list that grows too seldom, which the checks inside the loop would not notice.
    EXPECT_EQ(6, step);
}

TEST(StrList, FirstAndSeventeenthInsertion)
{
    CStrList list;
    list.InsertString("a", 0, nullptr);
    EXPECT_EQ(17, Peek(list).capacity);
    for (int i = 2; i <= 16; ++i)
        list.InsertString("a", 0, nullptr);
    EXPECT_EQ(17, Peek(list).capacity);
    // The seventeenth entry would fill the last slot, so the array grows now and not one insertion
    // later.
    list.InsertString("a", 0, nullptr);
    EXPECT_EQ(43, Peek(list).capacity);
    EXPECT_EQ(17, list.GetCount());
}

TEST(StrList, InsertPositions)
{
    // Any position below zero or above the count appends. The index column is the place where the
    // entry ends up, which is also the return value.
    struct {
        const char *label;
        int initial, position, index;
    } cases[] = {
        {"-1 on empty", 0, -1, 0},  {"-1 on five", 5, -1, 5},
        {"count appends", 5, 5, 5}, {"above count appends", 5, 99, 5},
        {"-7 appends", 5, -7, 5},   {"front", 5, 0, 0},
        {"middle", 5, 2, 2},        {"INT_MAX appends", 3, INT32_MAX, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list;
        Texts expected;
        for (int i = 0; i < c.initial; ++i) {
            expected.push_back(std::to_string(i));
            list.InsertString(expected.back().c_str(), -1, nullptr);
        }
        EXPECT_EQ(c.index, list.InsertString("new", c.position, nullptr));
        // The model vector gets the same insertion, so the comparison also shows that the entries
        // behind it moved by one and kept their order.
        expected.insert(expected.begin() + c.index, "new");
        EXPECT_EQ(expected, Contents(list));
    }
}

TEST(StrList, NullTextAndEmbeddedNul)
{
    CStrList list;
    // A null text, a null text with a length and a negative length are all stored as empty texts.
    // They are not refused, so each takes an index.
    EXPECT_EQ(0, list.InsertString(nullptr, -1, nullptr));
    EXPECT_EQ(1, list.InsertText(5, nullptr, -1, nullptr));
    EXPECT_EQ(2, list.InsertText(-3, "abc", -1, nullptr));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, list.GetLength(i));
        EXPECT_STREQ("", list.GetString(i));
    }
    // Five bytes without a terminator of their own. The zero checked at position 5 must therefore
    // have been added by the list.
    const char withNul[] = {'a', 0, 'b', 0, 'c'};
    EXPECT_EQ(3, list.InsertText(5, withNul, -1, nullptr));
    EXPECT_EQ(5, list.GetLength(3));
    EXPECT_EQ(0, memcmp(withNul, list.GetString(3), 5));
    EXPECT_EQ(0, list.GetString(3)[5]) << "terminated after the counted text";
    EXPECT_EQ(3, list.FindText(5, withNul, 0, -1, 0));
    EXPECT_EQ(3, list.FindText(5, withNul, 0, -1, SLF_NOCASE));
    // The whole counted length has to agree. One byte "a" does not find the five-byte entry,
    // although both look the same up to the first zero.
    EXPECT_EQ(-1, list.FindText(1, withNul, 0, -1, 0));
    // A null key counts as the empty text, which entry 0 holds.
    EXPECT_EQ(0, list.FindString(nullptr, 0, -1, 0));
}

TEST(StrList, DataBlocks)
{
    // Includes sizes that are no multiple of 8, such as 13, where the text starts at an unaligned
    // address but the data block must not.
    const int sizes[] = {0, 1, 4, 8, 13, 16, 52};
    for (int size : sizes) {
        SCOPED_TRACE(testing::Message() << "data size " << size);
        CStrList list(size);
        // The extra byte gives size 0 a real buffer too.
        std::vector<unsigned char> data((size_t)size + 1);
        for (int i = 0; i < size; ++i)
            data[(size_t)i] = (unsigned char)(i * 7 + 1);
        list.InsertString("with", -1, data.data());
        // Without data the block has to be filled with zeros, which the loop below checks for
        // entry 1.
        list.InsertString("zero", -1, nullptr);
        for (int i = 0; i < 2; ++i) {
            const unsigned char *p = static_cast<const unsigned char *>(list.GetDataPtr(i));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8) << "data blocks hold 64-bit values";
            // The text follows its data block directly, without padding.
            EXPECT_EQ((const char *)p + size, list.GetString(i));
            for (int k = 0; k < size; ++k)
                EXPECT_EQ(i == 0 ? data[(size_t)k] : 0, p[k]);
        }
        // The last byte stays 0xEE unless CopyData writes more than the data size.
        std::vector<unsigned char> copy((size_t)size + 1, 0xEE);
        EXPECT_EQ(list.GetDataPtr(0), list.CopyData(0, copy.data()));
        EXPECT_EQ(0, memcmp(copy.data(), data.data(), (size_t)size));
        EXPECT_EQ(0xEE, copy[(size_t)size]) << "copies exactly the data size";
    }
}

TEST(StrList, OutOfRangeAccessors)
{
    CStrList list(8);
    Fill(list, {"a", "b"});
    // 2 is the count itself, the first index that is not valid. -1 is refused by these calls and
    // does not stand for the last entry, as it does in MoveEntry.
    const int bad[] = {2, -1, 100, INT32_MIN};
    for (int index : bad) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        EXPECT_EQ(nullptr, list.GetString(index));
        // Starts at 7 so that the test can see the length being reset on failure.
        int length = 7;
        EXPECT_EQ(nullptr, list.GetString(index, &length));
        EXPECT_EQ(0, length);
        EXPECT_EQ(0, list.GetLength(index));
        EXPECT_EQ(nullptr, list.GetDataPtr(index));
        char copy[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(nullptr, list.CopyData(index, copy));
        EXPECT_EQ(1, copy[0]) << "nothing copied";
        EXPECT_EQ(0u, list.SetDataWord(index, 5));
        // GetText has to empty this buffer on a bad index, so a caller who ignores the -1 does not
        // read old text.
        char buffer[4] = "xyz";
        EXPECT_EQ(-1, list.GetText(index, buffer, sizeof buffer));
        EXPECT_STREQ("", buffer);
        EXPECT_EQ(-1, list.SetText(1, "q", index, nullptr));
        EXPECT_EQ(0, list.RemoveAt(index));
    }
    EXPECT_EQ((Texts{"a", "b"}), Contents(list));
}

TEST(StrList, GetText)
{
    CStrList list;
    Fill(list, {"hello", ""});
    struct {
        // The size counts the terminator: "hello" needs 6. If the text does not fit, the buffer
        // gets an empty string, not the first part of the text.
        const char *label;
        int index, size, result;
        const char *text;
    } cases[] = {
        {"exactly length + 1", 0, 6, 5, "hello"},
        {"one byte short", 0, 5, -1, ""},
        {"size 1, empty text", 1, 1, 0, ""},
        {"size 1, text", 0, 1, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Has exactly the size that is passed on, so a write behind it goes outside the
        // allocation.
        std::vector<char> buffer((size_t)c.size, 'x');
        EXPECT_EQ(c.result, list.GetText(c.index, buffer.data(), c.size));
        EXPECT_STREQ(c.text, buffer.data());
    }
    char untouched = 'x';
    EXPECT_EQ(-1, list.GetText(0, &untouched, 0));
    EXPECT_EQ('x', untouched) << "size 0 writes nothing";
}

TEST(StrList, DataWords)
{
    CStrList list(4);
    Fill(list, {"a", "b", "c"});
    // SetDataWord returns the word it replaces: 0 for a fresh entry, then 10 when entry 2 goes
    // from 10 to 30.
    EXPECT_EQ(0u, list.SetDataWord(0, 10));
    EXPECT_EQ(0u, list.SetDataWord(2, 10));
    EXPECT_EQ(10u, list.SetDataWord(2, 30));
    EXPECT_EQ(0, list.FindDataWord(10, 0, -1));
    EXPECT_EQ(2, list.FindDataWord(30, 0, -1));
    // The words are now 10, 0 and 30, so a search for 0 finds the untouched entry 1.
    EXPECT_EQ(1, list.FindDataWord(0, 0, -1));
    EXPECT_EQ(-1, list.FindDataWord(10, 1, -1));
    // The end is exclusive: the range from 0 to 2 does not contain entry 2.
    EXPECT_EQ(-1, list.FindDataWord(30, 0, 2));
    EXPECT_EQ(0, list.FindDataWord(10, -5, 99));

    // Three bytes cannot hold a 32-bit word. Setting then returns 0, and even a search for 0 finds
    // nothing in the zeroed block.
    CStrList narrow(3);
    Fill(narrow, {"a"});
    EXPECT_EQ(0u, narrow.SetDataWord(0, 5));
    EXPECT_EQ(-1, narrow.FindDataWord(0, 0, -1));
}

TEST(StrList, SetDataSize)
{
    CStrList list(4);
    EXPECT_EQ(4, list.SetDataSize(-1));
    // Of the negative values only -1 is a query. -2 is refused.
    EXPECT_EQ(-1, list.SetDataSize(-2));
    EXPECT_EQ(16, list.SetDataSize(16));
    EXPECT_EQ(0, list.SetDataSize(0));
    EXPECT_EQ(16, list.SetDataSize(16));
    list.InsertString("a", -1, nullptr);
    // The size is fixed as long as the list has an entry, because it determines where the text
    // starts in each block. After RemoveAll it may change again.
    EXPECT_EQ(-1, list.SetDataSize(8));
    EXPECT_EQ(16, list.SetDataSize(-1));
    list.RemoveAll();
    EXPECT_EQ(16, list.SetDataSize(-1)) << "RemoveAll keeps the data size";
    EXPECT_EQ(8, list.SetDataSize(8));
}

TEST(StrList, UserData)
{
    CStrList list;
    int owner = 0;
    // The value is as wide as a pointer, so an address passes through unchanged. RemoveAll leaves
    // it alone, and -1 is an ordinary value.
    list.SetUserData(reinterpret_cast<intptr_t>(&owner));
    Fill(list, {"a"});
    list.RemoveAll();
    EXPECT_EQ(reinterpret_cast<intptr_t>(&owner), list.GetUserData());
    list.SetUserData(-1);
    EXPECT_EQ(-1, list.GetUserData());
}

TEST(StrList, SetText)
{
    CStrList list(4);
    const uint32_t one = 1, two = 2;
    list.InsertString("a", -1, &one);
    list.InsertString("b", -1, &two);
    // Taken before entry 0 is given a longer text. The comparison at the end shows that callers
    // may keep a pointer to one entry while another is changed.
    const char *other = list.GetString(1);
    EXPECT_EQ(0, list.SetText(6, "longer", 0, nullptr));
    EXPECT_EQ(1u, *static_cast<uint32_t *>(list.GetDataPtr(0))) << "old data kept";
    EXPECT_EQ(0, list.SetText(1, "c", 0, &two));
    EXPECT_EQ(2u, *static_cast<uint32_t *>(list.GetDataPtr(0))) << "new data copied";
    EXPECT_EQ(0, list.SetText(0, nullptr, 0, nullptr));
    EXPECT_EQ(0, list.GetLength(0));
    EXPECT_EQ(other, list.GetString(1)) << "other entries do not move";
    // 2 is the count. SetText replaces existing entries and does not append.
    EXPECT_EQ(-1, list.SetText(1, "x", 2, nullptr));
}

TEST(StrList, Remove)
{
    struct {
        const char *label;
        // The range runs from start up to but not including end, and -1 as end means the count. A
        // negative start counts as 0, so -4 to 2 removes "a" and "b".
        int start, end, removed;
        Texts rest;
    } cases[] = {
        {"middle", 1, 3, 2, {"a", "d", "e"}},
        {"to end with -1", 2, -1, 3, {"a", "b"}},
        {"negative start", -4, 2, 2, {"c", "d", "e"}},
        {"end above count", 3, 50, 2, {"a", "b", "c"}},
        {"empty", 2, 2, 0, {"a", "b", "c", "d", "e"}},
        {"reversed", 3, 1, 0, {"a", "b", "c", "d", "e"}},
        {"start above count", 7, -1, 0, {"a", "b", "c", "d", "e"}},
        {"all", 0, 5, 5, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list;
        Fill(list, {"a", "b", "c", "d", "e"});
        EXPECT_EQ(c.removed, list.RemoveRange(c.start, c.end));
        EXPECT_EQ(c.rest, Contents(list));
    }
    CStrList list;
    Fill(list, {"a", "b", "c"});
    EXPECT_EQ(1, list.RemoveAt(1));
    EXPECT_EQ((Texts{"a", "c"}), Contents(list));
    // The return value is 1, not the number of entries removed, and an empty list gives 1 too.
    EXPECT_EQ(1, list.RemoveAll());
    ListFields f = Peek(list);
    EXPECT_EQ(0u, f.count);
    // The array is released as well, so the next insertion begins the growth sequence at 17 again.
    EXPECT_EQ(0, f.capacity);
    EXPECT_EQ(nullptr, f.entries);
    EXPECT_EQ(1, list.RemoveAll());
    list.InsertString("again", -1, nullptr);
    EXPECT_EQ(17, Peek(list).capacity);
}

TEST(StrList, MoveEntry)
{
    struct {
        const char *label;
        // -1 stands for the last entry on either side, while other negative values are refused.
        // The target is the index after the move: taking "b" from 1 to 3 gives "a c d b e", with
        // "b" at 3.
        int from, to, result;
        Texts after;
    } cases[] = {
        {"last to front", -1, 0, 0, {"e", "a", "b", "c", "d"}},
        {"front to last", 0, -1, 4, {"b", "c", "d", "e", "a"}},
        {"forward", 1, 3, 3, {"a", "c", "d", "b", "e"}},
        {"backward", 3, 1, 1, {"a", "d", "b", "c", "e"}},
        {"same", 2, 2, 2, {"a", "b", "c", "d", "e"}},
        {"-1 and last", -1, 4, 4, {"a", "b", "c", "d", "e"}},
        {"from out of range", 5, 0, -1, {"a", "b", "c", "d", "e"}},
        {"to out of range", 0, 9, -1, {"a", "b", "c", "d", "e"}},
        {"negative", -2, 0, -1, {"a", "b", "c", "d", "e"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list;
        Fill(list, {"a", "b", "c", "d", "e"});
        EXPECT_EQ(c.result, list.MoveEntry(c.from, c.to));
        EXPECT_EQ(c.after, Contents(list));
    }
    CStrList empty;
    // On an empty list the result is 0 for indexes that would give -1 on a filled one.
    EXPECT_EQ(0, empty.MoveEntry(3, 1));
}

TEST(StrList, FindText)
{
    CStrList list;
    // The last text is split because "\xC4" followed directly by B would be read as one longer hex
    // escape.
    Fill(list, {"Alpha", "alpha", "[ABCDEFG]", "ABCDEFGH[", "ABC@", "ab[",
                "A\xC4"
                "B"});
    struct {
        // Quick matching ignores bit 0x20 in the leading bytes, whatever characters they are: "["
        // is 0x5B and "{" is 0x7B, so "{abcdefg]" finds entry 2. In "abcdefgh{" the same pair
        // stands in the ninth byte, where only letters fold, and the search fails.
        const char *label, *text;
        int start, end;
        uint32_t flags;
        int index;
    } cases[] = {
        {"exact", "alpha", 0, -1, 0, 1},
        {"no case", "ALPHA", 0, -1, SLF_NOCASE, 0},
        {"any nonzero flag is no case", "ALPHA", 0, -1, SLF_FIRST, 0},
        {"no case from 1", "ALPHA", 1, -1, SLF_NOCASE, 1},
        {"range end excludes", "alpha", 0, 1, 0, -1},
        {"negative start", "alpha", -3, 99, 0, 1},
        {"start past count", "alpha", 9, -1, 0, -1},
        {"length must match", "alph", 0, -1, SLF_NOCASE, -1},
        {"quick: bit 0x20 in first 8", "{abcdefg]", 0, -1, SLF_QUICKNOCASE, 2},
        {"no case: [ is not {", "{abcdefg]", 0, -1, SLF_NOCASE, -1},
        {"quick: beyond 8 bytes only letters fold", "abcdefgh{", 0, -1, SLF_QUICKNOCASE, -1},
        {"quick: beyond 8 bytes letters fold", "abcdefgh[", 0, -1, SLF_QUICKNOCASE, 3},
        {"quick: 4 bytes masked, @ is `", "abc`", 0, -1, SLF_QUICKNOCASE, 4},
        {"quick: length 3 not masked", "AB{", 0, -1, SLF_QUICKNOCASE, -1},
        {"quick: length 3 folds letters", "AB[", 0, -1, SLF_QUICKNOCASE, 5},
        {"quick: accents differ in bit 0x20",
         "a\xE4"
         "b",
         0, -1, SLF_QUICKNOCASE, -1},
        {"no case: accents not folded",
         "a\xE4"
         "b",
         0, -1, SLF_NOCASE, -1},
        {"exact: case matters", "ALPHA", 0, -1, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.index, list.FindString(c.text, c.start, c.end, c.flags));
    }
    // Length 3 is below 4, so the accent test above went through the byte loop;
    // a 4-byte text puts the accent in the masked word.
    CStrList masked;
    // The second text gets its length explicitly, because its fourth byte is a zero.
    Fill(masked, {"A\xC4"
                  "BC",
                  std::string("a b\0", 4)});
    // 0xC4 and 0xE4 differ in bit 0x20 alone, so the masked comparison takes them as equal.
    EXPECT_EQ(0, masked.FindString("a\xE4"
                                   "bc",
                                   0, -1, SLF_QUICKNOCASE));
    EXPECT_EQ(-1, masked.FindString("a\xE4"
                                    "bc",
                                    0, -1, SLF_NOCASE));
    EXPECT_EQ(1, masked.FindText(4, "A\0B ", 0, -1, SLF_QUICKNOCASE)) << "space and NUL differ in bit 0x20";
}

TEST(StrList, SearchTextOnSortedList)
{
    CStrList list;
    Fill(list, {"a", "b", "b", "b", "c"});
    struct {
        const char *label, *key;
        // SLF_FIRST and SLF_AFTERLAST give the two ends of the equal entries, here 1 and 4, and
        // flags 0 any one of them. SLF_INSERTPOS turns a miss into the place where the key
        // belongs. The results are indexes into the whole list, even for a partial range.
        int start, end;
        uint32_t flags;
        int result;
    } cases[] = {
        {"b first", "b", 0, -1, SLF_FIRST, 1},
        {"b after last", "b", 0, -1, SLF_AFTERLAST, 4},
        {"b any", "b", 0, -1, 0, 2},
        {"bb insert position", "bb", 0, -1, SLF_INSERTPOS, 4},
        {"bb absent", "bb", 0, -1, 0, -1},
        {"bb first absent", "bb", 0, -1, SLF_FIRST, -1},
        {"before all", "0", 0, -1, SLF_INSERTPOS, 0},
        {"after all", "d", 0, -1, SLF_INSERTPOS, 5},
        {"a found", "a", 0, -1, 0, 0},
        {"c found", "c", 0, -1, 0, 4},
        {"empty key inserts first", "", 0, -1, SLF_INSERTPOS, 0},
        {"start at count", "b", 5, -1, SLF_INSERTPOS, 5},
        {"start past count", "b", 9, -1, 0, -1},
        {"empty range", "b", 2, 2, SLF_INSERTPOS, -1},
        {"sub-range first", "b", 2, 4, SLF_FIRST, 2},
        {"sub-range after last", "b", 0, 3, SLF_AFTERLAST, 3},
        {"negative start", "a", -9, -1, SLF_FIRST, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.result, list.SearchString(c.key, c.start, c.end, c.flags));
    }
    CStrList empty;
    // An empty list has the insert position 0, while the empty range from 2 to 2 in a filled list
    // gives -1.
    EXPECT_EQ(0, empty.SearchString("x", 0, -1, SLF_INSERTPOS));
    EXPECT_EQ(-1, empty.SearchString("x", 0, -1, 0));
}

TEST(StrList, SearchOrderFlags)
{
    struct {
        const char *label;
        // Has to be in the order that the flags describe, since Fill appends the texts as they
        // stand. With SLF_LONGFIRST that means "abc" before "ab".
        Texts sorted;
        const char *key;
        uint32_t flags;
        int result;
    } cases[] = {
        // 0x5F after 0x5A, but with SLF_NOCASE Z compares as z (0x7A).
        {"underscore after Z", {"Z"}, "_", SLF_INSERTPOS, 1},
        {"underscore before Z without case", {"Z"}, "_", SLF_INSERTPOS | SLF_NOCASE, 0},
        {"ab before abc", {"abc"}, "ab", SLF_INSERTPOS, 0},
        {"ab after abc with LONGFIRST", {"abc"}, "ab", SLF_INSERTPOS | SLF_LONGFIRST, 1},
        {"abc after ab", {"ab"}, "abc", SLF_INSERTPOS, 1},
        {"abc before ab with LONGFIRST", {"ab"}, "abc", SLF_INSERTPOS | SLF_LONGFIRST, 0},
        {"no case equal", {"A", "b", "C"}, "c", SLF_NOCASE, 2},
        {"case: c after C", {"A", "C", "b"}, "c", SLF_INSERTPOS, 3},
        {"unsigned bytes", {"a", "z", "\xC4"}, "\x80", SLF_INSERTPOS, 2},
        {"LONGFIRST list", {"abc", "ab", "a", "b"}, "ab", SLF_LONGFIRST, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list;
        Fill(list, c.sorted);
        EXPECT_EQ(c.result, list.SearchString(c.key, 0, -1, c.flags));
    }
}

// Reference bounds over a model list in the same order as SearchText with flags.
int ModelOrder(const std::string &key, const std::string &entry, uint32_t flags)
{
    size_t n = std::min(key.size(), entry.size());
    for (size_t i = 0; i < n; ++i) {
        // Read as unsigned, so that bytes from 0x80 on do not become negative and sort in front of
        // the letters.
        unsigned a = (unsigned char)key[i], b = (unsigned char)entry[i];
        if (flags & SLF_NOCASE) {
            a = (a >= 'A' && a <= 'Z') ? a + 32 : a;
            b = (b >= 'A' && b <= 'Z') ? b + 32 : b;
        }
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (key.size() == entry.size())
        return 0;
    bool keyLonger = key.size() > entry.size();
    // "abc" against "ab" gives 1, since the longer text comes later. With SLF_LONGFIRST both sides
    // of the test are true and the result is -1.
    return (keyLonger != ((flags & SLF_LONGFIRST) != 0)) ? 1 : -1;
}

TEST(StrList, SearchMatchesBoundsOnRandomSortedLists)
{
    std::mt19937 random(12345);
    // In byte order the underscore lies between the capitals and the small letters, so folding
    // case changes its place. The remainder of 5 leaves out the terminator.
    const char alphabet[] = "aAbB_";
    for (int round = 0; round < 400; ++round) {
        // The two low bits of the round select each of the four combinations of orders in turn.
        const uint32_t order = (round & 1 ? (uint32_t)SLF_NOCASE : 0u) | (round & 2 ? (uint32_t)SLF_LONGFIRST : 0u);
        Texts texts;
        int n = (int)(random() % 40);
        for (int i = 0; i < n; ++i) {
            std::string t;
            // At most three letters out of five characters makes equal texts frequent, which the
            // searches for first and last need.
            int length = (int)(random() % 4);
            for (int k = 0; k < length; ++k)
                t += alphabet[random() % 5];
            texts.push_back(t);
        }
        // The list has to be sorted by the same order that the searches get below, or a binary
        // search would have no defined answer.
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const std::string &a, const std::string &b) { return ModelOrder(a, b, order) < 0; });
        CStrList list;
        Fill(list, texts);
        for (int probe = 0; probe < 20; ++probe) {
            std::string key;
            int length = (int)(random() % 4);
            for (int k = 0; k < length; ++k)
                key += alphabet[random() % 5];
            int lower = 0, upper = 0;
            // lower counts the entries in front of the key, upper those not behind it. The equal
            // entries are those from lower up to but not including upper. For "b" in "a b b c"
            // that gives 1 and 3, and equal bounds mean that the key is absent.
            for (const std::string &t : texts) {
                lower += ModelOrder(key, t, order) > 0;
                upper += ModelOrder(key, t, order) >= 0;
            }
            SCOPED_TRACE(testing::Message() << "round " << round << " key '" << key << "'");
            EXPECT_EQ(lower < upper ? lower : -1,
                      list.SearchText((int)key.size(), key.data(), 0, -1, order | SLF_FIRST));
            EXPECT_EQ(lower < upper ? upper : -1,
                      list.SearchText((int)key.size(), key.data(), 0, -1, order | SLF_AFTERLAST));
            EXPECT_EQ(lower, list.SearchText((int)key.size(), key.data(), 0, -1, order | SLF_FIRST | SLF_INSERTPOS));
            EXPECT_EQ(upper,
                      list.SearchText((int)key.size(), key.data(), 0, -1, order | SLF_AFTERLAST | SLF_INSERTPOS));
            // Without a flag for either end any of the equal entries is a correct answer, so the
            // test checks the range and not one index.
            int any = list.SearchText((int)key.size(), key.data(), 0, -1, order);
            if (lower < upper) {
                EXPECT_TRUE(any >= lower && any < upper) << any;
            } else {
                EXPECT_EQ(-1, any);
            }
            // Each place from lower to upper keeps the order, including the one behind the last
            // equal entry.
            int insert = list.SearchText((int)key.size(), key.data(), 0, -1, order | SLF_INSERTPOS);
            EXPECT_TRUE(insert >= lower && insert <= upper) << insert;
        }
    }
}

TEST(StrList, AddSortedKeepsOrder)
{
    CStrList list;
    Texts input = {"delta", "Alpha", "charlie", "bravo", "alpha", "Charlie", "echo", "", "b"};
    // SLF_INSERTPOS is needed here: it gives a key that is not yet in the list its place.
    for (const std::string &t : input)
        list.AddSorted(t.c_str(), SLF_INSERTPOS | SLF_NOCASE, nullptr);
    Texts got = Contents(list);
    // Neighbours may compare as equal, since "Alpha" and "alpha" are the same in this order and
    // both stay in the list.
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(ModelOrder(got[i - 1], got[i], SLF_NOCASE), 0) << got[i - 1] << " / " << got[i];
    EXPECT_EQ(input.size(), got.size());

    CStrList appended;
    Fill(appended, {"m"});
    // The -1 of the failed search is passed on as a position, where it means the end. "a"
    // therefore lands behind "m", out of order.
    EXPECT_EQ(1, appended.AddSorted("a", 0, nullptr)) << "search -1 without SLF_INSERTPOS appends";
}

// The key comes first and the data block of an entry second. Comparing instead of subtracting
// keeps the sign right for words that are far apart. The context counts the calls.
int CompareWord(const void *key, const void *entryData, void *context)
{
    ++*static_cast<int *>(context);
    uint32_t k, e;
    memcpy(&k, key, 4);
    memcpy(&e, entryData, 4);
    return k < e ? -1 : k > e ? 1 : 0;
}

TEST(StrList, SearchWith)
{
    CStrList list(4);
    const uint32_t words[] = {10, 20, 20, 30};
    // The texts are all empty, so the order lies in the data words alone.
    for (uint32_t w : words)
        list.InsertString("", -1, &w);
    struct {
        const char *label;
        uint32_t key, flags;
        int result;
    } cases[] = {
        {"first 20", 20, SLF_FIRST, 1},
        {"after last 20", 20, SLF_AFTERLAST, 3},
        {"insert 25", 25, SLF_INSERTPOS, 3},
        {"absent 25", 25, 0, -1},
        {"insert 5", 5, SLF_INSERTPOS, 0},
        {"insert 99", 99, SLF_INSERTPOS, 4},
        {"NOCASE means nothing", 30, SLF_NOCASE, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        int calls = 0;
        // The address of calls is handed through to CompareWord. A count above zero shows that the
        // caller's comparison and context were really used.
        EXPECT_EQ(c.result, list.SearchWith(&calls, &c.key, 0, -1, c.flags, CompareWord));
        EXPECT_GT(calls, 0);
    }
}

// std::string::compare orders by unsigned bytes and then by length, like CompareTexts. Equal
// neighbours are accepted in both directions.
bool IsOrdered(const CStrList &list, bool descending)
{
    Texts t = Contents(list);
    for (size_t i = 1; i < t.size(); ++i) {
        int r = t[i - 1].compare(t[i]);
        if (descending ? r < 0 : r > 0)
            return false;
    }
    return true;
}

TEST(StrList, SortShapes)
{
    struct {
        const char *label;
        int size;
        // A plain function pointer is enough, since none of the lambdas captures anything. Adding
        // 100000 gives the numbers the same count of digits, so that their order as text is their
        // order as numbers.
        std::string (*make)(int i, int n);
    } cases[] = {
        {"ascending", 1000, [](int i, int) { return std::to_string(100000 + i); }},
        {"descending", 1000, [](int i, int n) { return std::to_string(100000 + n - i); }},
        {"all equal", 5000, [](int, int) { return std::string("same"); }},
        {"two values", 2000, [](int i, int) { return std::string(i % 2 ? "b" : "a"); }},
        {"organ pipe", 1001, [](int i, int n) { return std::to_string(100000 + std::min(i, n - i)); }},
        {"random", 20000, [](int i, int) { return std::to_string((i * 2654435761u) % 100003); }},
        {"single", 1, [](int, int) { return std::string("x"); }},
        {"empty", 0, [](int, int) { return std::string("x"); }},
    };
    for (const auto &c : cases) {
        for (int descending = 0; descending < 2; ++descending) {
            SCOPED_TRACE(testing::Message() << c.label << (descending ? " descending" : ""));
            CStrList list;
            Texts texts;
            for (int i = 0; i < c.size; ++i)
                texts.push_back(c.make(i, c.size));
            Fill(list, texts);
            // Noted before the sort. Together with the second set taken afterwards it shows that
            // the entries were rearranged and not copied.
            std::vector<const char *> pointers;
            for (int i = 0; i < c.size; ++i)
                pointers.push_back(list.GetString(i));
            list.Sort(0, -1, CompareTexts, descending);
            EXPECT_TRUE(IsOrdered(list, descending != 0));
            Texts got = Contents(list);
            // Both sides are brought into one order, so the comparison fails if a text was lost or
            // doubled, whatever the list's own order is.
            std::sort(texts.begin(), texts.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(texts, got) << "a permutation";
            std::vector<const char *> after;
            for (int i = 0; i < c.size; ++i)
                after.push_back(list.GetString(i));
            std::sort(pointers.begin(), pointers.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(pointers, after) << "only pointers move";
        }
    }
}

TEST(StrList, SortRange)
{
    struct {
        const char *label;
        // The same convention as RemoveRange: from 1 to 4 sorts "d", "c" and "b" and leaves both
        // ends in place. A reversed range changes nothing.
        int start, end;
        Texts after;
    } cases[] = {
        {"inner", 1, 4, {"e", "b", "c", "d", "a"}},           {"to end", 2, -1, {"e", "d", "a", "b", "c"}},
        {"negative start", -5, 3, {"c", "d", "e", "b", "a"}}, {"end above count", 3, 99, {"e", "d", "c", "a", "b"}},
        {"one entry", 2, 3, {"e", "d", "c", "b", "a"}},       {"reversed", 4, 1, {"e", "d", "c", "b", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list;
        Fill(list, {"e", "d", "c", "b", "a"});
        list.Sort(c.start, c.end, CompareTexts, 0);
        EXPECT_EQ(c.after, Contents(list));
    }
}

int CompareExtremes(CStrList *list, int a, int b)
{
    // INT_MIN and INT_MAX as results: descending must flip them safely.
    int r = CompareTexts(list, a, b);
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating the result for a
    // descending sort would overflow.
    return r < 0 ? INT32_MIN : r > 0 ? INT32_MAX : 0;
}

// Kept outside the function so that each comparison continues one sequence. It starts from a fixed
// value, so the first run in a process is repeatable.
unsigned g_chaos = 1;

int CompareChaos(CStrList *, int, int)
{
    g_chaos = g_chaos * 1103515245u + 12345u;
    // The remainder is 0, 1 or 2, so the result is -1, 0 or 1 regardless of the two entries.
    return (int)((g_chaos >> 16) % 3) - 1;
}

TEST(StrList, SortWithExtremeAndInconsistentComparisons)
{
    CStrList list;
    Texts texts;
    // 3001 is prime and i stays below it, so the 3000 numbers are all different and a lost entry
    // cannot hide behind an equal one.
    for (int i = 0; i < 3000; ++i)
        texts.push_back(std::to_string((i * 7919) % 3001));
    Fill(list, texts);
    list.Sort(0, -1, CompareExtremes, 1);
    EXPECT_TRUE(IsOrdered(list, true));
    // A comparison that contradicts itself gives no order, but the sort ends
    // and keeps every entry.
    list.Sort(0, -1, CompareChaos, 0);
    Texts got = Contents(list);
    std::sort(texts.begin(), texts.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(texts, got);
}

TEST(StrList, InsertSplit)
{
    struct {
        const char *label;
        // A separator ends a piece, so "x;y;" has two pieces and ";;" two empty ones. With a zero
        // as separator an empty piece ends the whole text, as in a multi-string. The result is the
        // index of the first piece, or -1 if there was none.
        char separator;
        std::string text;
        int position, result;
        Texts after;
    } cases[] = {
        {"empty piece kept", ';', "a;;b", -1, 1, {"0", "a", "", "b"}},
        {"trailing separator", ';', "x;y;", 0, 0, {"x", "y", "0"}},
        {"leading separator", ';', ";x", -1, 1, {"0", "", "x"}},
        {"no separator", ',', "abc", 1, 1, {"0", "abc"}},
        {"position clamped", ';', "p;q", 50, 1, {"0", "p", "q"}},
        {"multi-string", '\0', std::string("a\0b\0\0", 5), -1, 1, {"0", "a", "b"}},
        {"multi-string one piece", '\0', std::string("abc\0\0", 5), 0, 0, {"abc", "0"}},
        {"only separators", ';', ";;", -1, 1, {"0", "", ""}},
        {"empty text", ';', "", 0, -1, {"0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList list(4);
        Fill(list, {"0"});
        const uint32_t word = 77;
        std::vector<char> text(c.text.begin(), c.text.end());
        // Adds the terminator to the copied bytes, which InsertSplit needs because it is given no
        // length.
        text.push_back('\0');
        EXPECT_EQ(c.result, list.InsertSplit(c.separator, text.data(), c.position, &word));
        EXPECT_EQ(c.after, Contents(list));
        // The entry "0" was there before and has zeroed data, so it is skipped. Empty pieces begin
        // with a zero byte, not the digit, and are checked too.
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetString(i)[0] != '0') {
                EXPECT_EQ(77u, *static_cast<uint32_t *>(list.GetDataPtr(i)));
            }
    }
    CStrList list;
    EXPECT_EQ(-1, list.InsertSplit(';', nullptr, 0, nullptr));
    EXPECT_EQ(0, list.GetCount());
}

TEST(StrList, Join)
{
    CStrList list;
    Fill(list, {"a", "bc", "", "d"});
    struct {
        const char *label;
        // Unlike in RemoveRange and Sort, -1 as end does not mean the count here: the range is
        // empty. The caller has to pass GetCount to join everything.
        int start, end;
        // Each entry is followed by a zero and the whole by one more, so "a" and "bc" take 2 + 3 +
        // 1 = 6 bytes. An empty range still gives two zeros, the same bytes as a single empty
        // entry.
        std::string bytes;
    } cases[] = {
        {"first two", 0, 2, std::string("a\0bc\0\0", 6)},   {"all", 0, 4, std::string("a\0bc\0\0d\0\0", 9)},
        {"-1 end is empty", 0, -1, std::string("\0\0", 2)}, {"end above count", 3, 99, std::string("d\0\0", 3)},
        {"negative start", -2, 1, std::string("a\0\0", 3)}, {"start above count", 9, 99, std::string("\0\0", 2)},
        {"reversed", 3, 1, std::string("\0\0", 2)},         {"empty entry", 2, 3, std::string("\0\0", 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        char *out = nullptr;
        int size = list.Join(c.start, c.end, &out);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.bytes, std::string(out, (size_t)size));
        // The block belongs to the caller and is released with free, also when the range was
        // empty.
        free(out);
    }
    CStrList two;
    Fill(two, {"a", "bc"});
    char *out = nullptr;
    EXPECT_EQ(6, two.Join(0, two.GetCount(), &out));
    // The literal shows five bytes, and its own terminator is the sixth.
    EXPECT_EQ(0, memcmp(out, "a\0bc\0", 6));
    free(out);
    CStrList empty;
    EXPECT_EQ(2, empty.Join(0, -1, &out));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[1]);
    free(out);
}

TEST(StrList, MruLimit)
{
    CStrList list;
    Texts texts = {"a", "B", "c", "A", "b", "d"};
    // Makes 20 texts. Without case "A" and "b" repeat earlier ones and go, which leaves 18, and
    // the limit cuts off the last two.
    for (int i = 0; i < 14; ++i)
        texts.push_back("x" + std::to_string(i));
    Fill(list, texts);
    // A limit of -1 selects 16, as the field checked below confirms. The return value is the
    // number of entries left.
    EXPECT_EQ(16, list.SetMruLimit(-1, SLF_NOCASE));
    Texts expected = {"a", "B", "c", "d"};
    for (int i = 0; i < 12; ++i)
        expected.push_back("x" + std::to_string(i));
    EXPECT_EQ(expected, Contents(list)) << "duplicates gone, cut after the 16th";
    EXPECT_EQ(16, Peek(list).mruMax);
    EXPECT_EQ((int32_t)SLF_NOCASE, Peek(list).mruFlags);

    struct {
        const char *label;
        Texts before;
        // Entries that move up after a removal are examined too. In "a b b a" with limit 3,
        // removing the second "b" brings the last "a" within the limit, where it is dropped as a
        // duplicate.
        int limit;
        uint32_t flags;
        Texts after;
    } cases[] = {
        {"exact duplicates only", {"a", "A", "a"}, 3, 0, {"a", "A"}},
        {"limit 0 empties", {"a", "b"}, 0, 0, {}},
        {"duplicate beyond limit stays out", {"a", "b", "a"}, 2, 0, {"a", "b"}},
        {"window refills after a removal", {"a", "b", "b", "a"}, 3, 0, {"a", "b"}},
        {"quick no case", {"[abc]", "{ABC]", "x"}, 5, SLF_QUICKNOCASE, {"[abc]", "x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CStrList l;
        Fill(l, c.before);
        EXPECT_EQ((int)c.after.size(), l.SetMruLimit(c.limit, c.flags));
        EXPECT_EQ(c.after, Contents(l));
    }
}

TEST(StrList, PromoteString)
{
    CStrList list;
    // 0 means found and moved to the front, 1 means not found. A miss does not insert the text.
    EXPECT_EQ(1, list.PromoteString("a")) << "before SetMruLimit nothing is found";
    Fill(list, {"one", "two", "three", "four"});
    list.SetMruLimit(3, SLF_NOCASE);
    EXPECT_EQ((Texts{"one", "two", "three"}), Contents(list));
    // The comparison uses the flags given to SetMruLimit. The entry moves with its stored
    // spelling, "three", not that of the key.
    EXPECT_EQ(0, list.PromoteString("THREE"));
    EXPECT_EQ((Texts{"three", "one", "two"}), Contents(list));
    // "four" was cut off by the limit of 3, so it counts as unknown.
    EXPECT_EQ(1, list.PromoteString("four"));
    // A history: insert the miss at the front and trim.
    list.InsertString("four", 0, nullptr);
    // The list briefly holds four entries, and setting the same limit again drops the oldest,
    // "two".
    EXPECT_EQ(3, list.SetMruLimit(3, SLF_NOCASE));
    EXPECT_EQ((Texts{"four", "three", "one"}), Contents(list));
    EXPECT_EQ(0, list.PromoteString("four"));
    EXPECT_EQ((Texts{"four", "three", "one"}), Contents(list));
}

}  // namespace
