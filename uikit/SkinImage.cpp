/*
 * Finds and loads skin images. LoadSkinImage(module, name) picks the base folder: the one set by
 * SetSkinImageFolder, else the module's own folder. It joins the name to that folder and passes
 * the path to LoadSkinImage(path). That overload tries the "@2x" file first when the DPI scale is
 * at least 1.5 and falls back to the plain file. It computes the display size from the 1x size.
 * LoadBitmapFile does the actual decoding into a private ARGB bitmap.
 */
#include "uikit/SkinImage.h"

#include <vector>

#include "framework/Dpi.h"

using namespace Gdiplus;

namespace {
// Empty means "use the module's folder". It is shared by every LoadSkinImage(module, name) call.
std::wstring g_skinFolder;

// Returns the module's folder with its trailing slash, or empty on failure. A truncated path comes
// back as length == buffer size, so the buffer doubles: 260, 520, … 33280. It gives up once the
// buffer has reached 32768 characters and the path still does not fit.
std::wstring ModuleFolder(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Converts a count of pixels at 96 dpi to device pixels through fw::ScaleDpi.
int Scaled(UINT pixelsAt96) { return fw::ScaleDpi(static_cast<int>(pixelsAt96)); }
}  // namespace

// Loads the file into a bitmap of our own (32-bit ARGB), so the file is not kept open.
std::unique_ptr<Bitmap> LoadBitmapFile(const std::wstring& path) {
    if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    Bitmap file(path.c_str());
    if (file.GetLastStatus() != Ok) return nullptr;
    const UINT width = file.GetWidth(), height = file.GetHeight();
    // Zero-sized images and images over 16384 pixels a side are refused before any allocation.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return nullptr;
    auto copy = std::make_unique<Bitmap>(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppARGB);
    if (copy->GetLastStatus() != Ok) return nullptr;
    Rect whole(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    BitmapData target{};
    if (copy->LockBits(&whole, ImageLockModeWrite, PixelFormat32bppARGB, &target) != Ok) return nullptr;
    // The file's pixels are converted straight into the copy's buffer.
    BitmapData source = target;
    // `source` starts as a copy of the write lock's description. With ImageLockModeUserInputBuf,
    // the file converts its pixels into that Scan0 and Stride, which is the copy's buffer, so
    // there is no second copy step.
    Status status = file.LockBits(&whole, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &source);
    if (status == Ok) file.UnlockBits(&source);
    copy->UnlockBits(&target);
    if (status != Ok) return nullptr;
    return copy;
}

std::wstring DoubleSizeName(const std::wstring& path) {
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L"@2x";
    return path.substr(0, dot) + L"@2x" + path.substr(dot);
}

CSkinImage LoadSkinImage(const std::wstring& path) {
    // The 2x rendering from 1.5x on: shrinking it looks better than enlarging the 1x one.
    if (fw::DpiScale() >= 1.5) {
        if (auto bitmap = LoadBitmapFile(DoubleSizeName(path))) {
            const UINT w = bitmap->GetWidth(), h = bitmap->GetHeight();
            // Halving rounds up, so a 2x image 33 pixels wide is treated as 17 pixels at 1x before
            // scaling.
            CSkinImage image(std::move(bitmap), Scaled((w + 1) / 2), Scaled((h + 1) / 2));
            image.SetDouble(true);
            return image;
        }
    }
    if (auto bitmap = LoadBitmapFile(path)) {
        const UINT w = bitmap->GetWidth(), h = bitmap->GetHeight();
        return CSkinImage(std::move(bitmap), Scaled(w), Scaled(h));
    }
    return {};
}

CSkinImage LoadSkinImage(HMODULE module, const std::wstring& relativeName) {
    // An empty g_skinFolder, the default, falls back to the module's own folder.
    std::wstring folder = g_skinFolder.empty() ? ModuleFolder(module) : g_skinFolder;
    if (folder.empty()) return {};
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::wstring name = relativeName;
    // Forward slashes become backslashes and leading backslashes are stripped. For example,
    // "/img/a.png" becomes "img\a.png", appended under the folder.
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    while (!name.empty() && name.front() == L'\\') name.erase(0, 1);
    return LoadSkinImage(folder + name);
}

void SetSkinImageFolder(const std::wstring& folder) { g_skinFolder = folder; }
