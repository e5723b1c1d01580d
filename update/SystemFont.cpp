/*
 * Builds a GDI+ font from the system message font, or from the default GUI font, with the caller's
 * size and style.
 */
#include "update/SystemFont.h"

#include <cstddef>

namespace update {

std::unique_ptr<Gdiplus::Font> CreateSystemFont(int points, bool bold, bool italic, bool underline) {
    NONCLIENTMETRICSW metrics{};
    // The record as it was before the padded border width, which every system accepts.
    metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
    LOGFONTW font{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        font = metrics.lfMessageFont;
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    HDC screen = ::GetDC(nullptr);
    if (!screen) return nullptr;
    // At 96 dpi, 9 points gives -MulDiv(9, 96, 72) = -12; a negative height asks for the character
    // height.
    if (points != -1) font.lfHeight = -::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = italic ? TRUE : FALSE;
    font.lfUnderline = underline ? TRUE : FALSE;
    auto created = std::make_unique<Gdiplus::Font>(screen, &font);
    ::ReleaseDC(nullptr, screen);
    if (created->GetLastStatus() != Gdiplus::Ok) return nullptr;
    return created;
}

}  // namespace update
