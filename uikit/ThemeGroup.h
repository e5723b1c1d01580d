/*
 * A group box that is both a window (fw::CWindow) and a drawing surface (CDrawBase). Create makes
 * a new STATIC window, or SubclassDlgItem takes over an existing control; after either one,
 * WindowProc sends painting to Draw and keeps m_strCaption matching the window text.
 */
#pragma once
// Group box of the theme: a caption over a rule that fades into the background.
#include <memory>
#include <string>

#include "framework/Window.h"
#include "uikit/DrawBase.h"
#include "uikit/Drawing.h"

class CThemeGroup : public fw::CWindow, public CDrawBase {
public:
    CThemeGroup();
    bool Create(const std::wstring& caption, const RECT& rect, HWND parent, int id);
    bool SubclassDlgItem(int id, HWND parent);
    void SetCaption(const std::wstring& caption);
    const std::wstring& GetCaption() const { return m_strCaption; }
    void Draw(HDC target, int width, int height) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring m_strCaption;
    Gdiplus::Color m_clrLight;
    Gdiplus::Color m_clrRule;
    Gdiplus::Color m_clrText;
    Gdiplus::Color m_clrBackground;
    std::unique_ptr<Gdiplus::Font> m_pFont;
};
