/*
 * Finds the front-end's window among top-level windows by its title together with a Stop/Start
 * child, which tells it apart from a message box with the same title.
 */
#include "update/UpdateWindow.h"

#include <string>

#include "update/res/resource.h"

namespace {
BOOL CALLBACK MatchUpdateWindow(HWND hwnd, LPARAM lParam) {
    wchar_t title[64] = {};
    ::GetWindowTextW(hwnd, title, 64);
    if (std::wstring(title) != kUpdateWindowTitle || !::GetDlgItem(hwnd, IDC_STOP_START)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}
}  // namespace

HWND FindUpdateWindow() {
    HWND found = nullptr;
    ::EnumWindows(&MatchUpdateWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
