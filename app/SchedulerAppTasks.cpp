/*
 * Implements the application's scheduled-job steps by forwarding each one to the scheduler's free
 * functions. Every call builds a ScheduledTaskProduct from the stored application name, executable
 * name, program folder and profile. The profile is held by reference, and each product keeps its
 * address, so the profile must outlive this object and every product built from it. After the
 * installer's choices are applied, the update front-end may be started to remove its own job.
 */
#include "app/SchedulerAppTasks.h"

#include <shellapi.h>
#include <shlobj.h>

#include "schedule/AccountInfo.h"
#include "schedule/FixedTasks.h"
#include "win/Paths.h"

CSchedulerAppTasks::CSchedulerAppTasks(std::wstring appName, std::wstring exeName, std::wstring programFolder,
                                       const store::CProfile& profile)
    : m_strAppName(std::move(appName)),
      m_strExeName(std::move(exeName)),
      m_strProgramFolder(std::move(programFolder)),
      m_profile(profile) {}

namespace {
// The product keeps a pointer to the profile, not a copy.
ScheduledTaskProduct Product(const std::wstring& appName, const std::wstring& exeName, const std::wstring& folder,
                             const store::CProfile& profile) {
    ScheduledTaskProduct product;
    product.m_strAppName = appName;
    product.m_strExeName = exeName;
    product.m_strAppFolder = folder;
    product.m_pProfile = &profile;
    return product;
}
}  // namespace

std::wstring CSchedulerAppTasks::UpdateFrontEndPath() {
    // Built again on every call, under the common program files folder.
    return win::JoinPath(win::ShellFolder(CSIDL_PROGRAM_FILES_COMMON), L"Velmora\\Tork3\\Velmora_Update3.exe");
}

void CSchedulerAppTasks::ApplyInstallerChoices(const InstallerChoices& choices) {
    // The result tells whether the update front-end must be asked to delete its own job.
    InstallerTaskResult result =
        ApplyInstallerTaskChoices(choices.scheduledScan, choices.startupLogin, choices.silent,
                                  Product(m_strAppName, m_strExeName, m_strProgramFolder, m_profile));
    if (result.m_bStartUpdateDeleteTask) {
        // Fire and forget: the front-end removes its own scheduled job.
        ::ShellExecuteW(nullptr, L"open", UpdateFrontEndPath().c_str(), L"-DeleteTask", nullptr, SW_SHOW);
    }
}

// The global-scope qualifier selects the scheduler's free function; without it this member would
// call itself.
void CSchedulerAppTasks::CreateStartupTask() {
    ::CreateStartupTask(Product(m_strAppName, m_strExeName, m_strProgramFolder, m_profile));
}

void CSchedulerAppTasks::DeleteStartupTask() {
    ::DeleteStartupTask(Product(m_strAppName, m_strExeName, m_strProgramFolder, m_profile));
}

void CSchedulerAppTasks::RemoveAllTasks() {
    // The current user's name and domain are passed with the product when all jobs are removed.
    const UserAccount account = GetCurrentUserAccount();
    RemoveAllScheduledTasks(Product(m_strAppName, m_strExeName, m_strProgramFolder, m_profile),
                            account.m_strUserName, account.m_strDomainName);
}
