#pragma once
// PNG files for UI tests: writing a bitmap with GDI+'s PNG encoder, and small generated images.
// GDI+ must be running (a CGdiPlusSession or the theme table).
#include <windows.h>

#include <string>

#include "uikit/GdiPlusInc.h"

namespace kvtest {

// Saves with the "image/png" encoder, creating the folders of `path`; false on failure.
bool SavePng(Gdiplus::Bitmap& bitmap, const std::wstring& path);
// Writes a width x height PNG filled with one ARGB colour.
bool WriteSolidPng(const std::wstring& path, int width, int height, Gdiplus::ARGB color);

// The colour of a pixel of a bitmap, as 0xAARRGGBB.
Gdiplus::ARGB PixelAt(Gdiplus::Bitmap& bitmap, int x, int y);
// The colour of a pixel of a bitmap as a COLORREF (its alpha dropped), to compare with RGB() values.
COLORREF RgbAt(Gdiplus::Bitmap& bitmap, int x, int y);
// The opaque ARGB colour of a COLORREF.
Gdiplus::ARGB OpaqueArgb(COLORREF colour);
// Whether two colours differ by at most `tolerance` in every channel.
bool NearColor(Gdiplus::ARGB a, Gdiplus::ARGB b, int tolerance = 8);

}  // namespace kvtest
