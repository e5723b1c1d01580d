#pragma once
// Text helpers: case folding, conversions between UTF-16 and byte encodings, printf-style
// formatting into std::wstring.
#include <windows.h>

#include <cstdarg>
#include <string>
#include <string_view>

namespace win {

std::wstring ToLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view head);
bool EndsWithNoCase(std::wstring_view text, std::wstring_view tail);
std::string WideToCodePage(std::wstring_view text, UINT codePage);
std::wstring CodePageToWide(std::string_view text, UINT codePage);
inline std::string WideToUtf8(std::wstring_view text) { return WideToCodePage(text, CP_UTF8); }
inline std::wstring Utf8ToWide(std::string_view text) { return CodePageToWide(text, CP_UTF8); }
// printf-style formatting of any length, by the system's C runtime: on Windows that is msvcrt,
// which knows no z, j, t, ll or hh size prefix (use %u with a cast, or %I64u); %s is a wide string.
// scripts/check-formats, run with the tests, holds program code to this.
std::wstring Format(const wchar_t* format, ...);
std::wstring FormatV(const wchar_t* format, va_list args);
// The system's text for an error code, without its line end ("Error N." when it has none).
std::wstring SystemErrorText(DWORD error);

}  // namespace win
