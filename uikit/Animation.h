/*
 * A child window that cycles through added images on its own timer. Add frames and set the
 * interval and background before it first paints. Painting starts the timer and hiding the window
 * stops it.
 */
#pragma once
// Frame-by-frame animation of PNG images, scaled into the window; runs while it is visible.
#include <vector>

#include "framework/Window.h"
#include "uikit/SkinImage.h"

class CAnimation : public fw::CWindow {
public:
    bool Create(const RECT& rect, HWND parent, int id);
    void AddFrame(CSkinImage image);
    void SetInterval(UINT milliseconds) { m_nInterval = milliseconds; }
    void SetBackgroundColor(Gdiplus::ARGB color) { m_clrBackground = color; }

    size_t FrameCount() const { return m_frames.size(); }
    // The frame that the next tick draws.
    size_t CurrentIndex() const { return m_nIndex; }
    bool IsRunning() const { return m_bRunning; }
    int MaxWidth() const { return m_nMaxWidth; }
    int MaxHeight() const { return m_nMaxHeight; }
    static constexpr UINT_PTR kFrameTimer = 1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawFrame(HDC target);
    void Stop();

    std::vector<CSkinImage> m_frames;
    // Index past the last frame wraps to 0 at the next draw.
    size_t m_nIndex = 0;
    // Largest width and height among the added frames; drawing ignores these and stretches each
    // frame over the client.
    int m_nMaxWidth = 0;
    int m_nMaxHeight = 0;
    UINT m_nInterval = 150;
    Gdiplus::ARGB m_clrBackground = 0xFF000000;
    bool m_bRunning = false;
};
