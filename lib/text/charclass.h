// Byte classes of the ANSI code page 1252 and the byte-string primitives built on them.
#pragma once

#include <cstdarg>
#include <cstdint>

// Class bits of g_CharClass, one table entry per unsigned byte value.
enum : uint32_t {
    CC_DIGIT = 0x00000001,
    CC_UPPER = 0x00000002,
    CC_LOWER = 0x00000004,
    CC_UNDERSCORE = 0x00000008,
    CC_HIGH = 0x00000010,
    CC_TAB = 0x00000020,
    CC_EOL = 0x00000040,
    CC_SPACE = 0x00000080,
    CC_QUOTE = 0x00000100,
    CC_DOT = 0x00000200,
    CC_APOSTROPHE = 0x00000400,
    CC_DOLLAR = 0x00000800,
    CC_COMMA = 0x00001000,
    CC_SEMICOLON = 0x00002000,
    CC_AT = 0x00004000,
    CC_AMPERSAND = 0x00008000,
    CC_BINDIGIT = 0x00010000,
    CC_OCTDIGIT = 0x00020000,
    CC_HEXLETTER = 0x00040000,
    CC_HASH = 0x00080000,
    CC_BACKSLASH = 0x00100000,
    CC_SLASH = 0x00200000,
    CC_COLON = 0x00400000,
    CC_STAR = 0x00800000,
    CC_QUESTION = 0x01000000,
    CC_MINUS = 0x02000000,
    CC_PLUS = 0x04000000,
    CC_PERCENT = 0x08000000,
    CC_UPPER8 = 0x10000000,
    CC_LOWER8 = 0x20000000,
    CC_OTHER = 0x40000000,
    CC_NUL = 0x80000000,

    // Composite masks: one AND tests the whole class.
    CC_WORD = 0x3000000F,
    CC_WHITE = 0x000000E0,
    CC_BLANK = 0x000000A0,
    CC_ALNUM = 0x00000007,
    CC_HEXDIGIT = 0x00040001,
    CC_WILDCARD = 0x01900000,
};

extern const uint32_t g_CharClass[256];
// Digit value of each byte in any base up to 36; 127 for a byte that is no digit.
extern const uint8_t g_DigitValue[256];
// The byte each byte sorts as in CompareNatural (accents folded to base letters).
extern const uint8_t g_NaturalOrder[256];

inline uint32_t IsCharClass(unsigned char c, uint32_t mask)
{
    return g_CharClass[c] & mask;
}

// Leading bytes whose class shares a bit with mask. The unbounded forms rely on
// the terminator: no named mask holds CC_NUL, so they stop at it.
int SpanClass(const char *text, uint32_t mask);
int SpanClassN(const char *text, uint32_t mask, int limit);
// Leading bytes whose class shares no bit with (mask ^ CC_NUL): stops at the
// class and at NUL. Only the counted form is safe with a mask holding CC_NUL.
int SpanNotClass(const char *text, uint32_t mask);
int SpanNotClassN(const char *text, uint32_t mask, int limit);

// Hexadecimal digits after leading blanks; limit -1 means no limit. Wraps at 32 bits.
uint32_t ParseHex(const char *text, int limit);
// A number with an optional 0x, 0d, 0o, 0b prefix (flags 0); *length receives
// the bytes consumed. Called on text that begins with a digit.
uint32_t ParseNumber(const char *text, uint32_t flags, int *length);
// Decimal text of value (format 0); buffer needs 12 bytes. Returns the length.
int NumberToText(int32_t value, char *buffer, int format);

// Index of the first ASCII-case-insensitive occurrence, 0 for an empty string, -1 if absent.
int FindNoCase(const char *text, const char *string);
// First exact occurrence in text[0, textLength); a NUL met at a candidate start ends the search.
int FindInBuffer(const char *text, const char *string, int textLength);

// -1, 0 or +1; 'A'..'Z' fold to 'a'..'z', other bytes compare unsigned, NULs included.
int CompareNoCaseN(const char *a, const char *b, int count);
// CompareNoCaseN when noCase is nonzero, else an unsigned byte comparison.
int CompareN(const char *a, const char *b, int count, int noCase);
// File-name order: case and accents folded, digit runs by value, separators first.
int CompareNatural(const char *a, const char *b);

// printf-style formatting; never writes more than size bytes (terminator
// included). Returns the characters written, or -1 when size is below 1 or the
// text did not fit (the buffer then holds the part that fits).
int FormatText(char *buffer, int size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int FormatTextV(char *buffer, int size, const char *format, va_list args);

// Upper- and lower-case forms of code page 1252 text, in place; the length never changes.
void AnsiUpper(char *text, int length);
void AnsiLower(char *text, int length);

// Each byte's case form, looked up: a name compared with a folded key folds
// byte by byte, inline.
struct AnsiCaseMap {
    unsigned char to[256];
};
extern const AnsiCaseMap g_AnsiUpper;
inline unsigned char AnsiUpperOf(unsigned char c)
{
    return g_AnsiUpper.to[c];
}
