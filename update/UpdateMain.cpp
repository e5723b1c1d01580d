// Entry of the update front-end: its command line, single instance, weekly task and window.
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>  // before GDI+, which needs it with the lean Windows headers
#include <gdiplus.h>

#include "framework/GdiPlus.h"
#include "schedule/Scheduler.h"
#include "update/TorkUpdateParam.h"
#include "update/UpdateCommandLine.h"
#include "update/UpdateDlg.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTask.h"
#include "update/UpdateWindow.h"
#include "win/Paths.h"
#include "win/Platform.h"
#include "win/UniqueHandle.h"

namespace {

// The instance name is a fixed string that every copy of the program uses, so any two starts of it
// share one named mutex.
const wchar_t kInstanceMutex[] = L"8340F59B-9DE7-49f1-8C29-7E93AF1F11A9";

// Posts WM_QUIT to the running instance's window; when no window is found, nothing is sent and the
// call does nothing.
void ShutDownRunningInstance() {
    if (HWND window = FindUpdateWindow()) ::PostMessageW(window, WM_QUIT, 0, 0);
}

// Posts the private activate message, restores a minimized window or shows a hidden one, then
// brings it to the foreground.
void ActivateRunningInstance() {
    HWND window = FindUpdateWindow();
    if (!window) return;
    ::PostMessageW(window, WM_UPDATE_ACTIVATE, 0, 0);
    ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(window);
}

// Returns 0 when the library cannot be created and 1 otherwise. The window opens only with
// forceShow or when the settings say the showing interval has passed; either way the library is
// unloaded before returning.
int RunUpdates(bool forceShow) {
    CTorkUpdateParam param;
    // Beside this program; a missing library makes TKCreate fail below.
    param.m_tork.Load(L"Tork3.dll");
    if (param.m_tork.TKCreate() != 0) return 0;
    if (forceShow || param.m_settings.ShouldShowWindow(CurrentUnixSeconds())) {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                            ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&controls);
        fw::CGdiPlusSession gdiplus;
        {
            // The inner block ends the dialog's life before FreeWindowResources runs, while the
            // GDI+ session declared above is still open.
            CUpdateDlg dialog(param);
            dialog.DoModal();
        }
        param.FreeWindowResources();
    }
    param.m_tork.Unload();
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    win::RestrictLibrarySearch();
    const UpdateCommand command = ParseUpdateCommandLine(commandLine ? commandLine : L"");
    // GetLastError is read at once, before any other call can overwrite it; ERROR_ALREADY_EXISTS
    // means another process already made the named mutex. The handle stays open until wWinMain
    // returns.
    win::UniqueKernelHandle mutex(::CreateMutexW(nullptr, TRUE, kInstanceMutex));
    const bool alreadyRunning = ::GetLastError() == ERROR_ALREADY_EXISTS;

    // The task and shut-down commands act and return even when another instance is running.
    switch (command) {
    case UpdateCommand::AddTask: {
        Scheduler scheduler(win::ModuleFilePath());
        AddUpdateTask(scheduler, win::ModuleFilePath());
        return 0;
    }
    case UpdateCommand::DeleteTask: {
        Scheduler scheduler(win::ModuleFilePath());
        DeleteUpdateTask(scheduler);
        return 0;
    }
    case UpdateCommand::ShutDown:
        ShutDownRunningInstance();
        return 0;
    case UpdateCommand::ForceShow:
    case UpdateCommand::Window:
        break;
    }
    // Only the two window commands get here: a second start activates the first window instead of
    // running a second update.
    if (alreadyRunning) {
        ActivateRunningInstance();
        return 0;
    }
    return RunUpdates(command == UpdateCommand::ForceShow);
}
