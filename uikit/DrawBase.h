#pragma once
// Off-screen drawing for the theme's static controls: a 32-bit ARGB bitmap the size of the
// control with a high-quality graphics object on it, drawn onto the target DC in one piece.
#include <windows.h>

#include <memory>

#include "uikit/GdiPlusInc.h"

class CDrawBase {
public:
    CDrawBase() = default;
    virtual ~CDrawBase();
    CDrawBase(const CDrawBase&) = delete;
    CDrawBase& operator=(const CDrawBase&) = delete;

    // Discards any earlier bitmap; null when the size is empty or the bitmap cannot be made.
    Gdiplus::Graphics* BeginDraw(HDC target, int width, int height);
    void EndDraw();
    // A drawing hook for derived classes; does nothing here.
    virtual void OnDraw(Gdiplus::Graphics* graphics, int x, int y, int width, int height);
    // Draws the whole control into `target` at its client size; does nothing here.
    virtual void Draw(HDC target, int width, int height);

    // Answers WM_PAINT and WM_PRINTCLIENT of the control `hwnd` with Draw at its client size;
    // false for any other message.
    bool PaintMessage(HWND hwnd, UINT message, WPARAM wParam);

protected:
    HDC m_hTargetDC = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> m_pBitmap;
    std::unique_ptr<Gdiplus::Graphics> m_pGraphics;
};
