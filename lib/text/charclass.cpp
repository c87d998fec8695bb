// Byte classes of code page 1252 and the byte-string
// primitives built on them: spans, counted comparisons, the natural file-name
// order, substring finders, number parsing and writing, bounded formatting.
#include "text/charclass.h"

#include <cstdio>
#include <cstring>

// One entry per unsigned byte, with the class bits of charclass.h. Every byte has
// at least one bit, so a span never mistakes an unlisted byte for a class.
const uint32_t g_CharClass[256] = {
    0x80000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000,  // 0x00
    0x40000000, 0x00000020, 0x00000040, 0x40000000, 0x40000000, 0x00000040, 0x40000000, 0x40000000,  // 0x08
    0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000,  // 0x10
    0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000,  // 0x18
    0x00000080, 0x40000000, 0x00000100, 0x00080000, 0x00000800, 0x08000000, 0x00008000, 0x00000400,  // 0x20
    0x40000000, 0x40000000, 0x00800000, 0x04000000, 0x00001000, 0x02000000, 0x00000200, 0x00200000,  // 0x28
    0x00030001, 0x00030001, 0x00020001, 0x00020001, 0x00020001, 0x00020001, 0x00020001, 0x00020001,  // 0x30
    0x00000001, 0x00000001, 0x00400000, 0x00002000, 0x40000000, 0x40000000, 0x40000000, 0x01000000,  // 0x38
    0x00004000, 0x00040002, 0x00040002, 0x00040002, 0x00040002, 0x00040002, 0x00040002, 0x00000002,  // 0x40
    0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002,  // 0x48
    0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002, 0x00000002,  // 0x50
    0x00000002, 0x00000002, 0x00000002, 0x40000000, 0x00100000, 0x40000000, 0x40000000, 0x00000008,  // 0x58
    0x40000000, 0x00040004, 0x00040004, 0x00040004, 0x00040004, 0x00040004, 0x00040004, 0x00000004,  // 0x60
    0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004,  // 0x68
    0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004, 0x00000004,  // 0x70
    0x00000004, 0x00000004, 0x00000004, 0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000,  // 0x78
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0x80
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0x88
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0x90
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0x98
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0xA0
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0xA8
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0xB0
    0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010, 0x00000010,  // 0xB8
    0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000,  // 0xC0
    0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000,  // 0xC8
    0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000,  // 0xD0
    0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x00000010, 0x20000000,  // 0xD8
    0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000,  // 0xE0
    0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000,  // 0xE8
    0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000,  // 0xF0
    0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x20000000, 0x00000010, 0x00000010,  // 0xF8
};

// '0'..'9' are 0..9, 'A'..'Z' and 'a'..'z' are 10..35, everything else 127,
// which stops every parse whatever its base.
const uint8_t g_DigitValue[256] = {
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x00
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x10
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x20
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   127, 127, 127, 127, 127, 127,  // 0x30
    127, 10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,   // 0x40
    25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  127, 127, 127, 127, 127,  // 0x50
    127, 10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,   // 0x60
    25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  127, 127, 127, 127, 127,  // 0x70
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x80
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x90
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xA0
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xB0
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xC0
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xD0
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xE0
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0xF0
};

// The byte each byte sorts as in CompareNatural: accented Latin-1 letters and
// the listed bytes of 0x80..0xA5 become their base letter, 0xFE becomes 0xDE,
// everything else (all of 0x00..0x7F) maps to itself.
const uint8_t g_NaturalOrder[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 0x00
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 0x10
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 0x20
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 0x30
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 0x40
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 0x50
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 0x60
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 0x70
    0x80, 0x75, 0x65, 0x61, 0x61, 0x61, 0x61, 0x87, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x41, 0x41,  // 0x80
    0x45, 0x91, 0x92, 0x93, 0x6F, 0x6F, 0x75, 0x75, 0x98, 0x55, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 0x90
    0x61, 0x69, 0x6F, 0x75, 0x6E, 0x4E, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  // 0xA0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,  // 0xB0
    0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x43, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,  // 0xC0
    0x44, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0xD7, 0xD8, 0x55, 0x55, 0x55, 0x55, 0x59, 0xDE, 0x73,  // 0xD0
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x63, 0x65, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69,  // 0xE0
    0x64, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0xF7, 0xF8, 0x75, 0x75, 0x75, 0x75, 0x79, 0xDE, 0x79,  // 0xF0
};

namespace {

const unsigned char *Bytes(const char *text)
{
    return reinterpret_cast<const unsigned char *>(text);
}

// 'A'..'Z' to 'a'..'z'; the one case fold of the counted comparisons.
unsigned FoldLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 0x20u : c;
}

// 'a'..'z' to 'A'..'Z'; FindNoCase folds this way (same equality as FoldLower).
unsigned FoldUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? c - 0x20u : c;
}

// Whole-string ASCII-folding comparison of two NUL-terminated texts: our own,
// because the C runtime's (strcasecmp, _stricmp) differs between our targets.
int CompareNoCaseZ(const unsigned char *a, const unsigned char *b)
{
    for (;; ++a, ++b) {
        unsigned x = FoldLower(*a), y = FoldLower(*b);
        if (x != y)
            return (int)x - (int)y;
        if (x == 0)
            return 0;
    }
}

// CompareNatural step 1: upper-case ASCII and Latin-1 letters get bit 0x20.
unsigned NaturalFold(unsigned char c)
{
    return (g_CharClass[c] & (CC_UPPER | CC_UPPER8)) ? (c | 0x20u) : c;
}

// CompareNatural step 5: separators first, then '.', then space and '_' alike;
// high bytes sort as their base letter in lower case.
unsigned NaturalWeight(unsigned c)
{
    if (c >= 0x80) {
        unsigned m = g_NaturalOrder[c];
        return m <= 'Z' ? m + 0x20 : m;
    }
    switch (c) {
    case '.':
        return 1;
    case '/':
    case '\\':
        return 0;
    case '_':
        return 0x20;
    default:
        return c;
    }
}

bool IsAsciiDigit(unsigned c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

namespace {

constexpr unsigned char UpperRule(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return (unsigned char)(c - 0x20);
    switch (c) {
    case 0x9A:
        return 0x8A;  // s caron
    case 0x9C:
        return 0x8C;  // oe
    case 0x9E:
        return 0x8E;  // z caron
    case 0xFF:
        return 0x9F;  // y diaeresis
    default:
        return c;  // 0xDF (sharp s) included: it has no single-byte upper case
    }
}

constexpr unsigned char LowerRule(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return (unsigned char)(c + 0x20);
    switch (c) {
    case 0x8A:
        return 0x9A;
    case 0x8C:
        return 0x9C;
    case 0x8E:
        return 0x9E;
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

template <typename Rule>
constexpr AnsiCaseMap MakeCaseMap(Rule rule)
{
    AnsiCaseMap map{};
    for (unsigned c = 0; c < 256; ++c)
        map.to[c] = rule((unsigned char)c);
    return map;
}

constexpr AnsiCaseMap kLower = MakeCaseMap(LowerRule);

// Eight bytes of ASCII in upper case at once: each byte of 'a'..'z' loses
// 0x20. Bytes below 0x80 plus 0x1F or 0x05 stay below 0x100, so no lane
// carries into the next.
uint64_t UpperAscii8(uint64_t word)
{
    const uint64_t ones = 0x0101010101010101u;
    const uint64_t atLeastA = word + (0x80 - 'a') * ones;
    const uint64_t aboveZ = word + (0x80 - 'z' - 1) * ones;
    return word - ((atLeastA & ~aboveZ & 0x80 * ones) >> 2);
}

}  // namespace

extern constexpr AnsiCaseMap g_AnsiUpper = MakeCaseMap(UpperRule);

int SpanClass(const char *text, uint32_t mask)
{
    const unsigned char *p = Bytes(text);
    int n = 0;
    while (g_CharClass[p[n]] & mask)
        ++n;
    return n;
}

int SpanClassN(const char *text, uint32_t mask, int limit)
{
    const unsigned char *p = Bytes(text);
    int n = 0;
    while (n < limit && (g_CharClass[p[n]] & mask))
        ++n;
    return n;
}

int SpanNotClass(const char *text, uint32_t mask)
{
    const unsigned char *p = Bytes(text);
    const uint32_t stop = mask ^ CC_NUL;
    int n = 0;
    while (!(g_CharClass[p[n]] & stop))
        ++n;
    return n;
}

int SpanNotClassN(const char *text, uint32_t mask, int limit)
{
    const unsigned char *p = Bytes(text);
    const uint32_t stop = mask ^ CC_NUL;
    int n = 0;
    while (n < limit && !(g_CharClass[p[n]] & stop))
        ++n;
    return n;
}

uint32_t ParseHex(const char *text, int limit)
{
    const unsigned char *p = Bytes(text);
    // A negative limit never runs out; -1 is the documented "no limit".
    const bool unlimited = limit < 0;
    // The limit is tested before each byte is read: the text may end there.
    while ((unlimited || limit > 0) && (*p == ' ' || *p == '\t')) {
        ++p;
        if (!unlimited)
            --limit;
    }
    uint32_t value = 0;
    for (; unlimited || limit > 0; ++p, --limit) {
        unsigned digit = g_DigitValue[*p];  // 127 for NUL and every byte >= 0x80
        if (digit >= 16)
            break;
        value = value * 16u + digit;
    }
    return value;
}

uint32_t ParseNumber(const char *text, uint32_t flags, int *length)
{
    (void)flags;  // 0 is the only form this system uses
    const unsigned char *p = Bytes(text);
    unsigned base = 10;
    int n = 0;
    if (p[0] == '0') {
        // p[1] exists: p[0] is not the terminator.
        switch (p[1] & ~0x20u) {
        case 'X':
            base = 16;
            n = 2;
            break;
        case 'D':
            base = 10;
            n = 2;
            break;
        case 'O':
            base = 8;
            n = 2;
            break;
        case 'B':
            base = 2;
            n = 2;
            break;
        default:
            n = 1;
            break;
        }
    }
    uint32_t value = 0;
    for (;; ++n) {
        unsigned digit = g_DigitValue[p[n]];  // NUL is 127: the parse ends at the terminator
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    if (length)
        *length = n;
    return value;
}

int NumberToText(int32_t value, char *buffer, int format)
{
    (void)format;  // only format 0, plain decimal, is provided
    // Negate as unsigned so that INT32_MIN keeps its magnitude.
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        buffer[length++] = '-';
    while (count > 0)
        buffer[length++] = digits[--count];
    buffer[length] = 0;
    return length;
}

int FindNoCase(const char *text, const char *string)
{
    const unsigned char *t = Bytes(text);
    const unsigned char *s = Bytes(string);
    if (s[0] == 0)
        return 0;
    int rest = 0;
    while (s[rest + 1])
        ++rest;
    const unsigned first = FoldUpper(s[0]);
    // CompareNoCaseN stops at the first difference and the string holds no NUL
    // in its first rest bytes, so it never reads past the text's terminator.
    for (int i = 0; t[i]; ++i)
        if (FoldUpper(t[i]) == first && CompareNoCaseN(text + i + 1, string + 1, rest) == 0)
            return i;
    return -1;
}

int FindInBuffer(const char *text, const char *string, int textLength)
{
    int m = 0;
    while (string[m])
        ++m;
    if (m == 0)
        return textLength > 0 ? 0 : -1;
    if (textLength < m)
        return -1;
    for (int i = 0; i <= textLength - m; ++i) {
        if (text[i] == 0)
            return -1;
        if (text[i] == string[0] && CompareN(text + i + 1, string + 1, m - 1, 0) == 0)
            return i;
    }
    return -1;
}

int CompareNoCaseN(const char *a, const char *b, int count)
{
    const unsigned char *p = Bytes(a), *q = Bytes(b);
    for (int i = 0; i < count; ++i) {
        unsigned x = FoldLower(p[i]), y = FoldLower(q[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int CompareN(const char *a, const char *b, int count, int noCase)
{
    if (noCase)
        return CompareNoCaseN(a, b, count);
    const unsigned char *p = Bytes(a), *q = Bytes(b);
    for (int i = 0; i < count; ++i)
        if (p[i] != q[i])
            return p[i] < q[i] ? -1 : 1;
    return 0;
}

int CompareNatural(const char *a, const char *b)
{
    const unsigned char *p = Bytes(a), *q = Bytes(b);
    for (;;) {
        unsigned c = NaturalFold(*p), d = NaturalFold(*q);
        if (c == 0 || d == 0)
            return (int)c - (int)d;
        if (IsAsciiDigit(c) && IsAsciiDigit(d)) {
            int na = 0, nb = 0;
            uint32_t va = ParseNumber(reinterpret_cast<const char *>(p), 0, &na);
            uint32_t vb = ParseNumber(reinterpret_cast<const char *>(q), 0, &nb);
            if (va != vb)
                return va < vb ? -1 : 1;
            if (na != nb)  // x010 against x10: the rest of the texts decides
                return CompareNoCaseZ(p, q);
            int r = CompareNoCaseN(reinterpret_cast<const char *>(p), reinterpret_cast<const char *>(q), na);
            if (r != 0)
                return r;
            p += na;
            q += nb;
            continue;
        }
        if (c != d) {
            c = NaturalWeight(c);
            d = NaturalWeight(d);
            if (c != d)
                return (int)c - (int)d;
        }
        ++p;
        ++q;
    }
}

int FormatTextV(char *buffer, int size, const char *format, va_list args)
{
    if (size < 1)
        return -1;
    int n = vsnprintf(buffer, (size_t)size, format, args);
    if (n < 0 || n >= size) {
        // Some C runtimes leave a truncated text unterminated; ours always ends.
        buffer[size - 1] = 0;
        return -1;
    }
    return n;
}

int FormatText(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatTextV(buffer, size, format, args);
    va_end(args);
    return n;
}

void AnsiUpper(char *text, int length)
{
    int i = 0;
    // Paths and names are mostly ASCII: a word of it at a time.
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        if (word & 0x8080808080808080u) {
            for (int j = i; j < i + 8; ++j)
                text[j] = (char)g_AnsiUpper.to[(unsigned char)text[j]];
            continue;
        }
        word = UpperAscii8(word);
        memcpy(text + i, &word, 8);
    }
    for (; i < length; ++i)
        text[i] = (char)g_AnsiUpper.to[(unsigned char)text[i]];
}

void AnsiLower(char *text, int length)
{
    for (int i = 0; i < length; ++i)
        text[i] = (char)kLower.to[(unsigned char)text[i]];
}
