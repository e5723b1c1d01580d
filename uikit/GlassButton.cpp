/*
 * Draws an owner-drawn push button through a memory DC. The glass body comes from FillGlass and is
 * followed by centred white text and an optional image at the left. Hover begins on the first
 * WM_MOUSEMOVE. It ends when a 100 ms timer or the mouse-leave notice finds the cursor outside the
 * client area. Pressed and disabled state are read from each DRAWITEMSTRUCT, not kept between
 * draws.
 */
#include "uikit/GlassButton.h"

#include "framework/Dpi.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;

CGlassButton::CGlassButton() : m_clrBackground(Theme().m_clrPageBackground.ToCOLORREF()) {}

void CGlassButton::SetColor(COLORREF color) {
    m_clrBase = color;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CGlassButton::SetImage(const std::wstring& path) {
    m_image = LoadSkinImage(nullptr, path);
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
    // True only when the image loaded. The window is repainted either way, so a failed load
    // removes any earlier image.
    return static_cast<bool>(m_image);
}

void CGlassButton::DrawItem(const DRAWITEMSTRUCT& item) {
    // The memory DC is filled with the page background, so the corners outside the rounded body
    // show the page.
    CMemDC memory(item.hDC, m_clrBackground, &item.rcItem);
    Graphics graphics(memory.GetSafeHdc());
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    m_bDisabled = (item.itemState & ODS_DISABLED) != 0;
    m_bPressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;

    RECT client;
    ::GetClientRect(m_hWnd, &client);
    Rect rect(client.left, client.top, client.right - client.left, client.bottom - client.top);
    const int imageWidth = m_image ? m_image.Width() : 0;
    if (m_image) {
        // With an image, the body is inset by a tenth of the image width: twice that on the left
        // and right, once on the top and bottom. For example, a 40-pixel image gives i = 4,
        // insetting 8 each side horizontally and 4 vertically.
        const int i = imageWidth / 10;
        rect.X += 2 * i;
        rect.Width -= 4 * i;
        rect.Y += i;
        rect.Height -= 2 * i;
    }
    const int small = fw::ScaleDpi(70);
    // The corner diameter halves when either side of the body is under 70 DPI-scaled units.
    const float d = fw::ScaleDpiF(rect.Width < small || rect.Height < small ? 15.0f : 30.0f);
    const COLORREF colour = m_bDisabled ? kDisabledColor : m_clrBase;
    // A disabled button never glows, even under the pointer that just pressed it.
    FillGlass(&graphics, rect, d, colour, kCornersAll, m_bPressed, !m_bDisabled && (m_bHover || focused));

    RectF textRect(static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y), static_cast<REAL>(rect.Width),
                   static_cast<REAL>(rect.Height));
    if (m_image) {
        // Text starts at the image's right edge measured from the client left, not from the inset
        // body.
        textRect.X = static_cast<REAL>(imageWidth);
        textRect.Width = static_cast<REAL>(rect.Width - imageWidth);
    }
    DrawTextInRect(&graphics, textRect, GetWindowText(), Theme().m_pFontNormal.get(), Color(0xFFFFFFFF), 1, 1);
    // The image is drawn at its own size at the client's left edge, centred vertically within the
    // body height.
    if (m_image)
        DrawImageAlpha(&graphics, m_image.get(),
                       RectF(0.0f, static_cast<REAL>((rect.Height - m_image.Height()) / 2),
                             static_cast<REAL>(m_image.Width()), static_cast<REAL>(m_image.Height())));
}

void CGlassButton::CheckHover() {
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Hover is cleared only when the cursor is outside the client area, so a leave notice that
    // arrives while still inside keeps the glow.
    if (!::PtInRect(&client, cursor)) EndHover();
}

void CGlassButton::EndHover() {
    if (!m_bHover) return;
    m_bHover = false;
    KillTimer(kHoverTimer);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CGlassButton::OnMouseLeave() { CheckHover(); }

LRESULT CGlassButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // DrawItem fills the whole area through the memory DC, so erasing would only add flicker.
        return 1;
    case WM_MOUSEMOVE:
        // Only the first move starts hover. The timer and leave tracking then watch for the exit,
        // and a later move does nothing until EndHover clears the flag.
        if (!m_bHover) {
            m_bHover = true;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            SetTimer(kHoverTimer, 100, [this] { CheckHover(); });
            TrackMouseLeave();
        }
        break;
    case WM_LBUTTONUP: {
        // The handle is taken before the default handling, which may delete this object.
        // FromHandle confirms the window still belongs to this button before focusing it.
        HWND self = m_hWnd;
        LRESULT result = DefaultProc(message, wParam, lParam);
        // The click may have closed the window that holds the button.
        if (::IsWindow(self) && FromHandle(self) == this) ::SetFocus(self);
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
