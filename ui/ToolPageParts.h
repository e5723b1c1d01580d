#pragma once
// What the tool pages share: the introduction text across the top (Manage, Monitor, Ignore,
// History and Schedule), glass buttons of one size and colour, and questions and messages in the
// program's box.
#include <windows.h>

#include <string>

#include "framework/Dpi.h"
#include "ui/res/ToolPages_rc.h"
#include "uikit/GlassButton.h"

namespace toolpage {

// Lengths of the layout at 96 DPI; Px scales them to the display.
constexpr int kMargin = 10;
constexpr int kGap = 8;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 33;
inline int Px(int length) { return fw::ScaleDpi(length); }

// Puts the string into the introduction text (the template's control IDC_TOOL_INTRO), places it at the
// top across the page's width less `margin` on each side (and `margin` from the top), with the
// height its lines need, and returns its bottom.
int PlaceIntro(HWND page, const std::wstring& text, int width, int margin);
inline int PlaceIntro(HWND page, const std::wstring& text, int width) {
    return PlaceIntro(page, text, width, Px(kMargin));
}
// Binds the template's button as a glass button in the accent colour.
void BindButton(CGlassButton& button, int id, HWND page);
// Moves a child control (client coordinates of the page).
void Place(HWND page, int id, int left, int top, int width, int height);
// The program's message box with its name as the caption; returns the button pressed.
int Message(HWND owner, const std::wstring& text, UINT style);
int Message(HWND owner, UINT stringId, UINT style);

}  // namespace toolpage
