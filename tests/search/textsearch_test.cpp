// Tests of CTextSearch: matching rules, line numbering, the hit limit, hit access,
// sorting, formatting, and searches over real files with and without the cache.
#include "search/textsearch.h"

#include "common/tempfolder.h"
#include "files/filedata.h"
#include "files/filescan.h"
#include "files/paths.h"
#include "os/os.h"
#include "text/strlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using testing_support::TempFolder;

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

using Hits = std::vector<std::pair<int, int>>;  // offset, length

// The buffer sits in a heap block of exactly its size, so that the address
// sanitizer reports any read past its end.
int Search(CTextSearch &search, const std::string &buffer, const char *text, uint32_t flags, const char *file = "t.txt")
{
    std::unique_ptr<char[]> block(new char[buffer.size() + 1]);
    memcpy(block.get(), buffer.data(), buffer.size());
    // The size goes in as a number, so a buffer with NUL bytes inside it is searched to its real
    // end instead of stopping where a C string would.
    return search.SearchBuffer(block.get(), (int)buffer.size(), file, text, flags);
}

// Turns the hit list into offset and length pairs in list order, so that one comparison checks
// count, positions, lengths and order together. Searches append to the list, so a reused object
// also yields its earlier hits.
Hits Found(const CTextSearch &search)
{
    Hits hits;
    for (int i = 0; i < search.GetHitCount(); ++i)
        hits.emplace_back(search.GetHitOffset(i), search.GetHitLength(i));
    return hits;
}

// Reads the file number straight from the TextHit stored with the hit's string. The pointer is
// dereferenced unchecked, so the hit index must be valid.
int FileIndex(const CTextSearch &search, int hit)
{
    return static_cast<const TextHit *>(search.GetHits().GetDataPtr(hit))->nFile;
}

// Builds the expected spelling of a recorded file name. When OsGetFullPath reports nothing
// written, the name is returned as given, which is also what the search is expected to record
// then.
std::string FullPath(const char *name)
{
    char full[OS_NAME_MAX];
    return OsGetFullPath(name, full, (int)sizeof full) > 0 ? full : name;
}

// A cache list that frees its copies when the test ends, however it ends.
struct OwnedCache {
    // The constructor argument sets the size of the data block each string carries. It has to hold
    // a whole CacheEntry, or the search leaves the list unused.
    CStrList list{(int)sizeof(CacheEntry)};
    ~OwnedCache() { FreeSearchCache(list); }
    const CacheEntry *Entry(const std::string &name) const
    {
        // The lookup index goes to GetDataPtr without a check of its own, so the tests assert that
        // the entry is not null before they read it.
        return static_cast<const CacheEntry *>(list.GetDataPtr(list.SearchString(name.c_str(), 0, -1, SLF_NOCASE)));
    }
};

}  // namespace

TEST(TextSearchMatch, Rules)
{
    // Offsets count bytes from 0. In the first buffer the text stands at 0, 4, 12, 16 and 22, but
    // FooBar and Foo_1 continue with a word character and xFoo has one in front, which leaves 0
    // and 22 for the whole-word search.
    const struct {
        const char *label;
        // A std::string and not a char pointer, because one case holds a NUL inside its literal
        // and needs the length kept.
        std::string buffer;
        const char *text;
        uint32_t flags;
        // An empty list means that nothing may match. For the pattern a? on "aaa", the match at 0
        // has length 2 and is followed by another a, and a start at 1 or 2 lies inside the word,
        // so no hit is left.
        Hits hits;
    } cases[] = {
        {"whole word: standalone words only", "Foo FooBar xFoo Foo_1 Foo.", "Foo", TSF_WHOLEWORD, {{0, 3}, {22, 3}}},
        {"without whole word: every occurrence",
         "Foo FooBar xFoo Foo_1 Foo.",
         "Foo",
         0,
         {{0, 3}, {4, 3}, {12, 3}, {16, 3}, {22, 3}}},
        {"text ending in a non-word byte: no end check",
         "Foo(x) Foo(bar) xFoo(y)",
         "Foo(",
         TSF_WHOLEWORD,
         {{0, 4}, {7, 4}}},
        {"text beginning with a non-word byte: no start check", "a(x) (xy", "(x", TSF_WHOLEWORD, {{1, 2}}},
        {"a match at the line end passes whatever follows the break", "xy Foo\nBar", "Foo", TSF_WHOLEWORD, {{3, 3}}},
        {"Latin-1 letters are word characters", "x\xE4 \xE4", "\xE4", TSF_WHOLEWORD, {{3, 1}}},
        {"hits do not overlap", "aaaa", "aa", 0, {{0, 2}, {2, 2}}},
        {"hits do not overlap, odd run", "aaaaa", "aa", 0, {{0, 2}, {2, 2}}},
        {"a plain text never spans lines", "ab\ncd", "b\nc", 0, {}},
        {"a text longer than the line", "ab\nabc", "abc", 0, {{3, 3}}},
        {"same case only", "FOO foo", "foo", 0, {{4, 3}}},
        {"ASCII letters fold", "FOO foo", "foo", TSF_NOCASE, {{0, 3}, {4, 3}}},
        {"accented letters never fold", "\xC4 \xE4", "\xE4", TSF_NOCASE, {{2, 1}}},
        {"pattern flag, no wildcard: plain and exact", "FOO foo", "foo", TSF_PATTERN, {{4, 3}}},
        {"pattern flag, no wildcard, no case", "FOO foo", "foo", TSF_PATTERN | TSF_NOCASE, {{0, 3}, {4, 3}}},
        {"pattern: a star takes the fewest bytes", "xaXbYb", "a*b", TSF_PATTERN, {{1, 3}}},
        {"pattern: '?' and case folding", "ABCD abXd", "ab?d", TSF_PATTERN | TSF_NOCASE, {{0, 4}, {5, 4}}},
        {"pattern stays within its line", "a\nb", "a*b", TSF_PATTERN, {}},
        {"multi-line pattern reaches past blank lines", "ab\r\n\r\ncd", "b*c", TSF_PATTERN | TSF_MULTILINE, {{1, 6}}},
        {"multi-line window stops at a NUL", "ab\0cd"s, "b*c", TSF_PATTERN | TSF_MULTILINE, {}},
        {"whole-word pattern", "Foo1 Foo2 xFoo3", "Foo?", TSF_PATTERN | TSF_WHOLEWORD, {{0, 4}, {5, 4}}},
        {"a match refused by the end check opens no word start", "aaa", "a?", TSF_PATTERN | TSF_WHOLEWORD, {}},
        {"line-start anchor: not in mid-line after a hit", "xx\nxx", "\\ax", TSF_PATTERN, {{0, 1}, {3, 1}}},
        {"word-start anchor: not in mid-word after a hit", "abab ab", "\\gab", TSF_PATTERN, {{0, 2}, {5, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new object per case, since hits of an earlier case would otherwise stay in the list
        // and show up in Found.
        CTextSearch search;
        // The return value counts the hits added by this call. It is compared apart from the list,
        // so a wrong count and a wrong position fail separately.
        EXPECT_EQ((int)c.hits.size(), Search(search, c.buffer, c.text, c.flags));
        EXPECT_EQ(c.hits, Found(search));
    }
}

TEST(TextSearchMatch, ContextLinesLimitTheWindow)
{
    CTextSearch search;
    // Blank lines do not use up the one context line. From the a at offset 0 the window passes two
    // blank lines and still reaches b at offset 4, but not c at offset 6, one filled line further
    // on.
    search.m_nContextLines = 1;
    const std::string buffer = "a\n\n\nb\nc";
    EXPECT_EQ(1, Search(search, buffer, "a*b", TSF_PATTERN | TSF_MULTILINE));
    EXPECT_EQ(0, Search(search, buffer, "a*c", TSF_PATTERN | TSF_MULTILINE));
    // The hit keeps its own line as text, and the next line is searched all the same.
    EXPECT_STREQ("a", search.GetHits().GetString(0));
    // The object still holds the hit of the first search, yet the result is 1: a search returns
    // only what it added, not the size of the list.
    EXPECT_EQ(1, Search(search, buffer, "b", TSF_PATTERN | TSF_MULTILINE));
}

TEST(TextSearchMatch, LinesAndOffsets)
{
    const struct {
        const char *label;
        std::string buffer;
        const char *text;
        int line, offset;
        const char *lineText;
    } cases[] = {
        {"CR LF is one break", "a\r\nb", "b", 2, 3, "b"},
        {"lone CR", "a\rb", "b", 2, 2, "b"},
        {"LF CR is two breaks", "a\r\nb\n\rc\0d"s, "c", 4, 6, "c"},
        {"NUL ends a line", "a\r\nb\n\rc\0d"s, "d", 5, 8, "d"},
        {"CR LF NUL is one break", "a\r\n\0b"s, "b", 2, 4, "b"},
        {"offsets count from the buffer start", "ab\r\nxyz", "y", 2, 5, "xyz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CTextSearch search;
        // An assertion that ends the test, because the checks below read hit 0 and need it to
        // exist.
        ASSERT_EQ(1, Search(search, c.buffer, c.text, 0));
        EXPECT_EQ(c.line, search.GetHitLine(0));
        EXPECT_EQ(c.offset, search.GetHitOffset(0));
        EXPECT_STREQ(c.lineText, search.GetHits().GetString(0));
        // A search that runs to the end leaves m_nPos at the buffer size. One stopped by the hit
        // limit leaves it earlier, as the limit test shows.
        EXPECT_EQ((int)c.buffer.size(), search.m_nPos);
    }
}

TEST(TextSearchMatch, NothingToSearch)
{
    // One object takes all the calls, so the final count proves that none of them added a hit even
    // if its return value was 0.
    CTextSearch search;
    const char buffer[] = "Foo";
    // The buffer and its length are valid here, so only the null text can be the reason for the
    // zero. The calls after it spoil one argument at a time in the same way.
    EXPECT_EQ(0, search.SearchBuffer(buffer, 3, "f", nullptr, 0));
    EXPECT_EQ(0, search.SearchBuffer(buffer, 3, "f", "", 0));
    EXPECT_EQ(0, search.SearchBuffer(nullptr, 3, "f", "Foo", 0));
    EXPECT_EQ(0, search.SearchBuffer(buffer, 0, "f", "Foo", 0));
    EXPECT_EQ(0, search.SearchBuffer(buffer, -1, "f", "Foo", 0));
    EXPECT_EQ(0, search.SearchFile("missing.txt", "Foo", 0));
    EXPECT_EQ(0, search.GetHitCount());
}

TEST(TextSearchLimit, TheThousandthHitEndsTheSearch)
{
    std::string lines;
    for (int i = 0; i < 1200; ++i)
        lines += "x\n";
    CTextSearch search;
    // 1200 lines could match, but a list with the default limit takes 1000 hits and the search
    // ends there.
    EXPECT_EQ(1000, Search(search, lines, "x", 0));
    EXPECT_EQ(1000, search.GetHitCount());
    EXPECT_EQ(1000, search.GetHitLine(999));
    EXPECT_EQ(1998, search.m_nPos);  // ended on the line of the last hit
    // The limit applies to the whole list and not to one call: with 1000 hits stored, a further
    // search finds room for none.
    EXPECT_EQ(0, Search(search, "x", "x", 0));

    // The limit must also hold inside a single line. Of 1500 matches side by side the first 1000
    // are kept, at offsets 0 to 999.
    CTextSearch oneLine;
    EXPECT_EQ(1000, Search(oneLine, std::string(1500, 'x'), "x", 0));
    EXPECT_EQ(999, oneLine.GetHitOffset(999));
}

TEST(TextSearchFiles, HitsShareTheirFileEntry)
{
    CTextSearch search;
    // The return values are left unread because the count asserted below covers the four calls
    // together: 2 + 0 + 1 + 1.
    Search(search, "Foo Foo", "Foo", 0, "dir/a.c");
    Search(search, "no hit", "Foo", 0, "dir/b.c");
    Search(search, "Foo", "Foo", 0, "DIR/A.C");
    Search(search, "Foo", "Foo", 0, "dir/c.c");
    ASSERT_EQ(4, search.GetHitCount());
    EXPECT_EQ(FullPath("dir/a.c"), search.GetHitFileName(0));
    EXPECT_EQ(search.GetHitFileName(0), search.GetHitFileName(1));
    // File names are matched without case, so DIR/A.C falls to the entry made for dir/a.c and its
    // hit reports the spelling that came first.
    EXPECT_EQ(search.GetHitFileName(0), search.GetHitFileName(2));
    EXPECT_EQ(FullPath("dir/c.c"), search.GetHitFileName(3));
    // The buffer without hits recorded no file.
    EXPECT_EQ(1, FileIndex(search, 3));
}

TEST(TextSearchFiles, NamesThatDoNotResolveStayAsGiven)
{
    // The cases below keep a pointer into this string, so it must stay alive and unchanged until
    // the loop ends.
    const std::string tooLong(300, 'n');
    const struct {
        const char *label;
        const char *name;
        const char *recorded;
    } cases[] = {
        {"null", nullptr, ""},
        {"empty", "", ""},
        {"longer than the full-path buffer", tooLong.c_str(), tooLong.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CTextSearch search;
        ASSERT_EQ(1, Search(search, "Foo", "Foo", 0, c.name));
        // Starts at a value no name can have, so a length that is never written fails the
        // comparison, even for the empty names.
        int length = -1;
        EXPECT_STREQ(c.recorded, search.GetHitFileName(0, &length));
        EXPECT_EQ((int)strlen(c.recorded), length);
    }
}

TEST(TextSearchHits, AccessAndRemoval)
{
    CTextSearch search;
    ASSERT_EQ(2, Search(search, "ab ab", "ab", 0, "f.c"));
    // With two hits the valid indexes are 0 and 1. The list takes the nearest index on either side
    // and the most negative int, where careless index arithmetic could overflow.
    for (int index : {-1, 2, INT_MIN}) {
        SCOPED_TRACE(index);
        // Filled with marks so that the empty string expected below can only come from the call
        // under test having written a terminator.
        char buffer[8] = "#######";
        int length = 99;
        EXPECT_EQ(0, search.GetHitLine(index));
        EXPECT_EQ(-1, search.GetHitOffset(index));
        EXPECT_EQ(-1, search.GetHitLength(index));
        EXPECT_EQ(-1, search.SetHitOffset(index, 5));
        EXPECT_EQ(-1, search.SetHitLength(index, 5));
        EXPECT_EQ(nullptr, search.GetHitFileName(index));
        EXPECT_EQ(nullptr, search.GetHitFileName(index, &length));
        EXPECT_EQ(0, length);
        EXPECT_EQ(0, search.CopyHitFileName(index, buffer, sizeof buffer));
        EXPECT_STREQ("", buffer);
        // The copy above left the buffer empty, so it is marked again; otherwise FormatHit could
        // pass without writing.
        strcpy(buffer, "#######");
        EXPECT_EQ(0, search.FormatHit(index, buffer, sizeof buffer, 0));
        EXPECT_STREQ("", buffer);
        EXPECT_EQ(0, search.RemoveHit(index));
    }
    EXPECT_EQ(2, search.GetHitCount());

    // The setters return the value they stored, which is how a caller tells success from the -1 of
    // a bad index.
    EXPECT_EQ(7, search.SetHitOffset(1, 7));
    EXPECT_EQ(9, search.SetHitLength(1, 9));
    EXPECT_EQ(7, search.GetHitOffset(1));
    EXPECT_EQ(9, search.GetHitLength(1));
    EXPECT_EQ(0, search.GetHitOffset(0));

    const std::string path = search.GetHitFileName(0);
    // One byte more than path and terminator need, so the successful copy below has room to spare
    // and only the size argument decides the result.
    std::vector<char> buffer(path.size() + 2, '#');
    // Size 0 leaves no room even for a terminator, so the buffer stays untouched. A size equal to
    // the path length lacks just the byte for the terminator; that yields -1 and an empty string,
    // not a shortened path.
    EXPECT_EQ(0, search.CopyHitFileName(0, buffer.data(), 0));
    EXPECT_EQ('#', buffer[0]);
    EXPECT_EQ(-1, search.CopyHitFileName(0, buffer.data(), (int)path.size()));
    EXPECT_STREQ("", buffer.data());
    EXPECT_EQ((int)path.size(), search.CopyHitFileName(0, buffer.data(), (int)path.size() + 1));
    EXPECT_EQ(path, buffer.data());

    EXPECT_EQ(1, search.RemoveHit(0));
    // Removing hit 0 moves the other hit down to index 0, recognisable by the offset 7 set above.
    // Code that removes hits in a rising loop has to allow for this shift.
    EXPECT_EQ(7, search.GetHitOffset(0));
    EXPECT_EQ(1, search.RemoveHit(0));
    // With the last hit gone the file list is empty again.
    Search(search, "ab", "ab", 0, "g.c");
    EXPECT_EQ(0, FileIndex(search, 0));
    EXPECT_EQ(1, search.RemoveAllHits());
    EXPECT_EQ(0, search.GetHitCount());
}

TEST(TextSearchHits, SortKeysTogglingAndTies)
{
    CTextSearch search;
    Search(search, "x", "x", 0, "src/b10.c");
    Search(search, "x", "x", 0, "inc/a.H");
    Search(search, "x x\nx", "x", 0, "src/b9.c");
    Search(search, "x", "x", 0, "lib/A.cpp");
    // Labels each hit as name:line:offset in the current list order, so one comparison shows both
    // the file order and the order of hits within a file.
    auto order = [&search] {
        std::vector<std::string> labels;
        for (int i = 0; i < search.GetHitCount(); ++i)
            labels.push_back(std::string(FindFileName(search.GetHitFileName(i))) + ":" +
                             std::to_string(search.GetHitLine(i)) + ":" + std::to_string(search.GetHitOffset(i)));
        return labels;
    };
    using Labels = std::vector<std::string>;
    // Folders decide first: inc, lib, src. Within src, b9 comes before b10 because the digits
    // compare as a number, and the three hits in b9.c follow line and offset.
    const Labels byPath = {"a.H:1:0", "A.cpp:1:0", "b9.c:1:0", "b9.c:1:2", "b9.c:2:4", "b10.c:1:0"};

    // Direction -1 toggles: the first sort by a key is ascending, and asking again for the same
    // key reverses it.
    EXPECT_EQ(1, search.SortHits(TSK_PATH, -1));
    EXPECT_EQ(byPath, order());
    EXPECT_EQ(1, search.SortHits(TSK_PATH, -1));
    EXPECT_EQ(Labels(byPath.rbegin(), byPath.rend()), order());
    // The list is already descending by path, so an explicit request for that order returns 0. The
    // same holds for ascending order after the next toggle.
    EXPECT_EQ(0, search.SortHits(TSK_PATH, 1));
    EXPECT_EQ(1, search.SortHits(TSK_PATH, -1));
    EXPECT_EQ(byPath, order());
    EXPECT_EQ(0, search.SortHits(TSK_PATH, 0));

    EXPECT_EQ(1, search.SortHits(TSK_NAME, 0));
    EXPECT_EQ(Labels({"A.cpp:1:0", "a.H:1:0", "b9.c:1:0", "b9.c:1:2", "b9.c:2:4", "b10.c:1:0"}), order());
    // Extensions compare without case: "H" after "cpp".
    EXPECT_EQ(1, search.SortHits(TSK_EXT, 0));
    // Files with equal extensions keep b9 before b10, so ties are settled by further comparison
    // and not left in the order of insertion.
    EXPECT_EQ(Labels({"b9.c:1:0", "b9.c:1:2", "b9.c:2:4", "b10.c:1:0", "A.cpp:1:0", "a.H:1:0"}), order());
    EXPECT_EQ(1, search.SortHits(TSK_EXT, 1));
    // Descending order is the exact reverse of ascending order, ties included, so the hits in b9.c
    // also run backwards.
    EXPECT_EQ(Labels({"a.H:1:0", "A.cpp:1:0", "b10.c:1:0", "b9.c:2:4", "b9.c:1:2", "b9.c:1:0"}), order());

    const Labels before = order();
    // 3 is no sort key: the call returns 0 and must leave the list as it was.
    EXPECT_EQ(0, search.SortHits(3, 0));
    EXPECT_EQ(before, order());

    // New hits are appended, so the list counts as unsorted again.
    Search(search, "x", "x", 0, "inc/a.H");
    EXPECT_EQ(1, search.SortHits(TSK_EXT, 1));

    // Offsets set far apart still order without overflow.
    CTextSearch far;
    Search(far, "x x", "x", 0, "f.c");
    // Path and line are equal for both hits, so the offset decides. The greater offset goes to the
    // first hit, so the sort has to swap them.
    far.SetHitOffset(0, INT_MAX);
    far.SetHitOffset(1, INT_MIN);
    EXPECT_EQ(1, far.SortHits(TSK_PATH, 0));
    EXPECT_EQ(INT_MIN, far.GetHitOffset(0));
}

TEST(TextSearchHits, FormatHitNeverWritesPastItsSize)
{
    std::string buffer(11, '\n');
    buffer += "int x; // Foo\n";
    CTextSearch search;
    ASSERT_EQ(1, Search(search, buffer, "Foo", 0, "/p/a.c"));
    const std::string path = search.GetHitFileName(0);
    std::string prefix = path + "(12): ";
    // The padding below is 40 minus the prefix length in unsigned arithmetic, so a longer prefix
    // would wrap to a huge count.
    ASSERT_LT(prefix.size(), 40u);
    // The line text starts at column 40. With its 13 characters the full result is 53 characters
    // long and needs 54 bytes with the terminator.
    const std::string full = prefix + std::string(40 - prefix.size(), ' ') + "int x; // Foo";

    char out[128];
    ASSERT_EQ((int)full.size(), search.FormatHit(0, out, sizeof out, 40));
    EXPECT_EQ(full, out);
    // Column 0 lies before the end of the prefix, so nothing is padded and the text follows
    // directly.
    ASSERT_EQ((int)(prefix.size() + 13), search.FormatHit(0, out, sizeof out, 0));
    EXPECT_EQ(prefix + "int x; // Foo", out);

    const int pathLength = (int)path.size();
    // Tries each size from 0 to two past the length of the full text, crossing all the points
    // where a further part of the result begins to fit.
    for (int size = 0; size <= (int)full.size() + 2; ++size) {
        SCOPED_TRACE(size);
        memset(out, '#', sizeof out);
        const int result = search.FormatHit(0, out, size, 40);
        // Bytes from size onwards must still hold the mark, whatever the call returned.
        for (int i = size; i < (int)sizeof out; ++i)
            ASSERT_EQ('#', out[i]) << "written at " << i;
        if (size == 0) {
            EXPECT_EQ(0, result);
        } else if (size <= pathLength) {
            // The path does not fit with its terminator, so the result is an error with an empty
            // string and not a cut path.
            EXPECT_EQ(-1, result);
            EXPECT_STREQ("", out);
        } else if (size < pathLength + 16) {
            // Up to 15 bytes beyond the path length, only the path is kept, even at sizes where
            // the short prefix of this hit would fit.
            EXPECT_EQ(pathLength, result);
            EXPECT_EQ(path, out);
        } else if (size <= (int)full.size()) {
            // The line does not fit: the prefix, padded to at most size - 1, stays.
            const int padded = std::max((int)prefix.size(), std::min(40, size - 1));
            // The padding gives way to the size. With size 30 it ends at 29 characters; at size 53
            // the prefix reaches 40, and the 13 characters of text still lack one byte for the
            // terminator.
            EXPECT_EQ(padded, result);
            EXPECT_EQ(full.substr(0, (size_t)padded), out);
        } else {
            EXPECT_EQ((int)full.size(), result);
            EXPECT_EQ(full, out);
        }
    }
}

TEST(TextSearchFiles, ScanResults)
{
    TempFolder dir;
    dir.Write("a.txt", "Foo here\n");
    dir.Write("sub/b.txt", "no\r\nFoo");
    dir.Write("empty.txt", "");
    dir.Write("c.txt", "Foobar");
    dir.Write("d.dat", "Foo");
    CFileScan scan;
    // The mask leaves out d.dat, which contains the text too, so a hit from it would show up in
    // the results below.
    ASSERT_EQ(4, scan.Search(dir.Path().c_str(), FS_ALL_FOLDERS | FS_DESCEND, "*.txt"));

    CTextSearch search;
    // Foobar in c.txt is refused by the whole-word rule, leaving one hit each in a.txt and
    // sub/b.txt.
    EXPECT_EQ(2, search.SearchScan(scan, "Foo", TSF_WHOLEWORD));
    // Keyed by path, so the check does not depend on the order in which the scan lists the files.
    std::map<std::string, int> lines;
    for (int i = 0; i < search.GetHitCount(); ++i)
        lines[search.GetHitFileName(i)] = search.GetHitLine(i);
    EXPECT_EQ((std::map<std::string, int>{{dir / "a.txt", 1}, {dir / "sub/b.txt", 2}}), lines);
    // Every listed file was scanned to its end; the empty one could not be mapped.
    EXPECT_EQ(9u + 7u + 6u, search.m_nBytesSearched.load());
    // The file counter stays on the last of the four files, while the position in the file goes
    // back to 0.
    EXPECT_EQ(3, search.m_nCurFile);
    EXPECT_EQ(0, search.m_nPos);
}

TEST(TextSearchFiles, NameList)
{
    TempFolder dir;
    dir.Write("a.txt", "Foo Foo");
    dir.Write("b.txt", "Foo");
    dir.Write("empty.txt", "");
    CStrList names;
    for (const char *name : {"missing.txt", "a.txt", "empty.txt", "b.txt"})
        names.InsertString((dir / name).c_str(), -1, nullptr);

    CTextSearch search;
    // The missing and the empty file add nothing and do not stop the run: two hits come from a.txt
    // and one from b.txt.
    EXPECT_EQ(3, search.SearchList(names, "Foo", 0));
    // 7 bytes of a.txt and 3 of b.txt.
    EXPECT_EQ(10u, search.m_nBytesSearched.load());
    EXPECT_EQ(dir / "b.txt", search.GetHitFileName(2));

    // A full hit list stops the run before the next file.
    CTextSearch limited;
    // a.txt alone holds two matches, so the limit is reached in the middle of a file. Repeating
    // the run then adds nothing, since the list is still full.
    limited.m_nMaxHits = 1;
    EXPECT_EQ(1, limited.SearchList(names, "Foo", 0));
    EXPECT_EQ(dir / "a.txt", limited.GetHitFileName(0));
    EXPECT_EQ(0, limited.SearchList(names, "Foo", 0));
}

TEST(TextSearchCache, CopiesAreReusedUntilTheFileChanges)
{
    TempFolder dir;
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    dir.Write("a.txt", "Foo one");
    dir.Write("b.txt", "two Foo\nFoo");
    CStrList names;
    names.InsertString(a.c_str(), -1, nullptr);
    names.InsertString(b.c_str(), -1, nullptr);

    OwnedCache cache;
    CTextSearch search;
    // The search only borrows the list. OwnedCache is declared before it and so is destroyed after
    // it.
    search.m_pCache = &cache.list;
    search.m_nCacheLimit = 1 << 20;
    EXPECT_EQ(3, search.SearchList(names, "Foo", 0));
    ASSERT_EQ(2, cache.list.GetCount());
    // The list's user data holds the total of cached bytes, which has to follow each copy added or
    // dropped.
    EXPECT_EQ(7 + 11, cache.list.GetUserData());
    const CacheEntry *entry = cache.Entry(a);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(7, entry->nSize);
    EXPECT_EQ(1u, entry->bUsed);
    EXPECT_EQ(GetFileStamp(a.c_str(), 0), entry->nTime);
    // Built with an explicit length, so the test does not rely on a terminator behind the cached
    // bytes.
    EXPECT_EQ("Foo one", std::string(entry->pData, 7));

    // New content under a write time in the same two-second step: the copy is used.
    const fs::file_time_type written = fs::last_write_time(a);
    // Picks the neighbouring second in the same pair: an even stamp such as 100 moves to 101, an
    // odd one such as 101 back to 100. A fixed +1 would cross into the next step for odd stamps.
    const auto sameStep = entry->nTime % 2 == 0 ? std::chrono::seconds(1) : std::chrono::seconds(-1);
    // The new text has the same 7 bytes in length, so the size gives no hint of the change.
    dir.Write("a.txt", "Bar one");
    fs::last_write_time(a, written + sameStep);
    search.RemoveAllHits();
    // Still 3 hits, though the file on disk no longer contains the text. Reading it again would
    // give only the 2 of b.txt.
    EXPECT_EQ(3, search.SearchList(names, "Foo", 0));
    EXPECT_EQ(2, cache.list.GetCount());

    // Moved by more than two seconds: the copy is dropped and the file read again.
    dir.Write("a.txt", "Bar one, then Foo");
    fs::last_write_time(a, written + std::chrono::seconds(10));
    search.RemoveAllHits();
    EXPECT_EQ(3, search.SearchList(names, "Foo", 0));
    // The offset 14 exists only in the new text, which proves that the file was read again.
    EXPECT_EQ(14, search.GetHitOffset(0));
    ASSERT_EQ(2, cache.list.GetCount());
    // The 7 bytes of the old copy are taken off the total and the 17 of the new one added.
    EXPECT_EQ(17 + 11, cache.list.GetUserData());
    // Looked up anew, because the earlier pointer belongs to the entry that was dropped.
    entry = cache.Entry(a);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ("Bar one, then Foo", std::string(entry->pData, (size_t)entry->nSize));

    // OwnedCache frees the same list once more at the end of the test, so freeing an empty cache
    // has to be harmless.
    FreeSearchCache(cache.list);
    EXPECT_EQ(0, cache.list.GetCount());
    EXPECT_EQ(0, cache.list.GetUserData());
}

TEST(TextSearchCache, OnlyWhatFitsIsCached)
{
    TempFolder dir;
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    dir.Write("a.txt", "Foo one");
    dir.Write("b.txt", "two Foo\nFoo");

    OwnedCache cache;
    CTextSearch search;
    search.m_pCache = &cache.list;
    // Room for the 7 bytes of a.txt but not for the 11 of b.txt.
    search.m_nCacheLimit = 10;
    EXPECT_EQ(1, search.SearchFile(a.c_str(), "Foo", 0));
    // A file that is not cached is still searched in full; the limit affects storage, not results.
    EXPECT_EQ(2, search.SearchFile(b.c_str(), "Foo", 0));
    ASSERT_EQ(1, cache.list.GetCount());
    EXPECT_STREQ(a.c_str(), cache.list.GetString(0));
    EXPECT_EQ(7, cache.list.GetUserData());

    // A list whose data block cannot hold an entry is left alone.
    CStrList small(4);
    CTextSearch other;
    other.m_pCache = &small;
    other.m_nCacheLimit = 1 << 20;
    EXPECT_EQ(1, other.SearchFile(a.c_str(), "Foo", 0));
    EXPECT_EQ(0, small.GetCount());
}
