/*
 * Builds and releases the process-wide theme table and hands out the instance in use. The first
 * table constructed registers itself as current. Its constructor creates the GDI+ brushes, the pen
 * and the fonts, plus one plain GDI brush, but only when the GDI+ session member has started;
 * otherwise every pointer stays empty. The destructor frees those objects in a set order before
 * the session member ends, and unregisters the table only if it is the current one.
 */
#include "uikit/ThemeResources.h"

#include "uikit/Drawing.h"

namespace {
CThemeResources* g_pTheme = nullptr;
}

CThemeResources::CThemeResources() {
    // Only the first live table becomes the one Get returns; a second table built meanwhile still
    // creates its own objects but is never handed out.
    if (!g_pTheme) g_pTheme = this;
    // Without a running GDI+ session nothing is created, so users must check IsReady or the
    // pointers before drawing.
    if (!m_session.ok()) return;
    m_pContentPanelBrush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF254274));
    m_pPageBackgroundBrush = std::make_unique<Gdiplus::SolidBrush>(m_clrPageBackground);
    m_hPageBackgroundBrush = ::CreateSolidBrush(m_clrPageBackground.ToCOLORREF());
    m_pAccentBrush = std::make_unique<Gdiplus::SolidBrush>(m_clrAccent);
    m_pTitleBrush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF48618C));
    m_pNavTextEnabled = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFFFFFFF));
    m_pNavTextDisabled = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFBBBBBB));
    m_pListTextBrush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF0F0F0F));
    m_pTitleRulePen = std::make_unique<Gdiplus::Pen>(m_clrTitleRule, 1.0f);
    m_pFontHeading14 = CreateSystemFont(14, true);
    m_pFontTitle = CreateSystemFont(15, true);
    m_pFontNav = CreateSystemFont(12, true);
    m_pFontNormal = CreateSystemFont(9, false);
    m_pFontSubtitle = CreateSystemFont(10, true);
    m_pFontSmall = CreateSystemFont(8, false);
}

CThemeResources::~CThemeResources() {
    // Every GDI+ object goes before the session member ends GDI+.
    m_pContentPanelBrush.reset();
    m_pPageBackgroundBrush.reset();
    m_pAccentBrush.reset();
    m_pTitleBrush.reset();
    m_pNavTextEnabled.reset();
    m_pNavTextDisabled.reset();
    m_pListTextBrush.reset();
    m_pTitleRulePen.reset();
    m_pFontHeading14.reset();
    m_pFontTitle.reset();
    m_pFontNav.reset();
    m_pFontNormal.reset();
    m_pFontSubtitle.reset();
    m_pFontSmall.reset();
    if (m_hPageBackgroundBrush) ::DeleteObject(m_hPageBackgroundBrush);
    if (g_pTheme == this) g_pTheme = nullptr;
}

CThemeResources& CThemeResources::Get() {
    // The fallback's constructor registers it as g_pTheme when none is set, so later calls return
    // it from here.
    if (g_pTheme) return *g_pTheme;
    // No table was made by the program (a tool or a test): one for the rest of the process.
    static CThemeResources* fallback = new CThemeResources;
    // Checked again because another table may have registered between the first check and this
    // line; either way callers get a live instance.
    return g_pTheme ? *g_pTheme : *fallback;
}
