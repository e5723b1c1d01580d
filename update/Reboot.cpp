/*
 * Enables the shutdown privilege in the process token, then asks the system to reboot.
 */
#include "update/Reboot.h"

#include <windows.h>

#include "win/UniqueHandle.h"

bool RebootForUpdate() {
    win::UniqueKernelHandle token;
    // A failure to open the token or to enable the privilege is not reported here; ExitWindowsEx
    // then refuses, and its result is what the caller sees.
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
            ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
    // EWX_FORCE ends applications without waiting for them to agree to close.
    return ::ExitWindowsEx(EWX_REBOOT | EWX_FORCE,
                           SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_MAINTENANCE |
                               SHTDN_REASON_FLAG_PLANNED) != FALSE;
}
