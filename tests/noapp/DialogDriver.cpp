/*
 * Finds the handler's dialog among the top-level windows and drives it the way a user would.
 * FindHandlerDialog walks every top-level window with FindProc, which matches by owning thread or
 * process, then by title and visibility. PlayAction presses the dialog's buttons with BM_CLICK or
 * closes it through the system menu. WaitFor polls a condition until a time limit, and ControlText
 * reads one control's text. All of these run on a test thread separate from the dialog's own, so
 * the SendMessageW calls wait until the dialog's thread handles them.
 */
#include "tests/noapp/DialogDriver.h"

#include <vector>

#include "noapp/res/resource.h"

namespace noapptest {

namespace {
struct FindState {
    DWORD processId;
    DWORD threadId;
    HWND found;
};

BOOL CALLBACK FindProc(HWND hwnd, LPARAM lParam) {
    auto* state = reinterpret_cast<FindState*>(lParam);
    DWORD processId = 0;
    DWORD threadId = ::GetWindowThreadProcessId(hwnd, &processId);
    // A nonzero thread id decides on its own and the process id is then ignored; with a zero
    // thread id only the process is compared.
    if (state->threadId ? threadId != state->threadId : processId != state->processId) return TRUE;
    wchar_t title[128] = {};
    ::GetWindowTextW(hwnd, title, 128);
    if (std::wstring(title) != kDialogTitle || !::IsWindowVisible(hwnd)) return TRUE;
    state->found = hwnd;
    // Returning FALSE ends EnumWindows at the first match; when nothing matches, found keeps the
    // nullptr set by FindHandlerDialog.
    return FALSE;
}
}  // namespace

HWND FindHandlerDialog(DWORD processId, DWORD threadId) {
    FindState state{processId, threadId, nullptr};
    ::EnumWindows(&FindProc, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

bool WaitFor(const std::function<bool()>& done, DWORD limitMs) {
    ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (done()) return true;
        // done is tested before the clock, so it runs at least once even with a zero limit; the
        // 64-bit tick count does not wrap during a test.
        if (::GetTickCount64() - start > limitMs) return false;
        ::Sleep(20);
    }
}

void PlayAction(HWND dialog, DialogAction action) {
    switch (action) {
    case DialogAction::ChooseKavendor:
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        break;
    case DialogAction::ChooseWindows:
        ::SendMessageW(::GetDlgItem(dialog, IDC_USE_WINDOWS), BM_CLICK, 0, 0);
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        break;
    case DialogAction::Cancel:
        ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        break;
    case DialogAction::CloseBox:
        ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

std::wstring ControlText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    // A missing control yields this marker rather than an empty string, so that a failed lookup
    // shows up in an assertion message.
    if (!control) return L"<no control>";
    std::vector<wchar_t> text(4096);
    int length = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    // GetWindowTextW returns 0 for empty or failed reads; a negative length is clamped the same
    // way.
    return std::wstring(text.data(), static_cast<size_t>(length > 0 ? length : 0));
}

}  // namespace noapptest
