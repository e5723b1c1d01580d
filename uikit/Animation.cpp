/*
 * Paints a looping sequence of images in a child window of its own class. Each paint or timer tick
 * fills the client with the background colour in a memory DC, stretches the current frame over it
 * and advances the index. The first WM_PAINT starts the timer, and hiding the window kills it, so
 * the next paint starts it again.
 */
#include "uikit/Animation.h"

#include <algorithm>

#include "framework/Gdi.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"

using namespace Gdiplus;

namespace {
const wchar_t kClassName[] = L"KvAnimation";
}

bool CAnimation::Create(const RECT& rect, HWND parent, int id) {
    WNDCLASSEXW wc{};
    wc.lpszClassName = kClassName;
    if (!RegisterWindowClass(wc)) return false;
    return CreateEx({.className = kClassName, .style = WS_CHILD | WS_VISIBLE, .rect = rect, .parent = parent,
                     .childId = static_cast<UINT_PTR>(id)});
}

void CAnimation::AddFrame(CSkinImage image) {
    // Empty images are skipped, so FrameCount counts only frames that can be drawn.
    if (!image) return;
    m_nMaxWidth = std::max(m_nMaxWidth, image.Width());
    m_nMaxHeight = std::max(m_nMaxHeight, image.Height());
    m_frames.push_back(std::move(image));
}

void CAnimation::Stop() {
    KillTimer(kFrameTimer);
    m_bRunning = false;
}

void CAnimation::DrawFrame(HDC target) {
    // Wraps the index: with 3 frames it runs 0, 1, 2, and then 3 becomes 0.
    if (m_nIndex >= m_frames.size()) m_nIndex = 0;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    {
        CMemDC memory(target, Color(m_clrBackground).ToCOLORREF(), &client);
        Graphics graphics(memory.GetSafeHdc());
        graphics.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        if (!m_frames.empty()) {
            DrawImageAlpha(&graphics, m_frames[m_nIndex].get(),
                           RectF(0, 0, static_cast<REAL>(client.right), static_cast<REAL>(client.bottom)));
            ++m_nIndex;
        }
    }
    // Stops ticking once the window, or a parent, is no longer visible.
    if (!::IsWindowVisible(m_hWnd)) Stop();
}

LRESULT CAnimation::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // No erase is needed because DrawFrame fills the whole client, and erasing would only
        // flicker.
        return 1;
    case WM_PAINT: {
        fw::CPaintDC dc(m_hWnd);
        if (!m_bRunning) {
            // m_bRunning takes SetTimer's result, so a timer that failed to start is tried again
            // on the next paint.
            m_bRunning = SetTimer(kFrameTimer, m_nInterval, [this] {
                fw::CClientDC dc(m_hWnd);
                DrawFrame(dc);
            });
        }
        DrawFrame(dc);
        return 0;
    }
    case WM_SHOWWINDOW:
        // A wParam of FALSE means the window is being hidden.
        if (!wParam) Stop();
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
