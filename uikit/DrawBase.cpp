/*
 * Keeps one off-screen ARGB bitmap for a single draw. BeginDraw makes the bitmap and a graphics
 * object on it and remembers the target DC. The caller then draws. EndDraw copies the bitmap to
 * the target at (0, 0) and frees both. PaintMessage sends paint and print-client messages to the
 * virtual Draw, which derived classes supply.
 */
#include "uikit/DrawBase.h"

#include "framework/Gdi.h"

using namespace Gdiplus;

CDrawBase::~CDrawBase() {
    // The graphics object draws into the bitmap, so it is released before the bitmap.
    m_pGraphics.reset();
    m_pBitmap.reset();
}

Graphics* CDrawBase::BeginDraw(HDC target, int width, int height) {
    // Whatever an unfinished earlier draw left is dropped first. A failed call therefore leaves no
    // bitmap, and the EndDraw that follows copies nothing.
    m_pGraphics.reset();
    m_pBitmap.reset();
    m_hTargetDC = target;
    if (!target || width <= 0 || height <= 0) return nullptr;
    auto bitmap = std::make_unique<Bitmap>(width, height, PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Ok) return nullptr;
    auto graphics = std::make_unique<Graphics>(bitmap.get());
    if (graphics->GetLastStatus() != Ok) return nullptr;
    graphics->SetSmoothingMode(SmoothingModeHighQuality);
    graphics->SetTextRenderingHint(TextRenderingHintSystemDefault);
    graphics->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    m_pBitmap = std::move(bitmap);
    m_pGraphics = std::move(graphics);
    return m_pGraphics.get();
}

void CDrawBase::EndDraw() {
    if (m_pBitmap && m_hTargetDC) {
        m_pGraphics.reset();  // flushes the drawing into the bitmap
        Graphics target(m_hTargetDC);
        target.DrawImage(m_pBitmap.get(), 0, 0, static_cast<INT>(m_pBitmap->GetWidth()),
                         static_cast<INT>(m_pBitmap->GetHeight()));
    }
    m_pGraphics.reset();
    m_pBitmap.reset();
}

bool CDrawBase::PaintMessage(HWND hwnd, UINT message, WPARAM wParam) {
    return fw::PaintOrPrintClient(hwnd, message, wParam, [&](HDC dc) {
        RECT client{};
        ::GetClientRect(hwnd, &client);
        Draw(dc, client.right, client.bottom);
    });
}

void CDrawBase::OnDraw(Graphics*, int, int, int, int) {}

void CDrawBase::Draw(HDC, int, int) {}
