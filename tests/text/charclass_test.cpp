// Tests of the character class tables and the byte-string primitives.
// The expected tables are rebuilt here from the documented class descriptions, range by
// range, so that a wrong bit in the implementation's literal tables shows up.
#include "text/charclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both ends are included. The loops count in unsigned, so a range ending at 0xFF stops at 256 and
// does not wrap round as a byte counter would.
struct ByteRange {
    unsigned first, last;
};

// Ties one class constant to the bytes that must carry it. The name serves only to label a
// failure.
struct ClassBit {
    const char *name;
    uint32_t bit;
    std::vector<ByteRange> bytes;
};

// The bit table, written as ranges of bytes.
std::vector<ClassBit> ClassBits()
{
    // A byte may fall under several classes: '0' is listed as digit, binary digit and octal digit,
    // and its table entry has to hold all three bits. A new class or a moved byte needs its range
    // changed here as well.
    return {
        {"CC_DIGIT", CC_DIGIT, {{'0', '9'}}},
        {"CC_UPPER", CC_UPPER, {{'A', 'Z'}}},
        {"CC_LOWER", CC_LOWER, {{'a', 'z'}}},
        {"CC_UNDERSCORE", CC_UNDERSCORE, {{'_', '_'}}},
        {"CC_HIGH", CC_HIGH, {{0x80, 0xBF}, {0xDE, 0xDE}, {0xFE, 0xFF}}},
        {"CC_TAB", CC_TAB, {{0x09, 0x09}}},
        {"CC_EOL", CC_EOL, {{0x0A, 0x0A}, {0x0D, 0x0D}}},
        {"CC_SPACE", CC_SPACE, {{0x20, 0x20}}},
        {"CC_QUOTE", CC_QUOTE, {{0x22, 0x22}}},
        {"CC_DOT", CC_DOT, {{'.', '.'}}},
        {"CC_APOSTROPHE", CC_APOSTROPHE, {{0x27, 0x27}}},
        {"CC_DOLLAR", CC_DOLLAR, {{'$', '$'}}},
        {"CC_COMMA", CC_COMMA, {{',', ','}}},
        {"CC_SEMICOLON", CC_SEMICOLON, {{';', ';'}}},
        {"CC_AT", CC_AT, {{0x40, 0x40}}},
        {"CC_AMPERSAND", CC_AMPERSAND, {{'&', '&'}}},
        {"CC_BINDIGIT", CC_BINDIGIT, {{'0', '1'}}},
        {"CC_OCTDIGIT", CC_OCTDIGIT, {{'0', '7'}}},
        {"CC_HEXLETTER", CC_HEXLETTER, {{'A', 'F'}, {'a', 'f'}}},
        {"CC_HASH", CC_HASH, {{'#', '#'}}},
        {"CC_BACKSLASH", CC_BACKSLASH, {{0x5C, 0x5C}}},
        {"CC_SLASH", CC_SLASH, {{'/', '/'}}},
        {"CC_COLON", CC_COLON, {{':', ':'}}},
        {"CC_STAR", CC_STAR, {{'*', '*'}}},
        {"CC_QUESTION", CC_QUESTION, {{'?', '?'}}},
        {"CC_MINUS", CC_MINUS, {{'-', '-'}}},
        {"CC_PLUS", CC_PLUS, {{'+', '+'}}},
        {"CC_PERCENT", CC_PERCENT, {{'%', '%'}}},
        {"CC_UPPER8", CC_UPPER8, {{0xC0, 0xDD}}},
        {"CC_LOWER8", CC_LOWER8, {{0xDF, 0xFD}}},
        {"CC_OTHER",
         CC_OTHER,
         {{0x01, 0x08},
          {0x0B, 0x0C},
          {0x0E, 0x1F},
          {'!', '!'},
          {'(', ')'},
          {'<', '>'},
          {'[', '['},
          {']', '^'},
          {0x60, 0x60},
          {'{', '~'},
          {0x7F, 0x7F}}},
        {"CC_NUL", CC_NUL, {{0x00, 0x00}}},
    };
}

TEST(CharClass, EveryEntryMatchesTheBitTable)
{
    // Collects the bits of each byte by OR, so overlapping classes add up and the order of the
    // list does not matter.
    uint32_t expected[256] = {};
    for (const ClassBit &cls : ClassBits())
        for (const ByteRange &r : cls.bytes)
            for (unsigned b = r.first; b <= r.last; ++b)
                expected[b] |= cls.bit;
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
        // Compares the whole entry, so a surplus bit fails just as a missing one does.
        EXPECT_EQ(expected[b], g_CharClass[b]);
        EXPECT_NE(0u, g_CharClass[b]) << "every byte has at least one bit";
    }
}

TEST(CharClass, EachBitIsOneNamedConstant)
{
    uint32_t all = 0;
    for (const ClassBit &cls : ClassBits()) {
        SCOPED_TRACE(cls.name);
        // Each constant must be a single bit. Together with the overlap check and the final full
        // mask, this proves that the classes use each of the 32 bits exactly once.
        EXPECT_EQ(1, __builtin_popcount(cls.bit));
        // Checked before the bit is added to the set, as it would otherwise always collide with
        // itself.
        EXPECT_EQ(0u, all & cls.bit);
        all |= cls.bit;
    }
    EXPECT_EQ(0xFFFFFFFFu, all);
}

TEST(CharClass, CombinedAndSingleBitEntries)
{
    // Pins some entries to literal numbers, independent of the range list above. '0' has
    // 0x00030001: the digit bit 0x1, the binary digit bit 0x10000 and the octal digit bit 0x20000.
    // '2' lacks the binary one and gives 0x00020001.
    struct {
        const char *label;
        unsigned first, last;
        uint32_t value;
    } cases[] = {
        {"0 and 1", '0', '1', 0x00030001}, {"2..7", '2', '7', 0x00020001},  {"8 and 9", '8', '9', 0x00000001},
        {"A..F", 'A', 'F', 0x00040002},    {"a..f", 'a', 'f', 0x00040004},  {"G..Z", 'G', 'Z', CC_UPPER},
        {"g..z", 'g', 'z', CC_LOWER},      {"0xDE", 0xDE, 0xDE, CC_HIGH},   {"0xFE..0xFF", 0xFE, 0xFF, CC_HIGH},
        {"0xD7", 0xD7, 0xD7, CC_UPPER8},   {"0xF7", 0xF7, 0xF7, CC_LOWER8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (unsigned b = c.first; b <= c.last; ++b)
            EXPECT_EQ(c.value, g_CharClass[b]) << "byte " << b;
    }
    for (unsigned b = 0; b < 256; ++b) {
        // Digits and the letters A to F in both cases are where numeric classes overlap the basic
        // ones. Outside them an entry has exactly one bit.
        bool digitOrHexLetter = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
        if (!digitOrHexLetter) {
            EXPECT_EQ(1, __builtin_popcount(g_CharClass[b])) << "byte " << b;
        }
    }
}

TEST(CharClass, NamedMasks)
{
    struct {
        const char *label;
        uint32_t mask, value;
    } cases[] = {
        {"CC_WORD", CC_WORD, CC_DIGIT | CC_UPPER | CC_LOWER | CC_UNDERSCORE | CC_UPPER8 | CC_LOWER8},
        {"CC_WHITE", CC_WHITE, CC_TAB | CC_EOL | CC_SPACE},
        {"CC_BLANK", CC_BLANK, CC_TAB | CC_SPACE},
        {"CC_EOL", CC_EOL, 0x40},
        {"CC_ALNUM", CC_ALNUM, CC_DIGIT | CC_UPPER | CC_LOWER},
        {"CC_HEXDIGIT", CC_HEXDIGIT, CC_DIGIT | CC_HEXLETTER},
        {"CC_WILDCARD", CC_WILDCARD, CC_BACKSLASH | CC_STAR | CC_QUESTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value, c.mask);
        // A mask without the NUL bit makes a span over its class stop at the terminator. With the
        // bit included, a scan would run on past the end of a C string.
        EXPECT_EQ(0u, c.mask & CC_NUL);
    }
}

TEST(CharClass, IsCharClass)
{
    // The 8-bit letter classes are plain ranges, so the multiplication sign 0xD7 counts as a word
    // character, while 0xDE and 0xFF, which belong to CC_HIGH, do not.
    struct {
        const char *label;
        unsigned char byte;
        uint32_t mask;
        bool in;
    } cases[] = {
        {"A umlaut is a word char", 0xC4, CC_WORD, true},
        {"thorn 0xDE is not", 0xDE, CC_WORD, false},
        {"y diaeresis 0xFF is not", 0xFF, CC_WORD, false},
        {"multiplication sign 0xD7 is", 0xD7, CC_WORD, true},
        {"sharp s 0xDF is", 0xDF, CC_WORD, true},
        {"underscore is", '_', CC_WORD, true},
        {"minus is not", '-', CC_WORD, false},
        {"CR is white", '\r', CC_WHITE, true},
        {"vertical tab is not white", 0x0B, CC_WHITE, false},
        {"LF is a line end", '\n', CC_EOL, true},
        {"tab is blank", '\t', CC_BLANK, true},
        {"f is a hex digit", 'f', CC_HEXDIGIT, true},
        {"g is not", 'g', CC_HEXDIGIT, false},
        {"backslash is a wildcard", '\\', CC_WILDCARD, true},
        {"slash is not", '/', CC_WILDCARD, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The function returns the matching bits and not 0 or 1, so the result is reduced to a
        // truth value before the comparison.
        EXPECT_EQ(c.in, IsCharClass(c.byte, c.mask) != 0);
    }
    // The class bit itself comes back, so a caller can test against a wide mask and still see
    // which class matched.
    EXPECT_EQ(CC_UPPER8, IsCharClass(0xC4, CC_WORD));
}

TEST(CharClass, DigitValueTable)
{
    for (unsigned b = 0; b < 256; ++b) {
        // 127 marks a byte that is no digit. Real values end at 35 for z, so one comparison with
        // the number base rejects both digits too large for the base and other bytes.
        unsigned expected = 127;
        if (b >= '0' && b <= '9')
            expected = b - '0';
        else if (b >= 'A' && b <= 'Z')
            expected = b - 'A' + 10;
        else if (b >= 'a' && b <= 'z')
            expected = b - 'a' + 10;
        EXPECT_EQ(expected, g_DigitValue[b]) << "byte " << b;
    }
}

TEST(CharClass, NaturalOrderTable)
{
    // Accented bytes go to their base letter with the case kept: 0xC4 becomes 'A' and 0xE4 becomes
    // 'a'. This table does not make upper and lower case equal; CompareNatural does that in
    // addition.
    struct {
        unsigned first, last;
        unsigned char to;
    } map[] = {
        {0xC0, 0xC6, 'A'},  {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'D'},
        {0xD1, 0xD1, 'N'},  {0xD2, 0xD6, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'}, {0xDF, 0xDF, 's'},
        {0xE0, 0xE6, 'a'},  {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'd'},
        {0xF1, 0xF1, 'n'},  {0xF2, 0xF6, 'o'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'y'}, {0xFF, 0xFF, 'y'},
        {0xFE, 0xFE, 0xDE}, {0x81, 0x81, 'u'}, {0x82, 0x82, 'e'}, {0x83, 0x86, 'a'}, {0x88, 0x8A, 'e'},
        {0x8B, 0x8D, 'i'},  {0x8E, 0x8F, 'A'}, {0x90, 0x90, 'E'}, {0x94, 0x95, 'o'}, {0x96, 0x97, 'u'},
        {0x99, 0x99, 'U'},  {0xA0, 0xA0, 'a'}, {0xA1, 0xA1, 'i'}, {0xA2, 0xA2, 'o'}, {0xA3, 0xA3, 'u'},
        {0xA4, 0xA4, 'n'},  {0xA5, 0xA5, 'N'},
    };
    unsigned expected[256];
    // Starts from the identity, so a byte missing from the map above is expected to stand for
    // itself.
    for (unsigned b = 0; b < 256; ++b)
        expected[b] = b;
    // Each range writes its target directly without following it through the table, so the order
    // of the entries has no effect.
    for (const auto &m : map)
        for (unsigned b = m.first; b <= m.last; ++b)
            expected[b] = m.to;
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(expected[b], g_NaturalOrder[b]) << "byte " << b;
}

TEST(CharClass, Spans)
{
    const char abcEolDef[] = "abc\r\ndef";
    // The NUL sits at index 2 with two more bytes behind it, which shows whether a span stops
    // there or crosses it. The limits used below do not go past 5, the length of the literal
    // without its own terminator.
    const char abNulCd[] = "ab\0cd";
    struct {
        const char *label;
        // The spans are computed while the array is being filled, so the loop below only compares
        // numbers. A crash inside a span would therefore come without a case label.
        int got, expected;
    } cases[] = {
        {"SpanClass white", SpanClass("  \tx", CC_WHITE), 3},
        {"SpanClass alnum", SpanClass("12AB-", CC_ALNUM), 4},
        {"SpanClass stops at NUL", SpanClass("", CC_WORD), 0},
        {"SpanClass word with accents", SpanClass("\xC4rger\xDE", CC_WORD), 5},
        {"SpanNotClassN EOL", SpanNotClassN(abcEolDef, CC_EOL, 100), 3},
        {"SpanNotClassN stops at NUL", SpanNotClassN(abNulCd, CC_EOL, 5), 2},
        {"SpanNotClassN limit 1", SpanNotClassN(abNulCd, CC_EOL, 1), 1},
        {"SpanNotClassN mask with CC_NUL crosses NUL", SpanNotClassN(abNulCd, CC_EOL | CC_NUL, 5), 5},
        {"SpanNotClass EOL", SpanNotClass(abcEolDef, CC_EOL), 3},
        {"SpanNotClass stops at NUL", SpanNotClass(abNulCd, CC_EOL), 2},
        {"SpanClassN limit", SpanClassN("aaaa", CC_LOWER, 2), 2},
        {"SpanClassN stops at NUL", SpanClassN("aa", CC_LOWER, 10), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, c.got);
    }
}

TEST(CharClass, SpansWithNoLimitReadNothing)
{
    // A null text would crash on the first read: a limit below 1 reads nothing.
    EXPECT_EQ(0, SpanClassN(nullptr, CC_WORD, 0));
    // Negative limits are tried as well as 0: a loop that counted down until it met exactly zero
    // would run on from -5.
    EXPECT_EQ(0, SpanClassN(nullptr, CC_WORD, -5));
    EXPECT_EQ(0, SpanNotClassN(nullptr, CC_WORD, 0));
    EXPECT_EQ(0, SpanNotClassN(nullptr, CC_WORD, -1));
}

TEST(CharClass, ParseHex)
{
    struct {
        const char *label, *text;
        // -1 means no limit. Otherwise the limit counts all bytes read, blanks included: with 4,
        // the text " \t123" spends two on blanks and two on digits and gives 0x12.
        int limit;
        // Nine digits overflow by shifting the oldest out at the top: 7FFFFFFF8 loses its leading
        // 7 and leaves 0xFFFFFFF8.
        uint32_t value;
    } cases[] = {
        {"blanks then mixed case", "  1a2B", -1, 0x1A2B},
        {"wraps at 32 bits", "7FFFFFFF8", -1, 0xFFFFFFF8u},
        {"no digit", "g1", -1, 0},
        {"limit runs out in blanks", "   ", 3, 0},
        {"limit runs out in blanks before digits", "   12", 3, 0},
        {"limit counts blanks", " \t123", 4, 0x12},
        {"limit 0", "12", 0, 0},
        {"no 0x prefix", "0x1F", -1, 0},
        {"stops at high byte",
         "1\xC4"
         "2",
         -1, 1},
        {"stops at NUL", "ff", -1, 0xFF},
        {"full 32 bits", "FFFFFFFF", -1, 0xFFFFFFFFu},
        {"digits after limit ignored", "12345", 2, 0x12},
        {"empty", "", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value, ParseHex(c.text, c.limit));
    }

    // A limit that ends with the text: no byte behind it is read (an
    // unterminated heap block lets the address sanitizer see it).
    for (const char *text : {"  ", "1a"}) {
        // Copies two bytes without a terminator, so a parser that looks for the next digit before
        // it checks the limit reads outside the block.
        std::vector<char> block(text, text + 2);
        EXPECT_EQ(text[0] == ' ' ? 0u : 0x1Au, ParseHex(block.data(), 2)) << text;
    }
}

TEST(CharClass, ParseNumber)
{
    struct {
        const char *label, *text;
        uint32_t value;
        // The number of bytes consumed, prefix included. 0o18 stops before the 8 with value 1 and
        // length 3, and 0xg still consumes its prefix, giving value 0 and length 2.
        int length;
    } cases[] = {
        {"hex", "0x1f", 31, 4},
        {"hex upper prefix", "0X1F", 31, 4},
        {"binary", "0b101", 5, 5},
        {"binary stops at 2", "0b1012", 5, 5},
        {"octal", "0o17", 15, 4},
        {"octal stops at 8", "0o18", 1, 3},
        {"explicit decimal", "0d99", 99, 4},
        {"leading zeros", "007", 7, 3},
        {"hex prefix without digits", "0xg", 0, 2},
        {"hex prefix at end", "0x", 0, 2},
        {"lone zero", "0", 0, 1},
        {"zero then letter", "0a", 0, 1},
        {"plain decimal", "123abc", 123, 3},
        {"wraps at 32 bits", "4294967297", 1, 10},
        {"hex wraps", "0x1FFFFFFFF", 0xFFFFFFFFu, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Starts at -1 so that a length which is never stored cannot pass for a real one.
        int length = -1;
        EXPECT_EQ(c.value, ParseNumber(c.text, 0, &length));
        EXPECT_EQ(c.length, length);
    }
}

TEST(CharClass, NumberToText)
{
    struct {
        int32_t value;
        const char *text;
    } cases[] = {
        {-42, "-42"}, {0, "0"}, {7, "7"}, {1000, "1000"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly enough for the longest result, the 11 characters of -2147483648 and the
        // terminator.
        char buffer[12];
        // Leaves no zero byte in the buffer, so the string comparison fails if the terminator is
        // not written.
        memset(buffer, 'x', sizeof buffer);
        // The returned length leaves out the terminator.
        EXPECT_EQ((int)strlen(c.text), NumberToText(c.value, buffer, 0));
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(CharClass, FindNoCase)
{
    // For the second candidate, "ABC" fails at index 0 when its C meets the A at index 2, and the
    // search must take up that A as a new start. The brackets '[' and '{' differ by 0x20 like a
    // letter pair, so folding by that bit alone would wrongly match them.
    struct {
        const char *label, *text, *string;
        int index;
    } cases[] = {
        {"tag", "x<projectguid>", "<ProjectGuid>", 1},
        {"empty string", "abc", "", 0},
        {"empty string in empty text", "", "", 0},
        {"absent", "abc", "d", -1},
        {"empty text", "", "a", -1},
        {"string longer than text tail", "xa", "abcdef", -1},
        {"at start", "Hello", "hE", 0},
        {"at end", "xxHELLO", "lo", 5},
        {"second candidate", "abAbc", "ABC", 2},
        {"accents not folded", "\xE4", "\xC4", -1},
        {"brackets are not letters", "[", "{", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.index, FindNoCase(c.text, c.string));
    }
}

TEST(CharClass, FindInBuffer)
{
    // A string of n bytes can start no later than length - n. In "abx\0" with "bx" that is index
    // 2, so the NUL at 3 never ends the search. In "x\0ab" the NUL at index 1 is itself a possible
    // start and ends it before "ab".
    struct {
        const char *label;
        std::string text;
        const char *string;
        // An empty string is found at 0 only if the text has at least one byte; with length 0 the
        // result is -1. FindNoCase differs here and returns 0 for an empty text too.
        int length, index;
    } cases[] = {
        {"found", "xyzab", "ab", 5, 3},
        {"cut off by length", "xyzab", "ab", 4, -1},
        {"NUL at candidate start ends", std::string("x\0ab", 4), "ab", 4, -1},
        {"NUL after the last candidate start is not examined", std::string("abx\0", 4), "bx", 4, 1},
        {"empty string, text", "abc", "", 3, 0},
        {"empty string, no text", "", "", 0, -1},
        {"text shorter than string", "ab", "abc", 2, -1},
        {"negative length", "ab", "a", -1, -1},
        {"case-sensitive", "AB", "ab", 2, -1},
        {"whole text", "abc", "abc", 3, 0},
        {"binary bytes", "\x01\xFF\x80", "\xFF\x80", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // An exact-size copy, so that ASan catches a read past the length.
        std::vector<char> text(c.text.begin(), c.text.end());
        // The text has no terminator, so the length alone may end the search.
        EXPECT_EQ(c.index, FindInBuffer(text.data(), c.string, c.length));
    }
}

TEST(CharClass, CountedComparisons)
{
    // Folding goes to lower case, which decides where '_' (0x5F) falls: with case it follows 'Z'
    // (0x5A), without case it precedes 'z' (0x7A). Changing the direction of folding would reorder
    // sorted data.
    struct {
        const char *label, *a, *b;
        // A count of 0 or less compares nothing and yields 0. A NUL does not end the comparison,
        // so "a\0b" and "a\0c" differ in their third byte.
        int count, noCase, sign;
    } cases[] = {
        {"abc < abd", "abc", "abd", 3, 0, -1},
        {"ABC = abc without case", "ABC", "abc", 3, 1, 0},
        {"A before a with case", "ABC", "abc", 3, 0, -1},
        {"_ < Z without case (Z folds to z)", "_", "Z", 1, 1, -1},
        {"_ > Z with case", "_", "Z", 1, 0, 1},
        {"count 0", "a", "b", 0, 0, 0},
        {"count 0 without case", "a", "b", 0, 1, 0},
        {"negative count", "a", "b", -3, 1, 0},
        {"unsigned bytes", "\x80", "\x7F", 1, 0, 1},
        {"unsigned bytes without case", "\x80", "\x7F", 1, 1, 1},
        {"accents not folded", "\xC4", "\xE4", 1, 1, -1},
        {"embedded NUL compared", "a\0b", "a\0c", 3, 1, -1},
        {"only count bytes", "abX", "abY", 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Compared without Sign, so the function has to return exactly -1, 0 or 1 and not just any
        // number of the right sign.
        EXPECT_EQ(c.sign, CompareN(c.a, c.b, c.count, c.noCase));
        // The cases without case are also run through CompareNoCaseN, which must agree with
        // CompareN.
        if (c.noCase) {
            EXPECT_EQ(c.sign, CompareNoCaseN(c.a, c.b, c.count));
        }
    }
}

// Reduces a comparison result to -1, 0 or 1, so that the tests of CompareNatural depend on its
// sign alone and not on the size of the number.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(CharClass, CompareNatural)
{
    // Digit runs compare by value, so a2 precedes a10, and a 0x prefix counts: 0x10 is 16 and
    // follows 15. Runs of equal value but different length fall back to the characters: a1b
    // follows a01c because '1' is greater than '0', although b precedes c.
    struct {
        const char *label, *a, *b;
        // In the last case 4294967296 wraps to 0 in 32 bits and so equals the other number; the
        // leading '4' against '0' then gives the order.
        int sign;
    } cases[] = {
        {"a2 before a10", "a2", "a10", -1},
        {"Abc equals abc", "Abc", "abc", 0},
        {"Aerger equals arger", "\xC4rger", "arger", 0},
        {"a.b before a_b", "a.b", "a_b", -1},
        {"dir\\x before dir.x", "dir\\x", "dir.x", -1},
        {"dir/x equals dir\\x", "dir/x", "dir\\x", 0},
        {"file before file.txt", "file", "file.txt", -1},
        {"file9 before file10", "file9", "file10", -1},
        {"x010 before x10", "x010", "x10", -1},
        {"sharp s equals s", "\xDF", "s", 0},
        {"sharp s equals S", "\xDF", "S", 0},
        {"_ sorts like a space", "a_b", "a b", 0},
        {". before space", "a.b", "a b", -1},
        {"separator before .", "a/b", "a.b", -1},
        {"equal values, different lengths: the rest decides", "a1b", "a01c", 1},
        {"hex value", "0x10", "15", 1},
        {"hex digits without case", "0x1F", "0X1f", 0},
        {"same number continues", "v12a", "v12b", -1},
        {"empty before anything", "", "a", -1},
        {"both empty", "", "", 0},
        {"0xFE sorts as 0xDE", "\xFE", "\xDE", 0},
        {"0xC0 equals 0xE0", "\xC0", "\xE0", 0},
        {"e acute equals E", "\xE9", "E", 0},
        {"0x8E equals a", "\x8E", "a", 0},
        {"digit against letter", "1", "a", -1},
        {"wrapped equal values: the rest decides", "4294967296", "0", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.sign, Sign(CompareNatural(c.a, c.b)));
        // Swapping the arguments must turn the sign round. std::sort relies on this, since its
        // behaviour is undefined when the comparison contradicts itself.
        EXPECT_EQ(-c.sign, Sign(CompareNatural(c.b, c.a)));
    }
}

TEST(CharClass, CompareNaturalSortsFileNames)
{
    // No two of these names compare equal, so std::sort, which does not keep the order of equal
    // elements, has only one possible result.
    std::vector<std::string> names = {"file10.txt", "File2.txt", "file1.txt",  "file.txt", "file_a.txt",
                                      "dir\\x",     "dir.x",     "\xC4rger.c", "arger.d",  "zeta"};
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return CompareNatural(a.c_str(), b.c_str()) < 0; });
    // The accented first name equals "arger" up to the dot, so .c against .d decides. A dot
    // precedes an underscore and both precede digits, which places file.txt and file_a.txt ahead
    // of the numbered files.
    std::vector<std::string> expected = {"\xC4rger.c", "arger.d",   "dir\\x",    "dir.x",      "file.txt",
                                         "file_a.txt", "file1.txt", "File2.txt", "file10.txt", "zeta"};
    EXPECT_EQ(expected, names);
}

TEST(CharClass, FormatText)
{
    char buffer[16];
    // Eight digits padded with zeros, in upper case, and the dash make 9 characters; the
    // terminator is not counted.
    EXPECT_EQ(9, FormatText(buffer, sizeof buffer, "%08X-", 0x1A2Bu));
    EXPECT_STREQ("00001A2B-", buffer);
    EXPECT_EQ(9, FormatText(buffer, sizeof buffer, "%08X-", 0xDEADBEEFu));
    EXPECT_STREQ("DEADBEEF-", buffer);

    struct {
        const char *label;
        // The size includes the terminator. "hello" needs 6; with 5 the result is -1, but the
        // buffer still holds the terminated beginning "hell", so a caller may show the cut text.
        int size, result;
        const char *text;
    } cases[] = {
        {"exact fit", 6, 5, "hello"},
        {"one byte short", 5, -1, "hell"},
        {"size 1", 1, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A block of exactly the given size, so the address sanitizer catches a terminator written
        // one byte too far.
        std::vector<char> exact(c.size, 'x');
        EXPECT_EQ(c.result, FormatText(exact.data(), c.size, "%s", "hello"));
        EXPECT_STREQ(c.text, exact.data());
    }
    // Marks the first byte, so that a terminator written despite a size of 0 or -1 is noticed.
    buffer[0] = 'x';
    EXPECT_EQ(-1, FormatText(buffer, 0, "%d", 1));
    EXPECT_EQ(-1, FormatText(buffer, -1, "%d", 1));
    EXPECT_EQ('x', buffer[0]) << "size below 1 writes nothing";
    // An empty result returns 0, which sets it apart from the -1 for text that did not fit.
    EXPECT_EQ(0, FormatText(buffer, sizeof buffer, "%s", ""));
    EXPECT_STREQ("", buffer);
}

// The expected upper-case form of a byte, written as rules and independent of the library's own
// folding. Most pairs lie 0x20 apart; the division sign 0xF7 sits in that range without being a
// letter, and 0xDF lies below it, so both stay as they are.
unsigned char UpperByte(unsigned b)
{
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7))
        return (unsigned char)(b - 0x20);
    // These four pairs have other distances, 0x10 for the first three and 0x60 for 0xFF, so they
    // need entries of their own.
    switch (b) {
    case 0x9A:
        return 0x8A;
    case 0x9C:
        return 0x8C;
    case 0x9E:
        return 0x8E;
    case 0xFF:
        return 0x9F;
    }
    return (unsigned char)b;
}

TEST(CharClass, AnsiUpperAndLower)
{
    // Holds all byte values, with the NUL in first place. The folding functions take a length, so
    // the NUL must not stop them.
    std::string all(256, '\0');
    for (unsigned b = 0; b < 256; ++b)
        all[b] = (char)b;
    std::string upper = all, lower = all;
    AnsiUpper(&upper[0], 256);
    AnsiLower(&lower[0], 256);
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
        EXPECT_EQ(UpperByte(b), (unsigned char)upper[b]);
        // Lower is the inverse of upper on the upper-case images.
        unsigned char expectedLower = (unsigned char)b;
        // Finds the lower-case form by looking for another byte whose upper form is b. No two
        // other bytes share an upper form, so at most one is found: 0x9F gives 0xFF. Without a
        // match, as for lower-case letters and signs, b itself is expected.
        for (unsigned l = 0; l < 256; ++l)
            if (l != b && UpperByte(l) == b)
                expectedLower = (unsigned char)l;
        EXPECT_EQ(expectedLower, (unsigned char)lower[b]);
    }
    struct {
        // The literals are cut after some escapes because a hex escape takes in all hex digits
        // that follow: \xFC directly before "ber" would read the b and e as part of the number.
        const char *label, *text, *upperText, *lowerText;
    } cases[] = {
        {"German",
         "\xC4rger \xFC"
         "ber Stra\xDF"
         "e",
         "\xC4RGER \xDC"
         "BER STRA\xDF"
         "E",
         "\xE4rger \xFC"
         "ber stra\xDF"
         "e"},
        {"signs stay", "\xD7\xF7", "\xD7\xF7", "\xD7\xF7"},
        {"y diaeresis", "\xFF", "\x9F", "\xFF"},
        {"OE ligature", "\x9C", "\x8C", "\x9C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Both functions work in place and keep the length, so each gets its own copy. The sharp s
        // stays one byte in either direction.
        std::string u = c.text, l = c.text;
        AnsiUpper(&u[0], (int)u.size());
        AnsiLower(&l[0], (int)l.size());
        EXPECT_EQ(c.upperText, u);
        EXPECT_EQ(c.lowerText, l);
    }
    // Words of ASCII are folded at once: at every start and length, mixed with
    // other bytes, the result is that of each byte alone.
    const std::string mixed = "path/to\\File_Name.vcxproj \xE4rger azAZ@[`{ \x80\xFF" "end of it";
    // The eight starts shift each character through the places of an eight-byte group, and the
    // lengths vary how many bytes are left over at the end. The characters @ [ ` { are the direct
    // neighbours of the two letter ranges, where a range check that is off by one shows.
    for (size_t at = 0; at < 8; ++at)
        for (size_t length = 0; at + length <= mixed.size(); ++length) {
            std::string u = mixed.substr(at, length), expected = u;
            for (char &c : expected)
                c = (char)AnsiUpperOf((unsigned char)c);
            // For length 0 the address is that of the string's terminator, which must stay
            // unchanged.
            AnsiUpper(&u[0], (int)u.size());
            // Stops at the first difference and prints start and length, since one mistake would
            // otherwise be reported for a large number of combinations.
            ASSERT_EQ(expected, u) << at << " " << length;
        }
    // With a length of 0 or less the pointer must not be read. There is nothing to compare; a
    // crash would be the failure.
    AnsiUpper(nullptr, 0);
    AnsiLower(nullptr, -1);
}

}  // namespace
