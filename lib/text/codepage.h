// Code page 1252, the system's ANSI code page, to UTF-16 and UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The UTF-16 code unit of a code page 1252 byte. The five bytes the code page
// leaves undefined map to the control characters of the same value, as Windows does.
uint16_t AnsiToUtf16(unsigned char c);

// UTF-8 form of a code page 1252 text, for consoles that speak UTF-8.
std::string AnsiToUtf8(const std::string &text);
