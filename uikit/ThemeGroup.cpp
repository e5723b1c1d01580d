/*
 * Paints a themed group box in a STATIC window that is either created here or subclassed from a
 * dialog control. Colours are taken from Theme() when the object is built; the background is read
 * again at Create and SubclassDlgItem. WindowProc sends paint messages to PaintMessage, which
 * reaches Draw. WM_SETTEXT keeps the caption in step with the window text. Draw renders through
 * CDrawBase's BeginDraw/EndDraw pair into a GDI+ Graphics.
 */
#include "uikit/ThemeGroup.h"

#include <algorithm>

#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/WindowText.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

CThemeGroup::CThemeGroup()
    : m_clrLight(Theme().m_clrGroupHeaderLight),
      m_clrRule(Theme().m_clrGroupRule),
      m_clrText(Theme().m_clrGroupText),
      m_clrBackground(Theme().m_clrPageBackground) {}

bool CThemeGroup::Create(const std::wstring& caption, const RECT& rect, HWND parent, int id) {
    m_strCaption = caption;
    m_clrBackground = Theme().m_clrPageBackground;
    return CreateEx({.className = L"STATIC", .title = caption.c_str(),
                     .style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, .rect = rect, .parent = parent,
                     .childId = static_cast<UINT_PTR>(id)});
}

bool CThemeGroup::SubclassDlgItem(int id, HWND parent) {
    HWND control = ::GetDlgItem(parent, id);
    if (!control || !SubclassWindow(control)) return false;
    // The caption is taken from the dialog control's existing text.
    m_strCaption = fw::WindowTextOf(control);
    m_clrBackground = Theme().m_clrPageBackground;
    ::InvalidateRect(control, nullptr, FALSE);
    return true;
}

void CThemeGroup::SetCaption(const std::wstring& caption) {
    m_strCaption = caption;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CThemeGroup::Draw(HDC target, int width, int height) {
    Graphics* graphics = BeginDraw(target, width, height);
    if (!graphics) return;
    graphics->Clear(m_clrBackground);
    // Created on first paint and kept for later paints.
    if (!m_pFont) m_pFont = CreateSystemFont(-1, true);
    // A light outline of the group's area.
    GraphicsPath outline;
    // The rectangle is one pixel short on each axis so the 1-pixel outline's right and bottom
    // edges stay inside the window.
    MakeRoundRectPath(outline, RectF(0, 0, static_cast<REAL>(width - 1), static_cast<REAL>(height - 1)),
                      fw::ScaleDpiF(10.0f), kCornersAll);
    Pen light(m_clrLight, 1.0f);
    graphics->DrawPath(&light, &outline);
    // The header band is 20 pixels at 96 dpi, or the caption's measured height if taller.
    int header = fw::ScaleDpi(20);
    if (m_pFont) {
        Rect measured = MeasureTextBox(m_strCaption, m_hWnd, m_pFont.get());
        header = std::max(header, measured.Height);
    }
    const REAL indent = fw::ScaleDpiF(15.0f);
    // The rule sits 2 pixels above the header's bottom, starting at the indent. At 96 dpi in a
    // 200-pixel box it runs from x 15 for 184 pixels.
    RectF rule(indent, static_cast<REAL>(header - 2), static_cast<REAL>(width) - fw::ScaleDpiF(16.0f), 1.0f);
    // A box too narrow for the rule skips it instead of building a brush with no width.
    if (rule.Width > 0) {
        // The gradient runs from the rule colour to the background, so the rule fades out toward
        // the right.
        LinearGradientBrush fade(RectF(rule.X, rule.Y, rule.Width, 1.0f), m_clrRule, m_clrBackground,
                                 LinearGradientModeHorizontal);
        graphics->FillRectangle(&fade, rule);
    }
    // The caption stays on one line (no wrap) inside the header band, to the right of the indent.
    DrawTextInRect(graphics, RectF(indent, 0, static_cast<REAL>(width - 1) - indent, static_cast<REAL>(header)),
                   m_strCaption, m_pFont.get(), Color(0xFF000000), 0, 1, false, false, StringFormatFlagsNoWrap);
    EndDraw();
}

LRESULT CThemeGroup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // All painting happens in Draw, so erasing is skipped to avoid flicker.
        return 1;
    case WM_NCPAINT:
        // The system's non-client drawing is skipped.
        return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        PaintMessage(m_hWnd, message, wParam);
        return 0;
    case WM_SETTEXT: {
        // The default handler stores the new text first; SetCaption then mirrors it and repaints.
        // A null text counts as empty.
        LRESULT result = DefaultProc(message, wParam, lParam);
        SetCaption(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
