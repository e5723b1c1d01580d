#pragma once
// Push button made of two images (normal and hovered) with white text centred over them.
#include <string>

#include "framework/Button.h"
#include "uikit/SkinImage.h"

class CImageButton : public fw::COwnerDrawButton {
public:
    // Paths relative to the current folder (which the program sets to its own).
    CImageButton(const std::wstring& normalImagePath, const std::wstring& hoverImagePath);
    bool IsHovered() const { return m_bHover; }
    bool HasImages() const { return m_normal && m_hover; }
    // The pictures carry the caption: the window text names the button for screen readers and
    // keyboard users, and is not drawn over the pictures.
    void SetCaptionInImage(bool inImage) { m_bCaptionInImage = inImage; }
    static constexpr UINT_PTR kHoverTimer = 1;

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CheckHover();

    CSkinImage m_normal;
    CSkinImage m_hover;
    bool m_bHover = false;
    bool m_bCaptionInImage = false;
};
