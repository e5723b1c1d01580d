/*
 * Base for themed dialog pages. It creates a dialog from a template id and double-buffers painting
 * over the theme's page colour before handing the memory DC to Paint. It reruns Layout on every
 * resize and gives buttons, statics, lists and the dialog itself the page brush.
 */
#include "uikit/BaseDlg.h"

#include "framework/Gdi.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

bool CBaseDlg::Create(UINT templateId, HWND parent) {
    m_nTemplateId = templateId;
    return fw::CDialogBase::Create(parent);
}

bool CBaseDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    switch (message) {
    case WM_ERASEBKGND:
        // Paint fills the whole client, so erasing is skipped to avoid flicker.
        result = TRUE;
        return true;
    case WM_SIZE:
        Layout();
        // Returning false lets WM_SIZE's default handling run as well.
        return false;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        fw::PaintOrPrintClient(m_hWnd, message, wParam, [this](HDC target) {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            CMemDC memory(target, Theme().m_clrPageBackground.ToCOLORREF(), &client);
            Paint(memory.GetSafeHdc(), client);
        });
        result = TRUE;
        return true;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<INT_PTR>(Theme().m_hPageBackgroundBrush);
        return true;
    default:
        return false;
    }
}
