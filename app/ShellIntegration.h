#pragma once
// The program's two hooks in the shell: the "Scan with Kavendor..." verb for all files, and the
// commands for files of unknown type, pointed at the unknown-file handler with the previous
// commands saved beside them ("Kavendor.old") so they can be put back, or the absence of a
// command recorded ("Kavendor.old.absent") so the hook's own can be taken away again.
#include <windows.h>

#include <string>

#include "win/Profile.h"
#include "win/RegistryRoots.h"

class CShellIntegration {
public:
    // `programFolder` holds Kavendor.exe and Kavendor_noapp.exe; `programPath` is the running
    // program's file; `wow64` selects the 64-bit registry view for a 32-bit process.
    CShellIntegration(const win::RegistryRoots& roots, const store::CProfile& profile, std::wstring programFolder,
                      std::wstring programPath, std::wstring verbText, bool wow64);

    void InstallRightClickScan() const;
    void RemoveRightClickScan() const;
    void InstallUnknownFileHook() const;
    void RemoveUnknownFileHook() const;

    // The command the shell runs for a file: "<program path>" "%1".
    static std::wstring ShellCommand(const std::wstring& programPath);

    static constexpr const wchar_t* kBackupValue = L"Kavendor.old";
    // Marks a command key that had no default value before the hook (REG_DWORD 1).
    static constexpr const wchar_t* kAbsentValue = L"Kavendor.old.absent";
    // Whether a command is the hook's (the unknown-file handler with the file), from any folder.
    static bool IsHookCommand(const std::wstring& command);
    static constexpr const wchar_t* kUnknownCommandKeys[2] = {L"Unknown\\shell\\openas\\command",
                                                              L"Unknown\\shell\\opendlg\\command"};

private:
    void RestoreUnknownCommand(const wchar_t* keyPath) const;

    win::RegistryRoots m_roots;
    const store::CProfile& m_profile;
    std::wstring m_strProgramFolder;
    std::wstring m_strProgramPath;
    std::wstring m_strVerbText;
    REGSAM m_viewFlag;
};
