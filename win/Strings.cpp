/*
 * UTF-16 text helpers built on Win32 calls. Every length is passed explicitly, so views need no
 * terminator.
 */
#include "win/Strings.h"
#include "win/UniqueHandle.h"

#include <cwchar>
#include <vector>

namespace win {

std::wstring ToLower(std::wstring_view text) {
    std::wstring result(text);
    if (!result.empty())
        ::CharLowerBuffW(result.data(), static_cast<DWORD>(result.size()));
    return result;
}

// Ordinal comparison with case ignored, so the result does not depend on the locale.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view head) {
    return text.size() >= head.size() && EqualsNoCase(text.substr(0, head.size()), head);
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// Two passes: the first call measures, the second fills. A failed conversion returns empty, which
// cannot be told apart from empty input.
std::string WideToCodePage(std::wstring_view text, UINT codePage) {
    if (text.empty()) return {};
    int bytes = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr,
                          nullptr);
    return result;
}

std::wstring CodePageToWide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    int chars = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (chars <= 0) return {};
    std::wstring result(static_cast<size_t>(chars), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), result.data(), chars);
    return result;
}

// A va_list used by _vsnwprintf cannot be reused, so each attempt works on a fresh copy. A
// negative result or a completely full buffer means the output did not fit. The buffer doubles
// from 256, and once 2^25 characters still do not fit, the result is empty.
std::wstring FormatV(const wchar_t* format, va_list args) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int written = _vsnwprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size()) return std::wstring(buffer.data(), written);
        if (buffer.size() > (1u << 24)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring result = FormatV(format, args);
    va_end(args);
    return result;
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW store a LocalAlloc'd pointer through the
// cast, which UniqueLocalMemory frees. Trailing CR, LF and spaces are trimmed; when no text is
// found, error 5 becomes "Error 5.".
std::wstring SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocalMemory owner{buffer};
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) text = Format(L"Error %u.", static_cast<unsigned>(error));
    return text;
}

}  // namespace win
