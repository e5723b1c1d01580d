/*
 * Grabs the pixels of windows for the UI tests and writes them as PNG through GDI+. CaptureWindow
 * asks the window to print itself into a memory bitmap and copies the screen instead when that
 * gives nothing or a single colour; CaptureWindows repaints each window and copies the screen over
 * their joint rectangle. Both read the bitmap through ReadBitmap into top-down COLORREF rows.
 * SavePng starts GDI+ once per program through a function-local static session, finds the PNG
 * encoder and copies the pixels one by one; WriteSolidPng builds a one-colour capture and saves it
 * the same way.
 */
#include "tests/update/WindowCapture.h"

#include <objidl.h>  // before GDI+, which needs it with the lean Windows headers
#include <gdiplus.h>

#include <memory>

#include "win/Paths.h"

namespace updatetest {

namespace {

// GDI+ for the lifetime of the test program.
class GdiPlusSession {
public:
    GdiPlusSession() {
        Gdiplus::GdiplusStartupInput input;
        // Shutdown in the destructor runs only when this startup succeeded, since the token is set
        // only then.
        m_bStarted = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiPlusSession() {
        if (m_bStarted) Gdiplus::GdiplusShutdown(m_token);
    }
    bool Started() const { return m_bStarted; }

private:
    ULONG_PTR m_token = 0;
    bool m_bStarted = false;
};

bool StartGdiPlus() {
    // A function-local static starts GDI+ on first use and shuts it down at program exit; a failed
    // startup is kept and not retried.
    static GdiPlusSession session;
    return session.Started();
}

bool PngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    // The size call gives the encoder count and the byte size of the whole block, which holds the
    // ImageCodecInfo records and the strings they point to, so the buffer is sized in bytes rather
    // than by count.
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<BYTE> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(encoders[i].MimeType) == L"image/png") {
            clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

Capture ReadBitmap(HDC memory, HBITMAP bitmap, int width, int height) {
    Capture capture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for top-down rows, so raw[0] is the top-left pixel,
    // matching Capture::At.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // With BI_RGB at 32 bits each value holds blue in the low byte, then green, then red.
    std::vector<DWORD> raw(static_cast<size_t>(width) * height);
    if (!::GetDIBits(memory, bitmap, 0, height, raw.data(), &info, DIB_RGB_COLORS)) return capture;
    capture.width = width;
    capture.height = height;
    capture.pixels.reserve(raw.size());
    // Repacks each DIB value as a COLORREF, which keeps red in the low byte: 0x00FF8000 (red 255,
    // green 128, blue 0) becomes RGB(255, 128, 0).
    for (DWORD value : raw) capture.pixels.push_back(RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
    return capture;
}

// A blank picture, as PrintWindow leaves when the window does not draw into the DC; an empty
// capture also counts, since the loop never runs.
bool AllOneColour(const Capture& capture) {
    for (COLORREF pixel : capture.pixels)
        if (pixel != capture.pixels.front()) return false;
    return true;
}

}  // namespace

namespace {

// Repaints a window of any thread now: the paint messages are sent, so they are done on return.
void RepaintNow(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

Capture CaptureScreen(const RECT& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // An empty or inverted rectangle gives an empty capture before any DC or bitmap is made.
    if (width <= 0 || height <= 0) return {};
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    Capture capture = ReadBitmap(memory, bitmap, width, height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return capture;
}

}  // namespace

Capture CaptureWindows(std::initializer_list<HWND> windows) {
    // The joint rectangle starts empty, and UnionRect of an empty rectangle with another gives the
    // other, so the first window's rectangle starts the union; one window without a rectangle
    // makes the whole capture empty.
    RECT joint{};
    for (HWND window : windows) {
        RECT rect{};
        if (!::GetWindowRect(window, &rect)) return {};
        // Repainting first makes the screen hold each window's current content before the copy.
        RepaintNow(window);
        ::UnionRect(&joint, &joint, &rect);
    }
    return CaptureScreen(joint);
}

Capture CaptureWindow(HWND window) {
    RECT rect{};
    if (!::GetWindowRect(window, &rect)) return {};
    RepaintNow(window);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    Capture capture;
    // PrintWindow with no flags draws the window into the memory bitmap; its pixels are read only
    // when the call succeeds.
    if (::PrintWindow(window, memory, 0)) capture = ReadBitmap(memory, bitmap, width, height);
    if (capture.Empty() || AllOneColour(capture)) {
        // Another process's window does not print into our DC: take its pixels from the screen.
        ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        capture = ReadBitmap(memory, bitmap, width, height);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return capture;
}

bool SavePng(const Capture& capture, const std::wstring& path) {
    // Nothing is written for an empty capture or when GDI+ could not start.
    if (capture.Empty() || !StartGdiPlus()) return false;
    CLSID png{};
    if (!PngEncoder(png)) return false;
    win::CreateDirectories(win::FolderOf(path));
    // 24-bit RGB holds everything a capture has, as captures carry no alpha; each COLORREF is
    // split back into red, green and blue.
    Gdiplus::Bitmap bitmap(capture.width, capture.height, PixelFormat24bppRGB);
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x) {
            COLORREF c = capture.At(x, y);
            bitmap.SetPixel(x, y, Gdiplus::Color(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

bool WriteSolidPng(const std::wstring& path, int width, int height, COLORREF colour) {
    Capture capture;
    capture.width = width;
    capture.height = height;
    // width * height copies of one colour; a zero size gives an empty capture, which SavePng
    // refuses.
    capture.pixels.assign(static_cast<size_t>(width) * height, colour);
    return SavePng(capture, path);
}

}  // namespace updatetest
