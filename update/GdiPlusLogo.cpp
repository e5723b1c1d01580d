#include "update/GdiPlusLogo.h"

std::unique_ptr<Gdiplus::Image> LoadImageFile(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(path.c_str()));
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
        return nullptr;
    return image;
}

CGdiPlusStatic::CGdiPlusStatic(int id, HWND dialog) : m_nId(id), m_hDialog(dialog) {
    HWND control = ::GetDlgItem(dialog, id);
    if (!control) return;
    LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    ::SetWindowLongPtrW(control, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW);
}

CGdiPlusLogo::CGdiPlusLogo(int id, HWND dialog, const std::wstring& imagePath)
    : CGdiPlusStatic(id, dialog), m_pImage(LoadImageFile(imagePath)) {
    if (HWND control = ::GetDlgItem(dialog, id)) ::InvalidateRect(control, nullptr, TRUE);
}

void CGdiPlusLogo::Draw(const DRAWITEMSTRUCT& item) {
    Gdiplus::Graphics graphics(item.hDC);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    Gdiplus::SolidBrush background(Gdiplus::Color(0xFFF5F5F5));
    const RECT& r = item.rcItem;
    graphics.FillRectangle(&background, static_cast<INT>(r.left), static_cast<INT>(r.top),
                           static_cast<INT>(r.right - r.left), static_cast<INT>(r.bottom - r.top));
    if (!m_pImage) return;
    graphics.DrawImage(m_pImage.get(), static_cast<INT>(r.left), static_cast<INT>(r.top),
                       static_cast<INT>(m_pImage->GetWidth()), static_cast<INT>(m_pImage->GetHeight()));
}
