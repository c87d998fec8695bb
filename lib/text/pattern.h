// MatchPattern: the library's search patterns (wildcards, class and set escapes, runs
// that give bytes back) matched at the start of a text window.
#pragma once

#include <cstdint>

// Flags of MatchPattern. PMF_FIND or PMF_FAILNEG is always set: the match starts at
// the window's first byte and need not reach its end.
enum : uint32_t {
    PMF_NOCASE = 0x1,  // literal bytes and set members fold 'A'..'Z' to 'a'..'z'
    PMF_FIND = 0x4,
    PMF_NOTBOL = 0x8,     // the window does not start at the beginning of a line
    PMF_PREVWORD = 0x10,  // the byte before the window is a word character (CC_WORD)
    PMF_FAILNEG = 0x20,   // no match gives -1, so that a match of length 0 shows
};

// Each star run, giving-back escape and "\|" form of a pattern can add one level of
// recursion; a pattern with more of them than this fails to match. A level takes at
// most 224 bytes of stack in the x86-64 mingw build (-fstack-usage, -O2: Match 160 and
// Search 64; 192 in the 32-bit build, 208 to 224 at -O0), so the bound needs about
// 115 KB, a ninth of a 1 MB thread stack.
constexpr int PM_MAX_NESTING = 500;

// Length of the match of the pattern at text[0]; no match gives 0, or -1 with
// PMF_FAILNEG. Reads nothing outside pattern[0, patternLength) and text[0, textLength).
// A negative length counts as 0. Allocates nothing, except on long windows after a
// match has needed many recursive searches (SearchMemo in pattern.cpp).
int MatchPattern(const char *pattern, int patternLength, const char *text, int textLength, uint32_t flags);
