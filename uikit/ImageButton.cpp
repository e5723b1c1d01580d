/*
 * Draws an owner-drawn push button from two skin images, choosing the hovered one while the cursor
 * is over it. It draws white caption text on top unless the caption is in the images. Hover is set
 * on the first WM_MOUSEMOVE. A 100 ms timer then clears it once the cursor is outside the client
 * area, at which point it stops the timer and repaints.
 */
#include "uikit/ImageButton.h"

#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

CImageButton::CImageButton(const std::wstring& normalImagePath, const std::wstring& hoverImagePath)
    : m_normal(LoadSkinImage(normalImagePath)), m_hover(LoadSkinImage(hoverImagePath)) {}

void CImageButton::DrawItem(const DRAWITEMSTRUCT& item) {
    CMemDC memory(item.hDC, Theme().m_clrPageBackground.ToCOLORREF(), &item.rcItem);
    Graphics graphics(memory.GetSafeHdc());
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    graphics.SetInterpolationMode(InterpolationModeHighQualityBicubic);
    // A missing image simply leaves the page background, and the text is still drawn.
    const CSkinImage& image = m_bHover ? m_hover : m_normal;
    if (image)
        DrawImageAlpha(&graphics, image.get(),
                       RectF(0, 0, static_cast<REAL>(image.Width()), static_cast<REAL>(image.Height())));
    if (m_bCaptionInImage) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The text is centred in the whole client area, not in the image's bounds.
    DrawTextInRect(&graphics, RectF(0, 0, static_cast<REAL>(client.right), static_cast<REAL>(client.bottom)),
                   GetWindowText(), Theme().m_pFontHeading14.get(), Color(0xFFFFFFFF), 1, 1);
}

void CImageButton::CheckHover() {
    // The cursor as it was for the last message taken from the queue (this timer's).
    DWORD position = ::GetMessagePos();
    // Each coordinate is sign-extended through short, so positions left of or above the primary
    // monitor stay negative.
    POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ::ScreenToClient(m_hWnd, &point);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (::PtInRect(&client, point)) return;
    m_bHover = false;
    KillTimer(kHoverTimer);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CImageButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (!m_bHover) {
            m_bHover = true;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            SetTimer(kHoverTimer, 100, [this] { CheckHover(); });
        }
        break;
    case WM_LBUTTONUP: {
        HWND self = m_hWnd;
        HWND parent = ::GetParent(self);
        LRESULT result = DefaultProc(message, wParam, lParam);
        // After a click, focus goes to the parent window rather than staying on the button. The
        // parent is taken before the default handling, in case that handling destroys the button.
        if (::IsWindow(self) && parent && ::IsWindow(parent)) ::SetFocus(parent);
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
