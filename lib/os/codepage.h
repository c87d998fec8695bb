// Conversions of the OS layer between code page 1252 and the encodings of the platforms.
#pragma once

#include <cstdint>

// The code page 1252 byte of a code point, or -1 when the code page has none.
int Utf16ToAnsi(uint32_t code);
// Both write a terminated text into out and return its length, or -1 when it
// does not fit into size bytes. A UTF-8 sequence that is invalid or names a
// character code page 1252 does not have becomes '?', and sets *lost.
int AnsiToUtf8(const char *text, int length, char *out, int size);
int Utf8ToAnsi(const char *text, int length, char *out, int size, bool *lost = nullptr);
