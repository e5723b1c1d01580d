#pragma once
// What other processes and the tests know of the update window: its title and private messages.
#include <windows.h>

inline constexpr wchar_t kUpdateWindowTitle[] = L"Velmora Update Summary";

// Starts a new run when the Stop/Start button reads "Start"; answers 1.
inline constexpr UINT WM_UPDATE_ACTIVATE = WM_APP + 1;
// Places the progress bars over the list's "Progress" column.
inline constexpr UINT WM_UPDATE_LAYOUT_BARS = WM_APP + 2;
// Ends the window (sent by the closing thread once the library has stopped).
inline constexpr UINT WM_UPDATE_END = WM_APP + 4;
// A checked callback report crossing from the library's thread (lParam: const UpdateReport*).
inline constexpr UINT WM_UPDATE_REPORT = WM_APP + 5;

// The running front-end's window: a top-level window with the title that holds the Stop/Start
// button (a message box of the front-end has the same title). Null when there is none.
HWND FindUpdateWindow();
