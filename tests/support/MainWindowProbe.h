#pragma once
// Reading the running program's main window from another process: which page shows, and how far
// a scan has come. The pages are child windows whose ids are their template numbers.
#include <windows.h>

#include <string>

namespace kvtest::mainwindow {

constexpr int kHomePage = 130;
constexpr int kScanningPage = 287;
constexpr int kResultsPage = 290;
constexpr int kFixProgressPage = 293;
constexpr int kFixResultsPage = 294;
constexpr int kManagePage = 292;
constexpr int kMonitorPage = 295;
constexpr int kHistoryPage = 319;
// The scanning page's count of examined extensions.
constexpr int kScannedCountId = 1044;

std::wstring Text(HWND hwnd);
bool PageShown(HWND window, int page);
long ScannedCount(HWND window);
// Waits until a scan has ended on a page of its results with the given number of examined
// extensions (0: more than one, a scan of all extensions).
bool WaitForScanEnd(HWND window, long examined, DWORD timeoutMs = 60000);

}  // namespace kvtest::mainwindow
