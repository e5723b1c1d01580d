#pragma once
// An installed copy of Kavendor (program, images, extension database) and the means to find and
// drive its main window from the test process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/ProcessReaper.h"
#include "tests/support/TempFolder.h"
#include "ui/res/FixPages_rc.h"
#include "ui/res/ManagePages_rc.h"
#include "ui/res/ScanPages_rc.h"
#include "win/UniqueHandle.h"

namespace kvframe {

constexpr wchar_t kMainClass[] = L"Kavendor_F4874675-710C-4FD5-A6EE-D27C59E24ABC";
constexpr wchar_t kProfileKey[] = L"Software\\Velmora\\Kavendor";

class Installation {
public:
    Installation();
    const std::wstring& Exe() const { return m_exe; }
    const kvtest::TempFolder& Folder() const { return m_folder; }
    win::UniqueKernelHandle Start(const std::wstring& arguments) const;
    // Runs to the end; the exit code, or -1 when it did not end in time.
    long Run(const std::wstring& arguments) const;

private:
    kvtest::TempFolder m_folder;
    std::wstring m_exe;
    mutable kvtest::ProcessReaper m_reaper;  // declared after the folder: ends its programs first
};

// The running program's main window, once its start-up is over; null when none came.
HWND WaitForMainWindow(DWORD timeoutMs = 30000);
// The page window of a template number.
HWND Page(HWND frame, int templateId);
bool IsPageShown(HWND frame, int templateId);
// Waits until that page is the shown one.
bool WaitForPage(HWND frame, int templateId, DWORD timeoutMs = 60000);
std::wstring Text(HWND hwnd);
DWORD ProfileInt(const wchar_t* name, DWORD fallback);
void WriteProfileInt(const wchar_t* name, DWORD value);
void DeleteProfileValue(const wchar_t* name);
bool ProcessEnds(const win::UniqueKernelHandle& process, DWORD timeoutMs = 30000);
// Ends the program through the second-instance route and waits for it; a failure says which step
// failed and how.
testing::AssertionResult Shutdown(const Installation& app, const win::UniqueKernelHandle& process);

}  // namespace kvframe
