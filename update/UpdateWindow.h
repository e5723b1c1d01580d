#pragma once
// What other processes and the tests know of the update window: its title and private messages.
#include <windows.h>

// Its private messages, WM_UPDATE_*, are in the program's table.
#include "win/AppMessages.h"

inline constexpr wchar_t kUpdateWindowTitle[] = L"Velmora Update Summary";

// The running front-end's window: a top-level window with the title that holds the Stop/Start
// button (a message box of the front-end has the same title). Null when there is none.
HWND FindUpdateWindow();
