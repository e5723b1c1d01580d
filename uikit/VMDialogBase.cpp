/*
 * Implements the self-painted pop-up dialog. OnInitDialog strips the system caption and frame,
 * loads the caption font, logo and brushes, centres the window and calls Layout. Layout cuts the
 * rounded window region and places the close button. Paint draws the panel, the glass caption
 * band, the frame outline, the logo, the close button and the title. OnMessage routes painting,
 * erasing and control colours to these, and tracks the mouse for caption dragging and for the
 * close button, whose state (0, 1, 2) picks its shading. CaptionHeight feeds Layout, Paint and the
 * hit tests alike.
 */
#include "uikit/VMDialogBase.h"

#include <algorithm>

#include "framework/Dpi.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

namespace {
// Adds delta to each colour channel and clamps it to 0..255, keeping alpha; for kCaptionColor the
// red channel 0x11 (17) becomes 47 at +30 and 0 at -30.
Color Shifted(ARGB base, int delta) {
    Color c(base);
    auto clamp = [](int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); };
    return Color(c.GetA(), clamp(c.GetR() + delta), clamp(c.GetG() + delta), clamp(c.GetB() + delta));
}
}  // namespace

// The frame, corner and margin sizes are computed once here through fw::ScaleDpi and stored, so
// later layout and painting all use these values.
CVMDialogBase::CVMDialogBase(UINT templateId, HWND parent, HINSTANCE instance)
    : fw::CDialogBase(templateId, instance),
      m_hParent(parent),
      m_nFrameWidth(fw::ScaleDpi(5)),
      m_nCornerSize(fw::ScaleDpi(15)),
      m_nMargin(fw::ScaleDpi(2)) {}

// Before the window exists only the string is stored; OnInitDialog keeps it because it reads the
// template caption only when the title is empty.
void CVMDialogBase::SetTitle(const std::wstring& title) {
    m_strTitle = title;
    if (m_hWnd) {
        ::SetWindowTextW(m_hWnd, title.c_str());
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// The brush is rebuilt only once the window exists; before that, OnInitDialog creates it from the
// stored colour. Erasing is requested because WM_ERASEBKGND fills the inner panel with this brush.
void CVMDialogBase::SetClientBackground(COLORREF color) {
    m_clrClientBackground = color;
    if (m_hWnd) {
        m_brClient.reset(::CreateSolidBrush(color));
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

BOOL CVMDialogBase::OnInitDialog() {
    // The dialog paints its own caption and frame: the system's go, the window keeps its size.
    RECT before{};
    ::GetWindowRect(m_hWnd, &before);
    // Removing the caption and frame styles changes the non-client area. SWP_FRAMECHANGED makes
    // the system recompute it, and resizing to the old window rectangle keeps the outer size, so
    // the client area grows by the removed borders.
    const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME | DS_MODALFRAME));
    const LONG_PTR exStyle = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE,
                        exStyle & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    m_pCaptionFont = CreateSystemFont(12, false);
    // A title given through SetTitle before creation wins; otherwise the template's caption text
    // is adopted.
    if (m_strTitle.empty()) {
        int length = ::GetWindowTextLengthW(m_hWnd);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        // GetWindowTextW returns the number of characters copied, so the buffer is cut to that,
        // and a failure clamped to 0 leaves an empty title.
        text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(m_hWnd, text.data(), length + 1))));
        m_strTitle = text;
    }
    m_logo = LoadSkinImage(nullptr, L"Images\\Logo.png");
    // The logo is later scaled to the caption font's height; a 1x1 bitmap supplies a Graphics to
    // measure with, so no window DC is needed.
    if (m_logo && m_pCaptionFont) {
        Bitmap one(1, 1, PixelFormat32bppARGB);
        Graphics graphics(&one);
        m_nLogoHeight = static_cast<int>(m_pCaptionFont->GetHeight(&graphics));
    }
    m_brClient.reset(::CreateSolidBrush(m_clrClientBackground));
    m_brWhite.reset(::CreateSolidBrush(RGB(255, 255, 255)));

    // Centred over the parent window, or the work area without one.
    RECT window{}, over{};
    ::GetWindowRect(m_hWnd, &window);
    // The explicit parent comes first; a hidden or minimized parent gives no useful rectangle, so
    // the work area is used instead.
    HWND parent = m_hParent ? m_hParent : ::GetParent(m_hWnd);
    if (parent && ::IsWindowVisible(parent) && !::IsIconic(parent))
        ::GetWindowRect(parent, &over);
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    // Example: a parent 800 wide with its left edge at 100 and a dialog 400 wide gives x = 100 +
    // (800 - 400) / 2 = 300.
    const int width = window.right - window.left, height = window.bottom - window.top;
    ::SetWindowPos(m_hWnd, nullptr, over.left + ((over.right - over.left) - width) / 2,
                   over.top + ((over.bottom - over.top) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Layout needs the logo height and caption font set above, because CaptionHeight depends on
    // them.
    Layout();
    return TRUE;
}

int CVMDialogBase::CaptionHeight() const {
    // With neither logo nor title the caption is 0, so Paint draws no band and the panel starts
    // just under the frame.
    if (!m_logo && m_strTitle.empty()) return 0;
    int fontHeight = 0;
    if (m_pCaptionFont) {
        Bitmap one(1, 1, PixelFormat32bppARGB);
        Graphics graphics(&one);
        fontHeight = static_cast<int>(m_pCaptionFont->GetHeight(&graphics));
    }
    const int four = fw::ScaleDpi(4);
    // The caption is the taller of logo and text plus a scaled 4; with unscaled sizes, a logo 20
    // high and a font 16 high give max(24, 20) = 24.
    return std::max(m_logo ? m_nLogoHeight + four : 0, fontHeight + four);
}

RECT CVMDialogBase::InnerRect() const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The extra pixel under the caption leaves room for the black outline, which Paint draws one
    // pixel outside this rectangle.
    const int edge = m_nFrameWidth + m_nMargin;
    return RECT{edge, CaptionHeight() + 1 + edge, client.right - edge, client.bottom - edge};
}

// The style is read live, so removing WS_SYSMENU later hides the button from both painting and hit
// tests.
bool CVMDialogBase::HasCloseButton() const { return (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_SYSMENU) != 0; }

void CVMDialogBase::Layout() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // The region is one pixel larger than the window because CreateRoundRectRgn excludes its right
    // and bottom edges; passing TRUE makes the window redraw with the new region.
    const int ellipse = m_nCornerSize / 2 + m_nFrameWidth + 1;
    ::SetWindowRgn(m_hWnd,
                   ::CreateRoundRectRgn(0, 0, window.right - window.left + 1, window.bottom - window.top + 1, ellipse,
                                        ellipse),
                   TRUE);
    const int band = CaptionHeight() + m_nFrameWidth;
    // The button is 10 scaled pixels shorter than the band but never under 12; with unscaled
    // sizes, a band of 24 + 5 = 29 gives side 19 and top (29 - 19) / 2 + 2 = 7.
    const int side = std::max(fw::ScaleDpi(12), band - fw::ScaleDpi(10));
    const int right = client.right - m_nFrameWidth - m_nMargin;
    const int top = (band - side) / 2 + m_nMargin;
    // An empty rectangle when there is no button means PtInRect never matches it.
    m_rcClose = HasCloseButton() ? RECT{right - side, top, right, top + side} : RECT{};
}

void CVMDialogBase::PaintGlassBand(Graphics& graphics, const Rect& rect, Color color, float d) {
    // The shine fills the top 40% of the band and runs from translucent white into the base
    // colour; the shade fills the rest and runs back toward faint white. A height of 29 gives an
    // upper part 11 high.
    if (rect.Width <= 0 || rect.Height <= 0) return;
    SolidBrush base(color);
    FillRoundRect(&graphics, rect, d, &base, kCornersAll);
    const int upperHeight = static_cast<int>(rect.Height / 2.5);
    if (upperHeight > 2) {
        Rect upper(rect.X, rect.Y + 1, rect.Width, upperHeight - 2);
        LinearGradientBrush shine(Rect(upper.X, upper.Y - 1, upper.Width, upperHeight), Color(100, 255, 255, 255), color,
                                  LinearGradientModeVertical);
        // The gradient rectangle starts one pixel above the filled one, so mirroring keeps pixels
        // outside it from restarting the gradient.
        shine.SetWrapMode(WrapModeTileFlipXY);
        FillRoundRect(&graphics, upper, d, &shine, kCornersTop);
    }
    Rect lower(rect.X, rect.Y + upperHeight, rect.Width, rect.Height - upperHeight);
    if (lower.Height > 0) {
        LinearGradientBrush shade(lower, color, Color(60, 255, 255, 255), LinearGradientModeVertical);
        shade.SetWrapMode(WrapModeTileFlipXY);
        FillRoundRect(&graphics, lower, d, &shade, kCornersBottom);
    }
}

void CVMDialogBase::Paint(HDC hdc) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Everything is drawn into the DC that CMemDC provides, prepared with the default panel grey
    // over the client rectangle.
    CMemDC memory(hdc, RGB(0xD2, 0xD2, 0xD2), &client);
    Graphics graphics(memory.GetSafeHdc());
    graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    const REAL width = static_cast<REAL>(client.right), height = static_cast<REAL>(client.bottom);
    const REAL frame = static_cast<REAL>(m_nFrameWidth);
    const Color caption(kCaptionColor);

    // The panel inside the frame, outlined in black.
    const RECT inner = InnerRect();
    const RectF innerF(static_cast<REAL>(inner.left), static_cast<REAL>(inner.top),
                       static_cast<REAL>(inner.right - inner.left), static_cast<REAL>(inner.bottom - inner.top));
    FillRoundRect(&graphics, innerF, 0, m_clrClientBackground, 0);

    // Caption band over the top, then the outline: square top corners, rounded bottom ones.
    const int band = CaptionHeight() + m_nFrameWidth;
    // The band is drawn only when CaptionHeight is above 0, which is exactly when band exceeds the
    // frame width.
    if (band > m_nFrameWidth) PaintGlassBand(graphics, Rect(0, 0, client.right, band), caption, 0);
    {
        GraphicsPath outline;
        // The stroke is centred on a path inset by half the frame, so the whole pen width stays
        // inside the client area.
        MakeRoundRectPath(outline, RectF(frame / 2, frame / 2, width - frame, height - frame),
                          static_cast<REAL>(m_nCornerSize), kCornersBottom);
        Pen pen(caption, frame);
        graphics.DrawPath(&pen, &outline);
    }
    {
        Pen black(Color(0xFF000000), 1.0f);
        // Antialiasing is switched off for a crisp 1-pixel outline, then restored for the logo,
        // button and title.
        graphics.SetSmoothingMode(SmoothingModeNone);
        graphics.DrawRectangle(&black, innerF.X - 1, innerF.Y - 1, innerF.Width + 1, innerF.Height + 1);
        graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    }

    REAL textLeft = static_cast<REAL>(m_nFrameWidth + m_nMargin);
    if (m_logo && m_nLogoHeight > 0) {
        // The width keeps the image's aspect ratio: an image 64 by 32 drawn 20 high becomes 40
        // wide; max(1, ...) prevents a division by zero for an empty image.
        const REAL logoWidth = static_cast<REAL>(m_logo.Width()) * m_nLogoHeight / std::max(1, m_logo.Height());
        graphics.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        DrawImageAlpha(&graphics, m_logo.get(),
                       RectF(textLeft, static_cast<REAL>((band - m_nLogoHeight) / 2), logoWidth,
                             static_cast<REAL>(m_nLogoHeight)));
        textLeft += logoWidth + fw::ScaleDpiF(6.0f);
    }
    REAL textRight = width - frame - m_nMargin;
    if (HasCloseButton()) {
        const Rect close(m_rcClose.left, m_rcClose.top, m_rcClose.right - m_rcClose.left,
                         m_rcClose.bottom - m_rcClose.top);
        // Hover lightens the button by 30 per channel and pressing darkens it by 30, using the
        // state SetCloseState keeps.
        const int delta = m_nCloseState == 1 ? 30 : m_nCloseState == 2 ? -30 : 0;
        PaintGlassBand(graphics, close, Shifted(kCaptionColor, delta), fw::ScaleDpiF(6.0f));
        Pen border(Color(90, 255, 255, 255), 1.0f);
        GraphicsPath path;
        MakeRoundRectPath(path, RectF(static_cast<REAL>(close.X), static_cast<REAL>(close.Y),
                                      static_cast<REAL>(close.Width - 1), static_cast<REAL>(close.Height - 1)),
                          fw::ScaleDpiF(6.0f), kCornersAll);
        graphics.DrawPath(&border, &path);
        Pen cross(Color(0xFFFFFFFF), fw::ScaleDpiF(2.0f));
        // The cross is inset by 3 scaled pixels plus a sixth of the width; with unscaled sizes a
        // button 19 wide gets an inset of about 6.2.
        const REAL inset = fw::ScaleDpiF(3.0f) + close.Width / 6.0f;
        const REAL l = close.X + inset, t = close.Y + inset, r = close.X + close.Width - inset,
                   b = close.Y + close.Height - inset;
        graphics.DrawLine(&cross, l, t, r, b);
        graphics.DrawLine(&cross, l, b, r, t);
        textRight = static_cast<REAL>(close.X) - fw::ScaleDpiF(4.0f);
    }
    // The title is cut off without wrapping, and it is skipped when the logo and close button
    // leave no width.
    if (!m_strTitle.empty() && textRight > textLeft)
        DrawTextInRect(&graphics, RectF(textLeft, 0, textRight - textLeft, static_cast<REAL>(band)), m_strTitle,
                       m_pCaptionFont.get(), Color(0xFFFFFFFF), 0, 1, false, true, StringFormatFlagsNoWrap);
}

void CVMDialogBase::SetCloseState(int state) {
    // Only a real change repaints, and only the button's rectangle, so mouse moves do not flood
    // the window with repaints.
    if (state == m_nCloseState) return;
    m_nCloseState = state;
    ::InvalidateRect(m_hWnd, &m_rcClose, FALSE);
}

bool CVMDialogBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_SIZE:
        Layout();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        // Returning false lets the base class handle WM_SIZE too.
        return false;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        fw::PaintOrPrintClient(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); });
        result = TRUE;
        return true;
    // Only the part of the clip box inside the panel is filled; the caption and frame are left for
    // Paint to cover.
    case WM_ERASEBKGND: {
        RECT clip{}, inner = InnerRect(), part{};
        ::GetClipBox(reinterpret_cast<HDC>(wParam), &clip);
        if (::IntersectRect(&part, &clip, &inner)) ::FillRect(reinterpret_cast<HDC>(wParam), &part, m_brClient.get());
        result = TRUE;
        return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // Edit controls get white and other controls get the panel brush; transparent mode lets
        // static text sit on that brush.
        result = reinterpret_cast<INT_PTR>(message == WM_CTLCOLOREDIT ? m_brWhite.get() : m_brClient.get());
        return true;
    case WM_LBUTTONDOWN: {
        // The casts to short keep negative coordinates, which arrive while the mouse is captured
        // and outside the window.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Pressing the close button captures the mouse so the release is still reported outside
        // it; a press elsewhere in the caption band starts a drag from that screen point.
        if (HasCloseButton() && ::PtInRect(&m_rcClose, point)) {
            SetCloseState(2);
            ::SetCapture(m_hWnd);
        } else if (point.y < CaptionHeight() + m_nFrameWidth) {
            m_bDragging = true;
            m_ptLast = point;
            ::ClientToScreen(m_hWnd, &m_ptLast);
            ::SetCapture(m_hWnd);
        }
        result = TRUE;
        return true;
    }
    case WM_MOUSEMOVE: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Screen coordinates are used because client coordinates shift as the window moves; each
        // move adds the difference since the last point.
        if (m_bDragging) {
            POINT screen = point;
            ::ClientToScreen(m_hWnd, &screen);
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            ::SetWindowPos(m_hWnd, nullptr, window.left + screen.x - m_ptLast.x, window.top + screen.y - m_ptLast.y, 0,
                           0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            m_ptLast = screen;
        } else if (HasCloseButton()) {
            const bool over = ::PtInRect(&m_rcClose, point) != FALSE;
            // Capture here means the press began on the close button, so moving back over it shows
            // the pressed state again.
            const bool pressing = ::GetCapture() == m_hWnd;
            SetCloseState(over ? (pressing ? 2 : 1) : 0);
            // TME_LEAVE asks for one WM_MOUSELEAVE so hover can be cleared; it has to be requested
            // again after each leave.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
            ::TrackMouseEvent(&track);
        }
        result = TRUE;
        return true;
    }
    case WM_MOUSELEAVE:
        // While captured, leaving is ignored so the pressed state survives until the release.
        if (::GetCapture() != m_hWnd) SetCloseState(0);
        return false;
    case WM_LBUTTONUP: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Read before SetCloseState changes the state below.
        const bool wasPressed = m_nCloseState == 2;
        m_bDragging = false;
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        const bool over = HasCloseButton() && ::PtInRect(&m_rcClose, point);
        SetCloseState(over ? 1 : 0);
        // The dialog closes only when both the press and the release were on the button; posting
        // lets this handler return first.
        if (wasPressed && over) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        result = TRUE;
        return true;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends any drag in progress.
        m_bDragging = false;
        return false;
    default:
        return false;
    }
}
