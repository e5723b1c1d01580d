#pragma once
// A double-buffered device context: drawing goes to an off-screen bitmap the size of the
// rectangle, filled with the background first, and is copied to the target when it ends. A
// printer context is drawn on directly.
#include <windows.h>

class CMemDC {
public:
    CMemDC(HDC target, COLORREF background, const RECT* rect = nullptr);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    const RECT& Rect() const { return m_rect; }
    bool IsOffScreen() const { return m_bMemDC; }

private:
    HDC m_hTarget;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rect{};
    bool m_bMemDC = false;
};
