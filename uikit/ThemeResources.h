#pragma once
// The theme table: every colour, brush, pen and font of the program's look, in one process-wide
// instance. The program constructs it before its first window and destroys it after the last;
// it holds a share of the GDI+ session, so GDI+ runs exactly as long as the table exists.
#include <memory>

#include "framework/GdiPlus.h"
#include "uikit/GdiPlusInc.h"

class CThemeResources {
public:
    CThemeResources();
    ~CThemeResources();
    CThemeResources(const CThemeResources&) = delete;
    CThemeResources& operator=(const CThemeResources&) = delete;

    // The instance of the process (the one constructed first and still alive); when none was
    // constructed, one is made on first use and lives until the process ends.
    static CThemeResources& Get();

    const Gdiplus::Color m_clrFrameBackground{0xFF48618C};
    const Gdiplus::Color m_clrPageBackground{0xFFF5F5F5};
    const Gdiplus::Color m_clrAccent{0xFF112C51};
    const Gdiplus::Color m_clrTitleRule{0xFFDDDDDD};
    const Gdiplus::Color m_clrSubtitle{0xFF000000};
    const Gdiplus::Color m_clrSubtitle2{0xFF008000};
    const Gdiplus::Color m_clrGroupHeaderLight{0xFFFFFFFF};
    const Gdiplus::Color m_clrGroupRule{0xFFA9A9A9};
    const Gdiplus::Color m_clrGroupText{0xFF2F2F2F};

    std::unique_ptr<Gdiplus::SolidBrush> m_pContentPanelBrush;  // #FF254274
    std::unique_ptr<Gdiplus::SolidBrush> m_pPageBackgroundBrush;
    HBRUSH m_hPageBackgroundBrush = nullptr;                     // for control colour requests
    std::unique_ptr<Gdiplus::SolidBrush> m_pAccentBrush;
    std::unique_ptr<Gdiplus::SolidBrush> m_pTitleBrush;          // #FF48618C
    std::unique_ptr<Gdiplus::SolidBrush> m_pNavTextEnabled;      // #FFFFFFFF
    std::unique_ptr<Gdiplus::SolidBrush> m_pNavTextDisabled;     // #FFBBBBBB
    std::unique_ptr<Gdiplus::SolidBrush> m_pListTextBrush;       // #FF0F0F0F
    std::unique_ptr<Gdiplus::Pen> m_pTitleRulePen;               // 1 pixel of TitleRule

    std::unique_ptr<Gdiplus::Font> m_pFontHeading14;  // 14 pt bold
    std::unique_ptr<Gdiplus::Font> m_pFontTitle;      // 15 pt bold
    std::unique_ptr<Gdiplus::Font> m_pFontNav;        // 12 pt bold
    std::unique_ptr<Gdiplus::Font> m_pFontNormal;     // 9 pt
    std::unique_ptr<Gdiplus::Font> m_pFontSubtitle;   // 10 pt bold
    std::unique_ptr<Gdiplus::Font> m_pFontSmall;      // 8 pt

    bool IsReady() const { return m_session.ok(); }

private:
    fw::CGdiPlusSession m_session;  // first member: started before, shut down after everything else
};

// Shorthand for the process's theme table.
inline CThemeResources& Theme() { return CThemeResources::Get(); }
