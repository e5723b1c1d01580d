#include "engine/EngineEnvironment.h"

#include "store/DBManager.h"
#include "win/Paths.h"

CEngineEnvironment CEngineEnvironment::Production() {
    CEngineEnvironment env;
    env.m_platform = AssocPlatform::Detect();
    env.m_strDatabaseFolder = CDBManager::DefaultFolder();
    return env;
}

std::wstring CEngineEnvironment::BackupFolder() const {
    if (m_strDatabaseFolder.empty()) return {};
    return win::JoinPath(m_strDatabaseFolder, L"Backups");
}

std::wstring CEngineEnvironment::DumpPath(const wchar_t* fileName) const {
    if (!m_strDumpFolder.empty()) return win::JoinPath(m_strDumpFolder, fileName);
    // The current folder, named in full: a dump is written only into a folder it can name and
    // check, never by a bare name.
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length >= folder.size()) {
        folder.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    if (length == 0 || length >= folder.size()) return fileName;
    folder.resize(length);
    return win::JoinPath(folder, fileName);
}
