// Conversions of the OS layer between code page 1252 and the encodings of the platforms.
#pragma once

#include <cstdint>

// Writes a terminated text into out and returns its length, or -1 when it
// does not fit into size bytes. The way back is OsUtf8ToAnsi.
int AnsiToUtf8(const char *text, int length, char *out, int size);
