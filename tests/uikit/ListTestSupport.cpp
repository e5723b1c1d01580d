/*
 * Puts a result list inside a hidden popup parent of its own window class, sizes the list so its
 * client area has the requested size, and copies the list's painting into a 32-bit top-down bitmap
 * kept in memory. Pixel reads only the most recent Capture, so a test calls Capture again after
 * each change it wants to see.
 */
#include "tests/uikit/ListTestSupport.h"

namespace kvtest {

// Tags start at 0x1000, so no tag is null even for n = 0; Data(3) is 0x1003.
intptr_t Data(int n) { return static_cast<intptr_t>(0x1000 + n); }

ListHost::ListHost(int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvListTestHost";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassExW(&wc);
    // No WS_VISIBLE, so the parent stays hidden; it is 40 pixels larger than the list each way.
    m_hParent = ::CreateWindowExW(0, L"KvListTestHost", L"host", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width + 40,
                                  height + 40, nullptr, nullptr, wc.hInstance, nullptr);
    m_list = std::make_unique<CResultList>();
    m_list->CreateList(m_hParent);
    Resize(width, height);
}

ListHost::~ListHost() {
    // The list object goes first, while its parent window still exists.
    m_list.reset();
    if (m_hParent) ::DestroyWindow(m_hParent);
}

void ListHost::Resize(int width, int height) {
    // The list has a one-pixel border on every side.
    ::MoveWindow(m_list->m_hWnd, 0, 0, width + 2, height + 2, FALSE);
}

void ListHost::Capture() {
    RECT client{};
    ::GetClientRect(m_list->m_hWnd, &client);
    m_nWidth = client.right;
    m_nHeight = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_nWidth;
    // A negative height makes the bitmap top-down, so row 0 is the top row, as Pixel's y * width +
    // x indexing expects.
    info.bmiHeader.biHeight = -m_nHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    m_list->PaintTo(memory);
    ::GdiFlush();
    m_pixels.assign(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + m_nWidth * m_nHeight);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    ::ReleaseDC(nullptr, screen);
}

COLORREF ListHost::Pixel(int x, int y) const {
    // Also the answer before any capture, when both sizes are still 0.
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return CLR_INVALID;
    const DWORD bgra = m_pixels[static_cast<size_t>(y) * m_nWidth + x];
    // The 32-bit value holds blue in the low byte and red in bits 16-23; RGB reorders them into a
    // COLORREF.
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

}  // namespace kvtest
