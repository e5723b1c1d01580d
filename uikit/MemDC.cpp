/*
 * Provides a drawing context that either renders into a compatible off-screen bitmap covering the
 * rectangle or, for a raster printer, an empty rectangle or a failed bitmap, falls back to the
 * target itself. In both cases the rectangle is filled with the background colour first. The
 * destructor copies the bitmap back to the same rectangle of the target and frees the GDI objects,
 * so all drawing has to finish before the object goes out of scope.
 */
#include "uikit/MemDC.h"

CMemDC::CMemDC(HDC target, COLORREF background, const RECT* rect) : m_hTarget(target), m_hDC(target) {
    if (rect)
        m_rect = *rect;
    else
        ::GetClipBox(target, &m_rect);
    const bool printer = ::GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER;
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    if (!printer && width > 0 && height > 0) {
        HDC memory = ::CreateCompatibleDC(target);
        HBITMAP bitmap = memory ? ::CreateCompatibleBitmap(target, width, height) : nullptr;
        if (bitmap) {
            m_hDC = memory;
            m_hBitmap = bitmap;
            m_hOldBitmap = ::SelectObject(m_hDC, m_hBitmap);
            ::SetMapMode(m_hDC, ::GetMapMode(target));
            SIZE extent;
            ::GetWindowExtEx(target, &extent);
            ::SetWindowExtEx(m_hDC, extent.cx, extent.cy, nullptr);
            ::GetViewportExtEx(target, &extent);
            ::SetViewportExtEx(m_hDC, extent.cx, extent.cy, nullptr);
            ::SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
            m_bMemDC = true;
        } else if (memory) {
            ::DeleteDC(memory);
        }
    }
    HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(m_hDC, &m_rect, brush);
    ::DeleteObject(brush);
}

CMemDC::~CMemDC() {
    if (!m_bMemDC) return;
    ::BitBlt(m_hTarget, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hDC,
             m_rect.left, m_rect.top, SRCCOPY);
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteObject(m_hBitmap);
    ::DeleteDC(m_hDC);
}
