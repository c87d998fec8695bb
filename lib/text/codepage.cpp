// Code page 1252 to UTF-16 and UTF-8.
#include "text/codepage.h"

namespace {

// 0x80..0x9F are the only bytes that differ from Latin-1.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

uint16_t AnsiToUtf16(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c; }

std::string AnsiToUtf8(const std::string &text) {
    std::string out;
    // A lower bound only: a byte from 0x80 up becomes two or three bytes, so the string may still
    // grow.
    out.reserve(text.size());
    for (unsigned char c : text) {
        uint16_t u = AnsiToUtf16(c);
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            // Byte 0xE9 stays 0x00E9 and becomes C3 A9.
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            // Three bytes are the longest form needed, as no table entry is a surrogate: byte 0x80
            // maps to 0x20AC and becomes E2 82 AC.
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}
