#pragma once
// Everything the update window works with, owned by the main function and handed to the window.
#include <windows.h>
#include <objidl.h>  // before GDI+, which needs it with the lean Windows headers
#include <gdiplus.h>

#include <map>
#include <memory>
#include <string>

#include "update/GdiPlusLogo.h"
#include "update/TorkWrapper.h"
#include "update/UpdateSettings.h"
#include "win/UniqueHandle.h"

struct CTorkUpdateParam {
    // Caption images, relative to the working folder.
    enum CaptionImage { TopBar, Close, CloseOver, ClosePressed, Min, MinOver, MinPressed, CaptionImageCount };

    CTorkWrapper m_tork;
    CUpdateSettings m_settings;
    // The record handed to the library for the current run.
    TKCallbackRecord m_callbackRecord{};

    std::map<int, std::unique_ptr<CGdiPlusLogo>> m_mapLogos;
    win::UniqueGdiObject m_hBackgroundBrush;

    bool m_bDragging = false;
    POINT m_ptDragStart{};
    int m_nCloseState = 0;  // 0 normal, 1 mouse over, 2 pressed
    int m_nMinState = 0;
    RECT m_rcClose{};
    RECT m_rcMin{};

    const int m_nCornerSize = 15;
    const int m_nFrameWidth = 5;
    const int m_nMargin = 2;
    const Gdiplus::ARGB m_clrBackground = 0xFFF5F5F5;
    const Gdiplus::ARGB m_clrFrame = 0xFF666666;
    const Gdiplus::ARGB m_clrCaptionText = 0xFFFFFFFF;

    std::wstring m_strTitle;
    std::unique_ptr<Gdiplus::Font> m_pCaptionFont;
    std::unique_ptr<Gdiplus::Image> m_pCaptionImages[CaptionImageCount];

    // Frees the window's images, fonts, controls and brush (before GDI+ shuts down).
    void FreeWindowResources() {
        m_mapLogos.clear();
        m_pCaptionFont.reset();
        for (auto& image : m_pCaptionImages) image.reset();
        m_hBackgroundBrush.reset();
    }
};
