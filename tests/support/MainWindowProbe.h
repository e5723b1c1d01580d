#pragma once
// Reading the running program's main window from another process: which page shows, and how far
// a scan has come. The pages are child windows whose ids are their template numbers.
#include <windows.h>

#include <string>

// The pages' template ids (IDD_...) and the scanning page's count of examined extensions
// (IDC_SCAN_COUNT).
#include "ui/res/FixPages_rc.h"
#include "ui/res/ManagePages_rc.h"
#include "ui/res/ScanPages_rc.h"
#include "ui/res/ToolPages_rc.h"

namespace kvtest::mainwindow {

std::wstring Text(HWND hwnd);
bool PageShown(HWND window, int page);
long ScannedCount(HWND window);
// Waits until a scan has ended on a page of its results with the given number of examined
// extensions (0: more than one, a scan of all extensions).
bool WaitForScanEnd(HWND window, long examined, DWORD timeoutMs = 60000);

}  // namespace kvtest::mainwindow
