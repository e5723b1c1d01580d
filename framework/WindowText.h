#pragma once
// The whole text of a window (a control's caption), read at its current length, and its size.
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

// A control's text measured in the control's own font: cx the width of its whole text, cy the
// height of one line.
inline SIZE ControlTextExtent(HWND control) {
    SIZE extent{0, 0};
    HDC dc = ::GetDC(control);
    if (!dc) return extent;
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring text = WindowTextOf(control);
    SIZE size{0, 0};
    if (::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) extent.cx = size.cx;
    TEXTMETRICW metrics{};
    if (::GetTextMetricsW(dc, &metrics)) extent.cy = metrics.tmHeight;
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return extent;
}

}  // namespace fw
