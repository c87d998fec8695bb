// The ANSI code page of the system's texts, 1252, against UTF-16 and UTF-8.
#include "os.h"
#include "codepage.h"

#include <cstring>

namespace {

const uint64_t kHighBits = 0x8080808080808080ull;

// Whether the 8 bytes at text are plain ASCII, which both encodings write alike.
inline bool PlainWord(const char *text)
{
    uint64_t word;
    memcpy(&word, text, sizeof word);
    return (word & kHighBits) == 0;
}

// Paths and console texts are mostly ASCII: copies 8 bytes at a time from
// text[i] to out[n] while they are plain and fit with the terminator.
inline void CopyPlainWords(const char *text, int length, int &i, char *out, int size, int &n)
{
    while (length - i >= 8 && size - n > 8 && PlainWord(text + i)) {
        memcpy(out + n, text + i, 8);
        n += 8;
        i += 8;
    }
}

// 0x80..0x9F are the only bytes that differ from Latin-1. The five bytes the
// code page leaves undefined map to the control characters of the same value,
// as Windows does.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

uint16_t OsAnsiToUtf16(unsigned char c)
{
    return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c;
}

int OsUtf16ToAnsi(uint32_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100))
        return (int)unit;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == unit)
            return 0x80 + i;
    return -1;
}

int AnsiToUtf8(const char *text, int length, char *out, int size)
{
    int n = 0;
    for (int i = 0; i < length; ++i) {
        CopyPlainWords(text, length, i, out, size, n);
        if (i == length)
            break;
        if ((unsigned char)text[i] < 0x80) {
            if (n + 1 >= size)
                return -1;
            out[n++] = text[i];
            continue;
        }
        // Every other byte stands for a code point from 0x80 on.
        uint16_t u = OsAnsiToUtf16((unsigned char)text[i]);
        int need = u < 0x800 ? 2 : 3;
        if (n + need >= size)
            return -1;
        if (need == 2) {
            out[n++] = (char)(0xC0 | (u >> 6));
            out[n++] = (char)(0x80 | (u & 0x3F));
        } else {
            out[n++] = (char)(0xE0 | (u >> 12));
            out[n++] = (char)(0x80 | ((u >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (u & 0x3F));
        }
    }
    // Not even the terminator fits into no room.
    if (n >= size)
        return -1;
    out[n] = 0;
    return n;
}

int OsUtf8ToAnsi(const char *text, int length, char *out, int size, bool *lost)
{
    if (lost)
        *lost = false;
    int n = 0;
    for (int i = 0; i < length;) {
        CopyPlainWords(text, length, i, out, size, n);
        if (i == length)
            break;
        unsigned char c = (unsigned char)text[i];
        if (c < 0x80) {
            if (n + 1 >= size)
                return -1;
            out[n++] = (char)c;
            ++i;
            continue;
        }
        uint32_t code = c;
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool valid = extra > 0 && i + extra < length;
        if (valid) {
            code = c & (0x3F >> extra);
            for (int k = 1; k <= extra && valid; ++k) {
                unsigned char next = (unsigned char)text[i + k];
                valid = (next & 0xC0) == 0x80;
                code = code << 6 | (next & 0x3F);
            }
        }
        int ansi = valid ? OsUtf16ToAnsi(code) : -1;
        if (n + 1 >= size)
            return -1;
        // What the code page cannot hold reads as '?', as the ANSI functions of Windows give it.
        out[n++] = ansi >= 0 ? (char)ansi : '?';
        if (ansi < 0 && lost)
            *lost = true;
        i += valid ? extra + 1 : 1;
    }
    // Not even the terminator fits into no room.
    if (n >= size)
        return -1;
    out[n] = 0;
    return n;
}
