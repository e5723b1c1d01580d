/*
 * Draws a themed text label in a STATIC window, created or subclassed, with its own text, colours,
 * font, optional rounded border and trimming. Each setter stores its value and invalidates the
 * window through Repaint, so changes show on the next paint. WindowProc sends painting to Draw and
 * keeps m_strText in step with WM_SETTEXT. GetTextExtent measures the current text and border for
 * layout.
 */
#include "uikit/ThemeLabel.h"

#include <algorithm>

#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/WindowText.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

CThemeLabel::CThemeLabel() : m_clrBackground(Theme().m_clrPageBackground) {}

bool CThemeLabel::Create(const std::wstring& text, const RECT& rect, HWND parent, int id) {
    m_strText = text;
    return CreateEx({.className = L"STATIC", .title = text.c_str(), .style = WS_CHILD | WS_VISIBLE, .rect = rect,
                     .parent = parent, .childId = static_cast<UINT_PTR>(id)});
}

bool CThemeLabel::SubclassDlgItem(int id, HWND parent) {
    HWND control = ::GetDlgItem(parent, id);
    if (!control || !SubclassWindow(control)) return false;
    // The label's text is taken from the dialog control's existing text.
    m_strText = fw::WindowTextOf(control);
    Repaint();
    return true;
}

// Does nothing until a window exists, so setters can be called before Create.
void CThemeLabel::Repaint() {
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CThemeLabel::SetText(const std::wstring& text) {
    m_strText = text;
    // Sent through DefaultProc, which bypasses this class's own WM_SETTEXT handling. That is why
    // m_strText is set directly above.
    if (m_hWnd) DefaultProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Repaint();
}
void CThemeLabel::SetTextColor(Color color) { m_clrText = color; Repaint(); }
void CThemeLabel::SetBorderColor(Color color) { m_clrBorder = color; Repaint(); }
void CThemeLabel::SetBackgroundColor(Color color) { m_clrBackground = color; Repaint(); }
void CThemeLabel::SetBorderWidth(float width) { m_fBorderWidth = width; Repaint(); }
void CThemeLabel::SetTrimming(StringTrimming trimming) { m_nTrimming = trimming; Repaint(); }

void CThemeLabel::SetFont(int points, bool bold) {
    m_pFont = CreateSystemFont(points, bold);
    Repaint();
}

void CThemeLabel::EnsureFont() {
    // The default font is created the first time one is needed, either to measure or to draw.
    if (!m_pFont) m_pFont = CreateSystemFont(-1, false);
}

SIZE CThemeLabel::GetTextExtent(HWND hwnd) {
    EnsureFont();
    RectF box;
    if (m_pFont) {
        // With no window, a 1x1 bitmap gives GDI+ something to measure against.
        if (hwnd) {
            fw::CClientDC dc(hwnd);
            Graphics graphics(dc.get());
            graphics.MeasureString(m_strText.c_str(), static_cast<INT>(m_strText.size()), m_pFont.get(), PointF(0, 0), &box);
        } else {
            Bitmap one(1, 1, PixelFormat32bppARGB);
            Graphics graphics(&one);
            graphics.MeasureString(m_strText.c_str(), static_cast<INT>(m_strText.size()), m_pFont.get(), PointF(0, 0), &box);
        }
    }
    if (m_fBorderWidth > 0.0f) {
        box.Width += 2 * m_fBorderWidth;
        box.Height += 2 * m_fBorderWidth;
    }
    // The border is added on both sides, then each side is truncated and padded by one. For
    // example, 40.6 x 15.2 with a 1-pixel border becomes 42.6 x 17.2, giving 43 x 18.
    return SIZE{static_cast<LONG>(box.Width) + 1, static_cast<LONG>(box.Height) + 1};
}

void CThemeLabel::Draw(HDC target, int width, int height) {
    Graphics* graphics = BeginDraw(target, width, height);
    if (!graphics) return;
    if (m_clrBackground.GetA() != 0) graphics->Clear(m_clrBackground);
    RectF textRect(0, 0, static_cast<REAL>(width), static_cast<REAL>(height));
    const REAL b = m_fBorderWidth;
    if (b > 0.0f) {
        GraphicsPath path;
        // The path is inset by half the pen width so the stroke stays inside the window. With
        // width 100 and b 2, the path spans x 1 to 98 and the pen reaches 99.
        MakeRoundRectPath(path, RectF(b / 2, b / 2, width - b - b / 2, height - b - b / 2), fw::ScaleDpiF(5.0f),
                          kCornersAll);
        Pen pen(m_clrBorder, b);
        graphics->DrawPath(&pen, &path);
        // The text is inset by the full border width on every side so it never overlaps the
        // stroke.
        textRect.Inflate(-b, -b);
    }
    EnsureFont();
    // A border wider than the label leaves no room, and then no text is drawn.
    if (m_pFont && textRect.Width > 0 && textRect.Height > 0) {
        StringFormat format;
        format.SetTrimming(m_nTrimming);
        format.SetHotkeyPrefix(HotkeyPrefixHide);
        // Only whole lines: a text too long for the label ends in the trimming mark, not half a line.
        format.SetFormatFlags(StringFormatFlagsLineLimit);
        // Text is centred vertically only when there is a border; otherwise it starts at the top.
        if (b > 0.0f) format.SetLineAlignment(StringAlignmentCenter);
        SolidBrush brush(m_clrText);
        graphics->SetTextRenderingHint(TextRenderingHintAntiAlias);
        graphics->DrawString(m_strText.c_str(), static_cast<INT>(m_strText.size()), m_pFont.get(), textRect, &format,
                             &brush);
    }
    EndDraw();
}

LRESULT CThemeLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        PaintMessage(m_hWnd, message, wParam);
        return 0;
    case WM_SIZE:
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        break;
    case WM_SETTEXT: {
        LRESULT result = DefaultProc(message, wParam, lParam);
        // The default handler stores the text first; the copy here follows it. A null text counts
        // as empty.
        m_strText = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
