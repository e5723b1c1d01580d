/*
 * Helpers shared by the tool pages: place the introduction text, bind accent-coloured glass
 * buttons, move controls by id, and show message boxes. PlaceIntro sets the text first, then
 * measures its wrapped height at the box width, so its return value is where the controls below it
 * can start.
 */
#include "ui/ToolPageParts.h"

#include <algorithm>

#include "framework/ResourceString.h"
#include "framework/WindowText.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"

namespace toolpage {

int PlaceIntro(HWND page, const std::wstring& text, int width, int margin) {
    HWND intro = ::GetDlgItem(page, IDC_TOOL_INTRO);
    // Without the control, the layout still starts below the top margin.
    if (!intro) return margin;
    ::SetWindowTextW(intro, text.c_str());
    // Clamped to zero for a narrow page: width 400 and margin 10 give a box of 380 and a bottom of
    // 10 plus the text height, while width 15 gives a box of 0, a height of 0 and a bottom of 10.
    const int boxWidth = std::max(0, width - 2 * margin);
    int height = 0;
    if (boxWidth > 0) {
        height = fw::CWindowFontDC(intro).BoxExtent(text, boxWidth).cy;
    }
    ::MoveWindow(intro, margin, margin, boxWidth, height, TRUE);
    return margin + height;
}

void BindButton(CGlassButton& button, int id, HWND page) {
    if (button.SubclassDlgItem(id, page)) button.SetColor(Theme().m_clrAccent.ToCOLORREF());
}

void Place(HWND page, int id, int left, int top, int width, int height) {
    if (HWND control = ::GetDlgItem(page, id)) ::MoveWindow(control, left, top, width, height, TRUE);
}

int Message(HWND owner, const std::wstring& text, UINT style) {
    const std::wstring caption = fw::LoadResString(IDS_APP_NAME);
    // An empty caption falls back to the fixed name literal.
    return XMessageBox(owner, text.c_str(), caption.empty() ? L"Kavendor" : caption.c_str(), style);
}

int Message(HWND owner, UINT stringId, UINT style) { return Message(owner, fw::LoadResString(stringId), style); }

}  // namespace toolpage
