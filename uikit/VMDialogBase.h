#pragma once
// Base of the program's own pop-up dialogs: no system caption; the dialog paints its caption
// band (logo, title, glass close button), a frame with rounded bottom corners and the client
// panel, and moves when its caption is dragged. Derived dialogs call OnInitDialog of this class
// first from their own.
#include <memory>
#include <string>

#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "uikit/Drawing.h"
#include "uikit/SkinImage.h"

class CVMDialogBase : public fw::CDialogBase {
public:
    CVMDialogBase(UINT templateId, HWND parent, HINSTANCE instance = nullptr);

    INT_PTR DoModal() { return fw::CDialogBase::DoModal(m_hParent); }
    void SetTitle(const std::wstring& title);
    const std::wstring& GetTitle() const { return m_strTitle; }
    // The panel's colour (grey by default; the options dialog uses the page background).
    void SetClientBackground(COLORREF color);

    // Geometry of the painted chrome, in client pixels.
    int CaptionHeight() const;
    RECT InnerRect() const;
    RECT CloseButtonRect() const { return m_rcClose; }
    int CloseState() const { return m_nCloseState; }

    static constexpr Gdiplus::ARGB kCaptionColor = 0xFF112C51;

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Layout();
    void Paint(HDC hdc);
    void PaintGlassBand(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, Gdiplus::Color color, float d);
    bool HasCloseButton() const;
    void SetCloseState(int state);

    HWND m_hParent;
    int m_nFrameWidth;
    int m_nCornerSize;
    int m_nMargin;
    COLORREF m_clrClientBackground = RGB(0xD2, 0xD2, 0xD2);
    fw::UniqueBrush m_brClient;
    fw::UniqueBrush m_brWhite;
    CSkinImage m_logo;
    int m_nLogoHeight = 0;
    std::unique_ptr<Gdiplus::Font> m_pCaptionFont;
    std::wstring m_strTitle;
    bool m_bDragging = false;
    POINT m_ptLast{};
    int m_nCloseState = 0;  // 0 normal, 1 mouse over, 2 pressed
    RECT m_rcClose{};
};
