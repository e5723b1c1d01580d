#pragma once
// Messages and names by which the main window is reached, also from a second instance.
#include <windows.h>

// The messages (WM_TRAY_NOTIFY ... WM_REMOTE_CLOSE) are in the program's table.
#include "win/AppMessages.h"

// Commands of the main window besides the tray menu's: the help and About commands.
constexpr UINT ID_HELP_COMMAND = 57670;
constexpr UINT ID_APP_ABOUT = 57664;

// Class of the main window; a second instance finds the running one by it.
constexpr const wchar_t kMainWindowClass[] = L"Kavendor_F4874675-710C-4FD5-A6EE-D27C59E24ABC";
