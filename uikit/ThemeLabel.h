#pragma once
// Static text of the theme, drawn off-screen with GDI+: optional background (a colour with alpha
// 0 means none), optional rounded border, trimmed text.
#include <memory>
#include <string>

#include "framework/Window.h"
#include "uikit/DrawBase.h"
#include "uikit/Drawing.h"

class CThemeLabel : public fw::CWindow, public CDrawBase {
public:
    CThemeLabel();
    bool Create(const std::wstring& text, const RECT& rect, HWND parent, int id);
    // Binds a static control of a dialog; its window text becomes the label's text.
    bool SubclassDlgItem(int id, HWND parent);

    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_strText; }
    void SetTextColor(Gdiplus::Color color);
    void SetBorderColor(Gdiplus::Color color);
    void SetBackgroundColor(Gdiplus::Color color);
    void SetBorderWidth(float width);
    void SetTrimming(Gdiplus::StringTrimming trimming);
    void SetFont(int points, bool bold);
    // The text's box in the label's font (on `hwnd`, or the screen), plus border and 1 pixel.
    SIZE GetTextExtent(HWND hwnd = nullptr);

    // Draws the whole label on `target` (also used for WM_PRINTCLIENT).
    void Draw(HDC target, int width, int height) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void EnsureFont();
    void Repaint();

    std::wstring m_strText;
    Gdiplus::Color m_clrText{0xFF000000};
    Gdiplus::Color m_clrBorder{0xFF000000};
    Gdiplus::Color m_clrBackground;
    std::unique_ptr<Gdiplus::Font> m_pFont;
    float m_fBorderWidth = 0.0f;
    Gdiplus::StringTrimming m_nTrimming = Gdiplus::StringTrimmingEllipsisCharacter;
};
