/*
 * Makes a standard button window one that its object paints. Create and SubclassDlgItem both swap
 * the button-type bits of the style for BS_OWNERDRAW. The parent's WM_DRAWITEM is forwarded
 * through CWindow's reflection path to OnReflectedMessage, which hands the draw record to the
 * subclass's DrawItem.
 */
#include "framework/Button.h"

#include "framework/WindowText.h"

namespace fw {

bool COwnerDrawButton::Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, int id) {
    style = (style & ~static_cast<DWORD>(BS_TYPEMASK)) | WS_CHILD | BS_OWNERDRAW;
    return CreateEx({.className = L"BUTTON", .title = text.c_str(), .style = style, .rect = rect, .parent = parent,
                     .childId = static_cast<UINT_PTR>(id)});
}

bool COwnerDrawButton::SubclassDlgItem(int id, HWND parent) {
    HWND button = ::GetDlgItem(parent, id);
    if (!button || !SubclassWindow(button)) return false;
    LONG_PTR style = ::GetWindowLongPtrW(button, GWL_STYLE);
    // The type is a value in the low style bits, not a flag, so it is masked out before
    // BS_OWNERDRAW goes in. Invalidating afterwards repaints the button under its new owner-drawn
    // type.
    style = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW;
    ::SetWindowLongPtrW(button, GWL_STYLE, style);
    ::InvalidateRect(button, nullptr, TRUE);
    return true;
}

std::wstring COwnerDrawButton::GetWindowText() const {
    return WindowTextOf(m_hWnd);
}

bool COwnerDrawButton::OnReflectedMessage(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message != WM_DRAWITEM) return false;
    DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    result = TRUE;
    return true;
}

}  // namespace fw
