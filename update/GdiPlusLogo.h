#pragma once
// Owner-drawn static controls painted with GDI+: the update window's logo.
#include <windows.h>
#include <objidl.h>  // before GDI+, which needs it with the lean Windows headers
#include <gdiplus.h>

#include <memory>
#include <string>

class CGdiPlusBase {
public:
    virtual ~CGdiPlusBase() = default;
    virtual void Draw(const DRAWITEMSTRUCT& item) = 0;
};

// Makes the dialog's static control `id` owner-drawn.
class CGdiPlusStatic : public CGdiPlusBase {
public:
    CGdiPlusStatic(int id, HWND dialog);

protected:
    int m_nId;
    HWND m_hDialog;
};

// An image at its natural size in the control's top-left corner on the window background. A
// missing or unreadable image leaves only the background.
class CGdiPlusLogo : public CGdiPlusStatic {
public:
    CGdiPlusLogo(int id, HWND dialog, const std::wstring& imagePath);
    void Draw(const DRAWITEMSTRUCT& item) override;
    bool HasImage() const { return static_cast<bool>(m_pImage); }

private:
    std::unique_ptr<Gdiplus::Image> m_pImage;
};
