#pragma once
// Skin images: PNG files shipped beside the program (or, for the pages' buttons, in the current
// folder, which the program sets to its own). Each is rendered at 1x and 2x ("name.png" and
// "name@2x.png"); the one nearer the screen's scale is loaded and drawn at the image's 1x size
// scaled by the system DPI. A file that is missing or not a readable image gives no image.
#include <memory>
#include <string>

#include "uikit/GdiPlusInc.h"

class CSkinImage {
public:
    CSkinImage() = default;
    CSkinImage(std::unique_ptr<Gdiplus::Bitmap> bitmap, int displayWidth, int displayHeight)
        : m_pBitmap(std::move(bitmap)), m_nWidth(displayWidth), m_nHeight(displayHeight) {}

    explicit operator bool() const { return m_pBitmap != nullptr; }
    Gdiplus::Bitmap* get() const { return m_pBitmap.get(); }
    // The size to draw it at, in device pixels: its 1x size scaled by the system DPI.
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // Whether the 2x rendering was loaded.
    bool IsDouble() const { return m_bDouble; }
    void SetDouble(bool value) { m_bDouble = value; }

private:
    std::unique_ptr<Gdiplus::Bitmap> m_pBitmap;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bDouble = false;
};

// `relativeName` (forward or back slashes) beside the program file of `module` (the program when
// null), or beside the folder set by SetSkinImageFolder.
CSkinImage LoadSkinImage(HMODULE module, const std::wstring& relativeName);
// A path as given: absolute, or relative to the current folder.
CSkinImage LoadSkinImage(const std::wstring& path);

// Replaces the program's folder as the base of LoadSkinImage(module, name) (the gallery and the
// tests point it at a folder of their own); an empty folder restores the program's.
void SetSkinImageFolder(const std::wstring& folder);

// An image file at its natural size as a 32-bit ARGB bitmap of its own (the file is not kept
// open); null when it is missing, not a readable image, or larger than 16384 pixels a side.
std::unique_ptr<Gdiplus::Bitmap> LoadBitmapFile(const std::wstring& path);

// The file name of the 2x rendering of a skin image: "a/b.png" -> "a/b@2x.png".
std::wstring DoubleSizeName(const std::wstring& path);
