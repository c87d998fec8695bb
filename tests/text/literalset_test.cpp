// Tests of the literal-string automaton and of the priority rule built on it.
#include "text/charclass.h"
#include "text/literalset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Adding in vector order gives each string its position as its index, which the expected texts
// rely on. A refused string would take no index and shift the ones behind it. Build comes after
// the last Add, because a built set takes no more strings.
CLiteralSet<char> ByteSet(const std::vector<std::string> &strings)
{
    CLiteralSet<char> set;
    for (const std::string &s : strings)
        set.Add(s.data(), (int)s.size());
    set.Build();
    return set;
}

// The line with every step of the priority rule shown as [index].
std::string Steps(const CLiteralSet<char> &set, const std::string &line)
{
    CPriorityScan<char> scan(set);
    scan.Start(line.data(), (int64_t)line.size());
    std::string out;
    int64_t from = 0, at = 0;
    int index = 0;
    // Next reports the start of the winning occurrence at or after from, and which string it is.
    // The text skipped on the way is copied unchanged in front of the bracketed index.
    while (scan.Next(from, &at, &index)) {
        out += line.substr((size_t)from, (size_t)(at - from)) + "[" + std::to_string(index) + "]";
        // Going on behind the whole occurrence keeps hits apart: "aa" in "aaaaa" is found at 0 and
        // 2, and the last "a" stays as text.
        from = at + set.GetLength(index);
    }
    // The tail is copied by length, so a zero byte and what follows it appear in the output
    // although the scan ended there.
    return out + line.substr((size_t)from);
}

// The same, the plain way: each string in turn over the rest of the line.
std::string PlainSteps(const std::vector<std::string> &strings, const std::string &line)
{
    std::string out;
    const char *rest = line.data();
    int length = (int)line.size();
    for (;;) {
        int at = -1, index = 0;
        // The strings are tried in rank order, and the first one found anywhere in the rest wins,
        // even if a later string stands further left. That is the rule CPriorityScan has to
        // reproduce.
        for (; index < (int)strings.size(); ++index)
            if ((at = FindInBuffer(rest, strings[index].c_str(), length)) >= 0)
                break;
        // Negative when the last string tried was missing too, or when the list is empty.
        if (at < 0)
            break;
        out += std::string(rest, (size_t)at) + "[" + std::to_string(index) + "]";
        // The pointer and the length move by the same amount, so together they still end at the
        // end of the line.
        rest += at + strings[index].size();
        length -= at + (int)strings[index].size();
    }
    return out + std::string(rest, (size_t)length);
}

}  // namespace

TEST(LiteralSet, PriorityRule)
{
    // The rewriter's order: the name forms, then the GUID prefixes.
    CLiteralSet<char> job = ByteSet({"Demo", "DEMO", "demo", "1A2B3C4D-", "8C3A12F0-"});
    // "b" is in the set twice, as 1 and 3, and only 1 may be reported.
    CLiteralSet<char> nested = ByteSet({"abc", "b", "aa", "b"});
    // In "DEMO Demo" string 0 at offset 5 beats string 1 at offset 0. The scan goes on from 9, so
    // "DEMO" is left as plain text.
    struct Case {
        const char *label;
        const CLiteralSet<char> &set;
        // Lines with a zero byte use the s suffix, since a std::string made from a plain literal
        // would stop at the zero.
        std::string line, steps;
    } cases[] = {
        {"three forms in order", job, "Demo.h DEMO_H demo\r\n", "[0].h [1]_H [2]\r\n"},
        {"a higher one anywhere wins; text before it stays", job, "DEMO Demo\n", "DEMO [0]\n"},
        {"no word boundaries", job, "DemoLib demoApp", "[0]Lib [2]App"},
        {"a GUID prefix after a name", job, "{8C3A12F0-1B2C} Demo", "{8C3A12F0-1B2C} [0]"},
        {"the earlier index among prefixes", job, "8C3A12F0- 1A2B3C4D- 8C3A12F0-", "8C3A12F0- [3] [4]"},
        {"a zero byte ends the line", job, "Demo\0Demo DEMO"s, "[0]\0Demo DEMO"s},
        {"a zero byte first", job, "\0Demo"s, "\0Demo"s},
        {"nothing", job, "int main() {}", "int main() {}"},
        {"empty line", job, "", ""},
        {"a suffix before a longer string", nested, "b abc b", "b [0] [1]"},
        {"occurrences do not overlap", nested, "aaaaa", "[2][2]a"},
        {"an equal string never wins", nested, "bbb", "[1][1][1]"},
        {"a partial string at the end", nested, "xab", "xa[1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.steps, Steps(c.set, c.line));
    }
}

TEST(LiteralSet, EveryOccurrenceInOrderOfEnd)
{
    // Indexes 2 and 5 hold the same text. In "xabcd" the strings "abc", "bc" and "c" all end at
    // offset 4, which fixes the order of reports at one end.
    CLiteralSet<char> set = ByteSet({"b", "abcd", "bc", "abc", "c", "bc"});
    std::string line = "xabcd\0abc"s;
    std::string found;
    // The callback gets the offset just behind an occurrence, and returning true goes on. The
    // result is where the search ended, here offset 5 of the zero byte.
    EXPECT_EQ(5, set.ForEachMatch(line.data(), 0, (int64_t)line.size(), [&](int64_t end, int index) {
        found += std::to_string(end) + ":" + std::to_string(index) + " ";
        return true;
    })) << "ended at the zero";
    // Longer strings first at one end; the later copy of "bc" never; nothing behind the zero.
    EXPECT_EQ("3:0 4:3 4:2 4:4 5:1 ", found);

    found.clear();
    // Starting at 2 leaves out the "a" at offset 1, so "abc" and "abcd" cannot match. Offsets
    // still count from the start of the line.
    EXPECT_EQ(4, set.ForEachMatch(line.data(), 2, (int64_t)line.size(), [&](int64_t end, int index) {
        found += std::to_string(end) + ":" + std::to_string(index) + " ";
        // Refusing index 2 also suppresses "c", which ends at the same offset 4 and would come
        // next.
        return index != 2;
    })) << "ended behind the refused one";
    EXPECT_EQ("3:0 4:2 ", found);
}

TEST(LiteralSet, LongStringsAreFoundWhereverTheSearchStepsOverText)
{
    // Every string is four units or more: the search steps over text a few
    // units or a block at a time, and must still see each start, each case
    // and each zero, wherever they fall in a block.
    CLiteralSet<char> set;
    set.Add("Demo", 4);
    set.Add("7A3F09C2", 8);
    set.Add("demo.h", 6, true);
    set.Build();
    // With 37 filler bytes "Demo" ends at 41. Another 37 and the eight bytes of "7A3F09C2" give
    // 86.
    const std::string filler(37, 'x');
    struct {
        const char *label;
        std::string line;
        std::string found;
        int64_t ended;
    } cases[] = {
        {"at each place", filler + "Demo" + filler + "7A3F09C2", "41:0 86:1 ", 86},
        {"nothing", filler + filler, "", 74},
        {"folded", filler + "DEMO.H", "43:2 ", 43},
        {"a zero in front", filler + "\0"s + "Demo", "", 37},
        {"a zero right behind", filler + "Dem\0o", "", 40},
        {"only the end", "xxxxxxDemo", "10:0 ", 10},
        {"near misses", filler + "Dem-DEMO-7A3F09C3-demo.g-dEMO.H", "68:2 ", 68},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Sixteen shifts move each case through sixteen successive offsets. The shift is taken off
        // the reported ends, so that one expected text serves them all.
        for (int shift = 0; shift < 16; ++shift) {
            const std::string line = std::string((size_t)shift, '-') + c.line;
            std::string found;
            const int64_t ended = set.ForEachMatch(line.data(), 0, (int64_t)line.size(), [&](int64_t end, int index) {
                found += std::to_string(end - shift) + ":" + std::to_string(index) + " ";
                return true;
            });
            EXPECT_EQ(c.found, found) << shift;
            EXPECT_EQ(c.ended + shift, ended) << shift;
        }
    }
}

TEST(LiteralSet, StringsThatFoldCaseBesideExactOnes)
{
    // The rewriter's set: three exact name forms ranked, item names folding
    // case listed apart.
    CLiteralSet<char> set;
    for (const char *exact : {"Demo", "DEMO", "demo"})
        set.Add(exact, 4);
    // These get the indexes 3 to 6. "Demo.H" equals "demo.h" once case is folded, so 5 does not
    // turn up in the results.
    for (const char *folded : {"demo.h", "DEMO", "Demo.H", "dx"})
        set.Add(folded, (int)strlen(folded), true);
    set.Build();
    struct Case {
        const char *label;
        std::string line, steps, unranked;
    } cases[] = {
        {"exact forms stay exact", "dEMO DeMo demo", "dEMO DeMo [2]", "4:4 9:4 14:4 "},
        {"a folded string in any case", "#include \"dEMO.h\" // Demo", "#include \"dEMO.h\" // [0]", "14:4 16:3 25:4 "},
        {"a longer folded string first at one end, an equal one never", "DX DEMO.H", "DX [1].H", "2:6 7:4 9:3 "},
        {"case-folded first pair behind a zero", "x\0DEMO"s, "x\0DEMO"s, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The 3 ranks the first three strings. Hits of the others do not influence Next and are
        // collected for GetUnranked.
        CPriorityScan<char> scan(set, 3);
        scan.Start(c.line.data(), (int64_t)c.line.size());
        std::string steps, unranked;
        int64_t from = 0, at = 0;
        int index = 0;
        while (scan.Next(from, &at, &index)) {
            steps += c.line.substr((size_t)from, (size_t)(at - from)) + "[" + std::to_string(index) + "]";
            from = at + set.GetLength(index);
        }
        steps += c.line.substr((size_t)from);
        // Read after the loop has run Next to its end. Each pair is an end offset and an index,
        // and a place may count both ways: the "demo" at the end of the first line is ranked 2 and
        // unranked 14:4.
        for (auto &hit : scan.GetUnranked())
            unranked += std::to_string(hit.first) + ":" + std::to_string(hit.second) + " ";
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.unranked, unranked);
    }
}

TEST(LiteralSet, CodeUnitsAboveTheByteRange)
{
    // U+20AC, U+00FF and U+01FF share the skip table's last slot; U+0100 is in no string.
    const std::vector<std::vector<uint16_t>> strings = {{0x20AC, 'x'}, {0xFF}, {'a', 0x1FF}, {'a', 'b'}};
    CLiteralSet<uint16_t> set;
    for (const auto &s : strings)
        set.Add(s.data(), (int)s.size());
    set.Build();
    // The "a" at 3 is followed by 0x100 and must not complete a string, and the pair behind the
    // zero at 10 must not be seen.
    const std::vector<uint16_t> line = {0x100, 0x20AC, 'x', 'a', 0x100, 0xFF, 'a', 0x1FF, 'a', 'b', 0, 'a', 'b'};
    CPriorityScan<uint16_t> scan(set);
    scan.Start(line.data(), (int64_t)line.size());
    std::vector<std::pair<int64_t, int>> steps;
    int64_t from = 0, at = 0;
    int index = 0;
    while (scan.Next(from, &at, &index)) {
        steps.emplace_back(at, index);
        from = at + set.GetLength(index);
    }
    EXPECT_EQ((std::vector<std::pair<int64_t, int>>{{1, 0}, {5, 1}, {6, 2}, {8, 3}}), steps);
}

TEST(LiteralSet, RefusedStrings)
{
    CLiteralSet<char> set;
    // Neither the empty string nor one with a zero inside takes an index, so "a" still becomes 0.
    EXPECT_EQ(-1, set.Add("", 0));
    EXPECT_EQ(-1, set.Add("a\0b", 3));
    EXPECT_EQ(0, set.Add("a", 1));
    set.Build();
    EXPECT_EQ(-1, set.Add("b", 1));
    EXPECT_EQ(1, set.GetCount());

    // A set without strings can be built and scanned, and the line comes back unchanged.
    CLiteralSet<char> empty;
    empty.Build();
    EXPECT_EQ("abc", Steps(empty, "abc"));
}

TEST(LiteralSet, ThousandsOfGuidPrefixesAsThePlainLoopFindsThem)
{
    // Wide first levels (dense rows) and long narrow tails, as with many projects.
    std::mt19937 random(7);
    std::vector<std::string> strings = {"Demo", "DEMO", "demo"};
    for (int i = 0; i < 3000; ++i) {
        char prefix[16];
        // The first thousand values stay below 0x10000, so these prefixes share "0000" and differ
        // in the last four digits, while the others spread over all eight. Eight digits, the dash
        // and the terminator fit in 16 bytes.
        snprintf(prefix, sizeof prefix, "%08X-", (unsigned)random() % (i < 1000 ? 0x10000u : 0xFFFFFFFFu));
        strings.push_back(prefix);
    }
    CLiteralSet<char> set = ByteSet(strings);
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int k = 0; k < 6; ++k) {
            const std::string &s = strings[random() % strings.size()];
            // Half the pieces are whole strings, the others proper prefixes, possibly empty, which
            // start a match without finishing it.
            line += random() % 2 ? s : s.substr(0, random() % s.size());
            // A zero digit may join the next piece into a different prefix. The remainder of 5
            // keeps off the literal's terminator, which would end the line early.
            line += "{0000"[random() % 5];
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(PlainSteps(strings, line), Steps(set, line));
    }
}
