#pragma once
// Word-wrapped text with embedded links ("<A id=7>text</A>"); a click on a link posts
// WM_LINK_CLICKED with the link's id to the parent.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Window.h"
#include "uikit/Drawing.h"
#include "win/AppMessages.h"  // WM_LINK_CLICKED

class CLinkField : public fw::CWindow {
public:
    struct Link {
        int id = 0;
        std::wstring text;
        Gdiplus::RectF rect;  // where it was last laid out
        bool hover = false;
    };

    bool Create(HWND parent);
    void SetText(const std::wstring& text);
    // The height that shows every line at the window's current width.
    int GetRequiredHeight();

    const std::vector<std::wstring>& Words() const { return m_words; }
    const std::map<std::wstring, Link>& Links() const { return m_links; }
    const std::wstring& PressedLink() const { return m_strPressed; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Lays the words out on `graphics` (drawing them when `draw`); returns the last line's top.
    float Layout(Gdiplus::Graphics& graphics, bool draw);
    void EnsureFonts();
    Link* LinkAt(Gdiplus::PointF point);

    std::vector<std::wstring> m_words;
    std::map<std::wstring, Link> m_links;
    std::unique_ptr<Gdiplus::Font> m_pFont;
    std::unique_ptr<Gdiplus::Font> m_pLinkFont;
    std::wstring m_strPressed;
    Gdiplus::Color m_clrBackground{0xFFF5F5F5};
    Gdiplus::Color m_clrLink{0xFF0000FF};
    Gdiplus::Color m_clrText{0xFF000000};
};
