#pragma once
// The whole text of a window (a control's caption), read at its current length.
#include <windows.h>

#include <string>

namespace fw {

// Empty when the window has no text or is gone.
inline std::wstring WindowTextOf(HWND hwnd) {
    if (!hwnd) return {};
    int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

}  // namespace fw
