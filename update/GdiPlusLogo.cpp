/*
 * Turns a dialog's static control into an owner-drawn one and paints an image in it with GDI+. The
 * base constructor swaps the control's type bits for SS_OWNERDRAW, and the logo loads its image
 * once and asks for a repaint.
 */
#include "update/GdiPlusLogo.h"

#include "uikit/SkinImage.h"

CGdiPlusStatic::CGdiPlusStatic(int id, HWND dialog) : m_nId(id), m_hDialog(dialog) {
    HWND control = ::GetDlgItem(dialog, id);
    if (!control) return;
    LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    ::SetWindowLongPtrW(control, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW);
}

CGdiPlusLogo::CGdiPlusLogo(int id, HWND dialog, const std::wstring& imagePath)
    : CGdiPlusStatic(id, dialog), m_pImage(LoadBitmapFile(imagePath)) {
    // The control is already owner-drawn here, so this repaint goes through Draw with the loaded
    // image.
    if (HWND control = ::GetDlgItem(dialog, id)) ::InvalidateRect(control, nullptr, TRUE);
}

void CGdiPlusLogo::Draw(const DRAWITEMSTRUCT& item) {
    Gdiplus::Graphics graphics(item.hDC);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    // The alpha byte FF makes the grey fill fully opaque, covering whatever the control showed
    // before.
    Gdiplus::SolidBrush background(Gdiplus::Color(0xFFF5F5F5));
    const RECT& r = item.rcItem;
    graphics.FillRectangle(&background, static_cast<INT>(r.left), static_cast<INT>(r.top),
                           static_cast<INT>(r.right - r.left), static_cast<INT>(r.bottom - r.top));
    if (!m_pImage) return;
    // The image is placed at its own pixel size, not scaled to rcItem.
    graphics.DrawImage(m_pImage.get(), static_cast<INT>(r.left), static_cast<INT>(r.top),
                       static_cast<INT>(m_pImage->GetWidth()), static_cast<INT>(m_pImage->GetHeight()));
}
