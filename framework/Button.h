#pragma once
// Owner-drawn push button: a "BUTTON" window with BS_OWNERDRAW whose parent's WM_DRAWITEM is
// reflected to DrawItem, so each button class draws itself.
#include <windows.h>

#include <string>

#include "framework/Window.h"

namespace fw {

class COwnerDrawButton : public CWindow {
public:
    // Creates a child push button (owner-drawn) with the given text, rectangle and id.
    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, int id);
    // Binds the button `id` of a dialog and makes it owner-drawn.
    bool SubclassDlgItem(int id, HWND parent);

    std::wstring GetWindowText() const;

protected:
    virtual void DrawItem(const DRAWITEMSTRUCT& item) = 0;
    bool OnReflectedMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

}  // namespace fw
