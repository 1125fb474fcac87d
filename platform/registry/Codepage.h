// Text conversions of the registry stand-in: the ANSI code page of an Italian Windows
// (Windows-1252), the UTF-16 the hives hold, and the UTF-8 the rest of the program uses.
#pragma once

#include <string>
#include <string_view>

namespace winreg {

// Every byte has a character: the five bytes Windows-1252 leaves undefined map to the C1
// controls of the same value, as Windows' own table does.
std::u16string Cp1252ToUtf16(std::string_view ansi);

// One byte per UTF-16 unit; a unit with no Windows-1252 form (a surrogate half included)
// becomes '?', as the ANSI registry calls of Windows give it.
std::string Utf16ToCp1252(std::u16string_view text);
char ToCp1252(char16_t unit);

// Invalid UTF-8 bytes become U+FFFD, so any input converts.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

std::string Cp1252ToUtf8(std::string_view ansi);
std::string Utf8ToCp1252(std::string_view utf8);

// The upper case the registry compares names in: one UTF-16 unit at a time, by the Unicode
// simple mapping (è and È, ß unchanged), so names never change length.
std::u16string UpcaseName(std::u16string_view name);

}  // namespace winreg
