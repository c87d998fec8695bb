// libFuzzer target for CompareNatural and the primitives it rests on: the input
// splits at its first NUL into two texts, each copied into a heap block of
// exactly its size so that any read past a terminator trips AddressSanitizer.
//
// CompareNatural decides every step from both bytes alike (fold, NUL, both
// digits, equal, mapped difference), so swapping the texts swaps every
// decision: sign(cmp(a, b)) == -sign(cmp(b, a)) holds for all inputs, and
// cmp(a, a) == 0. It is not transitive (numbers against mapped letters), so
// nothing here assumes an order.
#include "text/charclass.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Reduces a comparison to -1, 0 or 1, so that two results can be compared by direction when their
// sizes differ.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// The abort is what makes libFuzzer report the input as a crash and save it; the text on standard
// error tells which property failed.
void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "natural_fuzz: %s\n", what);
        abort();
    }
}

std::unique_ptr<char[]> Copy(const uint8_t *bytes, size_t length)
{
    std::unique_ptr<char[]> text(new char[length + 1]);
    // An empty text may come with a null pointer, which memcpy must not be given even for zero
    // bytes. The block then holds just the terminator.
    if (length > 0)
        memcpy(text.get(), bytes, length);
    text[length] = 0;
    return text;
}

unsigned FoldLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 0x20u : c;
}

// ParseNumber's documented rules, for the value and the length.
uint32_t ModelNumber(const unsigned char *p, int *length)
{
    unsigned base = 10;
    int n = 0;
    if (p[0] == '0') {
        n = 1;
        // Clearing bit 0x20 makes the letter upper case. "0x1F" skips two characters and reads 1
        // and F in base 16: value 31, length 4. "017" meets no case and stays decimal: value 17,
        // length 3. A bare "0b" has value 0 and length 2.
        switch (p[1] & ~0x20) {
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
        }
    }
    uint32_t value = 0;
    for (;; ++n) {
        // 127 is above every base, so the terminator or any character that is no digit ends the
        // loop, just as a digit too large for the base does.
        unsigned c = p[n], d = 127;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        if (d >= base)
            break;
        // Wraps modulo 2^32, so "4294967296" gives 0, and ParseNumber has to agree in that case
        // too.
        value = value * base + d;
    }
    *length = n;
    return value;
}

void CheckNumbers(const char *text, size_t length)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length; ++i) {
        // Each digit is tried as a start, also in the middle of a number: "10x5" is read as 10
        // from index 0 and as hexadecimal 5 from index 1.
        if (p[i] < '0' || p[i] > '9')
            continue;
        int n = -1, m = -1;
        uint32_t value = ParseNumber(text + i, 0, &n);
        Check(n >= 1 && (size_t)n <= length - i, "ParseNumber runs past the terminator");
        Check(value == ModelNumber(p + i, &m) && n == m, "ParseNumber differs from the model");
    }
}

int ModelFindNoCase(const char *text, size_t textLength, const char *string, size_t m)
{
    // An empty string is found at 0 even in an empty text, where ModelFindInBuffer answers -1.
    if (m == 0)
        return 0;
    for (size_t i = 0; i + m <= textLength; ++i) {
        size_t k = 0;
        while (k < m && FoldLower((unsigned char)text[i + k]) == FoldLower((unsigned char)string[k]))
            ++k;
        if (k == m)
            return (int)i;
    }
    return -1;
}

int ModelFindInBuffer(const char *text, int textLength, const char *string, int m)
{
    if (m == 0)
        return textLength > 0 ? 0 : -1;
    for (int i = 0; i + m <= textLength; ++i) {
        // Only a zero at a candidate start ends the search. No match can reach across a later one,
        // because the string was cut at its own first NUL.
        if (text[i] == 0)
            return -1;
        if (memcmp(text + i, string, (size_t)m) == 0)
            return i;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Keeps a run short, and lets every length below fit an int.
    if (size > 4096)
        return 0;
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    const size_t la = nul ? (size_t)(nul - data) : size;
    const uint8_t *rest = nul ? nul + 1 : data + size;
    const size_t restSize = (size_t)(data + size - rest);
    // The second text ends at the next NUL: "ab\0c\0d" gives "ab" and "c", and the rest is used
    // only in the buffer of the whole input. Without any NUL the second text is empty.
    const uint8_t *nul2 = static_cast<const uint8_t *>(memchr(rest, 0, restSize));
    const size_t lb = nul2 ? (size_t)(nul2 - rest) : restSize;
    std::unique_ptr<char[]> a = Copy(data, la), b = Copy(rest, lb);

    const int ab = CompareNatural(a.get(), b.get());
    const int ba = CompareNatural(b.get(), a.get());
    Check(Sign(ab) == -Sign(ba), "CompareNatural is not antisymmetric");
    Check(CompareNatural(a.get(), a.get()) == 0, "CompareNatural(a, a) != 0");
    Check(CompareNatural(b.get(), b.get()) == 0, "CompareNatural(b, b) != 0");
    if (la == lb && memcmp(a.get(), b.get(), la) == 0)
        Check(ab == 0, "equal texts compare unequal");

    CheckNumbers(a.get(), la);
    CheckNumbers(b.get(), lb);

    const size_t common = la < lb ? la : lb;
    const int n = (int)common;
    // CompareNoCaseN has to return exactly the negated value when swapped, whereas CompareN below
    // is held to the sign of memcmp alone. n is the shorter length, so neither call needs to read
    // a terminator.
    Check(CompareNoCaseN(a.get(), b.get(), n) == -CompareNoCaseN(b.get(), a.get(), n), "CompareNoCaseN asymmetric");
    Check(Sign(CompareN(a.get(), b.get(), n, 0)) == Sign(memcmp(a.get(), b.get(), common)),
          "CompareN differs from memcmp");

    Check(FindNoCase(a.get(), b.get()) == ModelFindNoCase(a.get(), la, b.get(), lb),
          "FindNoCase differs from the model");
    // The whole input, NULs included, as the buffer; b as the string.
    std::unique_ptr<char[]> all = Copy(data, size);
    Check(FindInBuffer(all.get(), b.get(), (int)size) == ModelFindInBuffer(all.get(), (int)size, b.get(), (int)lb),
          "FindInBuffer differs from the model");

    // The result is dropped: this call is here for the reads AddressSanitizer can catch.
    const int limit = (int)(size % 16) - 1;  // -1 (no limit) up to 14
    (void)ParseHex(a.get(), limit);
    // One more than the text, so that the limited functions may reach the terminator as the
    // unlimited ones do; both must then stop at the same place.
    const int spanLimit = (int)la + 1;
    Check(SpanClassN(all.get(), CC_WORD, (int)size) <= (int)size, "SpanClassN past its limit");
    Check(SpanNotClassN(all.get(), CC_NUL | CC_EOL, (int)size) <= (int)size, "SpanNotClassN past its limit");
    Check(SpanClass(a.get(), CC_WORD) == SpanClassN(a.get(), CC_WORD, spanLimit), "SpanClass differs from SpanClassN");
    Check(SpanNotClass(a.get(), CC_WHITE) == SpanNotClassN(a.get(), CC_WHITE, spanLimit),
          "SpanNotClass differs from SpanNotClassN");

    std::unique_ptr<char[]> upper = Copy(data, la), twice = Copy(data, la);
    AnsiUpper(upper.get(), (int)la);
    AnsiUpper(twice.get(), (int)la);
    AnsiUpper(twice.get(), (int)la);
    Check(memcmp(upper.get(), twice.get(), la) == 0, "AnsiUpper is not idempotent");

    // From 0 to 39 bytes, so that long and short texts meet a buffer that is too small, exact or
    // too large. For "hello", room 6 must return 5, while room 5 must return -1 and leave "hell"
    // with its terminator.
    const int room = (int)(lb % 40);
    std::unique_ptr<char[]> out(new char[room > 0 ? room : 1]);
    const int written = FormatText(out.get(), room, "%s", a.get());
    if (room < 1) {
        Check(written == -1, "FormatText wrote into no room");
    } else {
        const size_t kept = la < (size_t)room ? la : (size_t)room - 1;
        Check(written == ((size_t)room > la ? (int)la : -1), "FormatText result");
        Check(memcmp(out.get(), a.get(), kept) == 0 && out[kept] == 0, "FormatText text");
    }
    return 0;
}
