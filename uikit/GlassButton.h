#pragma once
// Push button drawn as glass in a base colour (grey when disabled), with white text and an
// optional image at its left; glows while hovered or focused.
#include <string>

#include "framework/Button.h"
#include "uikit/SkinImage.h"

class CGlassButton : public fw::COwnerDrawButton {
public:
    CGlassButton();
    void SetColor(COLORREF color);
    // Loads the image through LoadSkinImage (relative to the program's folder).
    bool SetImage(const std::wstring& path);
    bool IsHovered() const { return m_bHover; }

    static constexpr UINT_PTR kHoverTimer = 1000;
    static constexpr COLORREF kDisabledColor = RGB(0x7D, 0x7D, 0x7D);

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnMouseLeave() override;

private:
    void CheckHover();
    void EndHover();

    bool m_bHover = false;
    bool m_bPressed = false;
    bool m_bDisabled = false;
    COLORREF m_clrBase = 0;
    COLORREF m_clrBackground;
    CSkinImage m_image;
};
