#pragma once
// Runs Velmora_Update3.exe as a real process from a folder of its own (with or without an update
// library beside it) and reads and drives its window from the test: rows, status texts, progress
// bars, buttons and message boxes.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "win/UniqueHandle.h"

namespace updatetest {

// Waits until `done` holds, checking every 20 ms, at most `limitMs`; returns whether it held.
bool WaitFor(const std::function<bool()>& done, DWORD limitMs = 30000);

struct Row {
    std::wstring product;
    std::wstring status;
};

struct Bar {
    bool exists = false;
    bool visible = false;
    bool marquee = false;
    int position = 0;
    RECT rect{};  // in the dialog's client coordinates
};

// The program and (optionally) a library named Tork3.dll in a fresh folder, which is also the
// working folder of every start.
class UpdateInstallation {
public:
    // `library` is the file copied as Tork3.dll; empty for none.
    explicit UpdateInstallation(const std::wstring& library);
    const kvtest::TempFolder& Folder() const { return m_folder; }
    const std::wstring& Exe() const { return m_exe; }

    win::UniqueKernelHandle Start(const std::wstring& arguments) const;
    // Runs to the end; the exit code, or -1 when it did not end within `limitMs`.
    long Run(const std::wstring& arguments, DWORD limitMs = 30000) const;

private:
    kvtest::TempFolder m_folder;
    std::wstring m_exe;
};

// The update window of the process; waits up to `limitMs`. Null when none appeared.
HWND WaitForUpdateWindow(HANDLE process, DWORD limitMs = 30000);
// A visible message box (or other dialog) of the process other than the update window, with the
// given title; null when none appeared within `limitMs`.
HWND WaitForDialog(HANDLE process, const std::wstring& title, DWORD limitMs = 30000);
// Whether the process shows a dialog with that title besides the update window now.
bool HasDialog(HANDLE process, const std::wstring& title);

std::vector<Row> ReadRows(HWND dialog);
Bar ReadBar(HWND dialog, int row);
std::wstring ControlText(HWND window, int id);
bool IsControlEnabled(HWND window, int id);
// Posts a button's click as the button itself would report it.
void Click(HWND dialog, int id);
// The text of a message box.
std::wstring MessageText(HWND box);
// Statuses of every row, for messages on failure.
std::string Describe(const std::vector<Row>& rows);

bool ProcessEnds(HANDLE process, DWORD limitMs = 30000);
DWORD ExitCode(HANDLE process);

}  // namespace updatetest
