#pragma once
// The whole text of a window (a control's caption), read at its current length, and text
// measured in a window's own font.
#include <windows.h>

#include <string>
#include <string_view>

#include "framework/Gdi.h"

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

// A window's client DC with the window's font (WM_GETFONT) selected, for measuring text as the
// window draws it; everything is put back and released at the end of the scope.
class CWindowFontDC {
public:
    explicit CWindowFontDC(HWND window)
        : m_dc(window), m_font(m_dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0))) {}
    CWindowFontDC(const CWindowFontDC&) = delete;
    CWindowFontDC& operator=(const CWindowFontDC&) = delete;

    HDC get() const { return m_dc.get(); }
    explicit operator bool() const { return m_dc.get() != nullptr; }
    // One line of text: its width and height; {0, 0} when it cannot be measured.
    SIZE LineExtent(std::wstring_view text) const {
        SIZE size{0, 0};
        if (!m_dc.get() ||
            !::GetTextExtentPoint32W(m_dc.get(), text.data(), static_cast<int>(text.size()), &size))
            return SIZE{0, 0};
        return size;
    }
    // The box DrawText lays the text out in (prefix characters shown as typed): wrapped at
    // `width` when it is above 0, otherwise on one line.
    SIZE BoxExtent(std::wstring_view text, int width = 0) const {
        RECT box{0, 0, width > 0 ? width : 10000, 0};
        if (!m_dc.get()) return SIZE{0, 0};
        ::DrawTextW(m_dc.get(), text.data(), static_cast<int>(text.size()), &box,
                    DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
        return SIZE{box.right - box.left, box.bottom - box.top};
    }
    TEXTMETRICW Metrics() const {
        TEXTMETRICW metrics{};
        if (m_dc.get()) ::GetTextMetricsW(m_dc.get(), &metrics);
        return metrics;
    }

private:
    CClientDC m_dc;
    CSelectObject m_font;
};

// A control's text measured in the control's own font: cx the width of its whole text, cy the
// height of one line.
inline SIZE ControlTextExtent(HWND control) {
    CWindowFontDC dc(control);
    if (!dc) return SIZE{0, 0};
    return SIZE{dc.LineExtent(WindowTextOf(control)).cx, dc.Metrics().tmHeight};
}

}  // namespace fw
