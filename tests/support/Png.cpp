/*
 * Saves GDI+ bitmaps as PNG files and reads and compares their pixels for tests. SavePng looks up
 * the PNG encoder by MIME type, creates the target folder, then saves; WriteSolidPng fills a new
 * 32-bit ARGB bitmap with one colour before saving it. GDI+ must already be started by the caller.
 */
#include "tests/support/Png.h"

#include <shlobj.h>

#include <cstdlib>
#include <vector>

namespace kvtest {

namespace {
// Searches the installed encoders for the one whose MIME type is image/png; returns false if there
// is none or if either query fails.
bool PngEncoder(CLSID& clsid) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

void CreateFolderOf(const std::wstring& path) {
    // A path with no slash has no folder part, so nothing is created.
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return;
    std::wstring folder = path.substr(0, slash);
    // Turns forward slashes into backslashes before every missing level is created.
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}
}  // namespace

bool SavePng(Gdiplus::Bitmap& bitmap, const std::wstring& path) {
    CLSID clsid;
    if (!PngEncoder(clsid)) return false;
    CreateFolderOf(path);
    return bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

bool WriteSolidPng(const std::wstring& path, int width, int height, Gdiplus::ARGB color) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        // The scope ends the Graphics object before the bitmap is saved.
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(color));
    }
    return SavePng(bitmap, path);
}

Gdiplus::ARGB PixelAt(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color color;
    bitmap.GetPixel(x, y, &color);
    return color.GetValue();
}

COLORREF RgbAt(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color color;
    bitmap.GetPixel(x, y, &color);
    // Drops alpha, so this gives the same COLORREF whatever the pixel's transparency.
    return RGB(color.GetR(), color.GetG(), color.GetB());
}

Gdiplus::ARGB OpaqueArgb(COLORREF colour) {
    return Gdiplus::Color::MakeARGB(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

bool NearColor(Gdiplus::ARGB a, Gdiplus::ARGB b, int tolerance) {
    // Compares all four bytes, alpha included. For example, 0xFF102030 and 0xFF122030 differ by 2
    // in the red byte, so this returns true for a tolerance of 2 and false for 1.
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

}  // namespace kvtest
