#pragma once
// Pictures of windows for the UI tests: the window's pixels as they are on the screen, saved as
// PNG with the GDI+ encoder, and read back pixel by pixel.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace updatetest {

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row, top first
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool Empty() const { return pixels.empty(); }
};

// The window's rectangle as it shows on the screen (another process's window too); PrintWindow
// first, the screen's pixels when that gives nothing. Empty on failure.
Capture CaptureWindow(HWND window);
// The screen's pixels over the windows' joint rectangle (a window with its message box), after each
// has been repainted.
Capture CaptureWindows(std::initializer_list<HWND> windows);
// Saves a capture as PNG (creating the folder); false on failure.
bool SavePng(const Capture& capture, const std::wstring& path);
// Writes a PNG of one colour, for image files the window loads.
bool WriteSolidPng(const std::wstring& path, int width, int height, COLORREF colour);

}  // namespace updatetest
