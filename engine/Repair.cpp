// The repair thread of the scanner: fixes every problem the last scan found.
#include <process.h>

#include <new>

#include "assoc/FileExtRegUtil.h"
#include "engine/AssocWriter.h"
#include "engine/ExtScanner.h"
#include "engine/RegBackup.h"
#include "store/DBManager.h"
#include "win/Result.h"
#include "win/Strings.h"

struct CExtScanner::RepairParams {
    ExtensionMap* pResults = nullptr;
    ExtensionList* pRepairList = nullptr;
    CKVExtScannerCallbacks* pCallbacks = nullptr;
    std::atomic<LONG>* pCancel = nullptr;
    std::atomic<LONG>* pRunning = nullptr;
    std::wstring* pBackupPath = nullptr;
    BOOL* pBackupFailed = nullptr;
    KVRepairOutcome* pOutcome = nullptr;
    CEngineEnvironment env;
    bool bCompletionSent = false;
};

namespace {

bool NeedsRepair(const CFileExtension& record) { return record.m_nProblems != 0 || record.m_bSearched; }

// What the repair of one record may change, recorded before anything is written.
void BackupRecord(CRegBackup& backup, const CEngineEnvironment& env, const CFileExtRegUtil& util,
                  const CFileExtension& record) {
    const std::wstring& ext = record.m_strName;
    const UINT flags = record.m_nProblems;
    if (!IsSafeKeyName(ext)) return;
    auto brokenNames = [](const FileTypeList& types) {
        std::vector<std::wstring> names;
        for (const auto& type : types)
            if (type && type->m_bBroken) names.push_back(type->m_strProgID);
        return names;
    };
    if (flags & EXT_PROBLEM_CLASSES_OPENWITH)
        backup.AddValues(env.ClassesRootForBackup(), ext + L"\\OpenWithProgIDs", brokenNames(record.m_classesOpenWith));
    if (flags & EXT_PROBLEM_USER_OPENWITH)
        backup.AddValues(env.CurrentUserForBackup(), std::wstring(KV_FILEEXTS_KEY) + L"\\" + ext + L"\\OpenWithProgIDs",
                         brokenNames(record.m_userOpenWith));
    if (flags & EXT_PROBLEM_CLASSES_DEFAULT) BackupClassesDefault(backup, env, util, ext);
    if (flags & EXT_PROBLEM_USER_CHOICE) BackupUserChoice(backup, env, util, ext);
}

// The file type the extension database names for the extension, when it is sound.
std::unique_ptr<CFileTypeInfo> SoundDatabaseType(CDBManager& db, const CFileExtRegUtil& util, const std::wstring& ext) {
    std::wstring progId = db.GetDefaultFileType(ext);
    if (progId.empty()) return nullptr;
    auto type = std::make_unique<CFileTypeInfo>(progId);
    util.ReadFileType(ext, *type);
    if (type->m_bBroken) return nullptr;
    return type;
}

const CFileTypeInfo* FirstSound(const FileTypeList& types) {
    for (const auto& type : types)
        if (type && !type->m_bBroken && !type->m_strProgID.empty()) return type.get();
    return nullptr;
}

// How the repair of one association ended.
enum class AssocRepair {
    Repaired,  // pointed at a sound type
    Cleared,   // no sound type anywhere: cleared, the extension needs a program
    Failed,    // the registry refused a write: the broken association is still there or was only cleared
};

// Points one broken association (classes-root default or per-user choice) at a sound type: the
// first sound Open-With type of the same place, the database's default type, or the other
// place's type when that one is not broken. A write that fails is remembered, and the next one
// is tried. Without any, the broken association is cleared. `wrote` tells whether the registry
// was changed at all.
AssocRepair RepairAssociation(const CFileExtRegUtil& util, CDBManager& db, const CFileExtension& record, HKEY root,
                              const FileTypeList& openWith, bool otherBroken, const CFileTypeInfo& other,
                              bool& wrote) {
    const std::wstring& ext = record.m_strName;
    bool refused = false;
    // True when the type was written; a refusal is remembered and the next candidate tried.
    auto point = [&](const CFileTypeInfo& type) {
        if (WriteAssociation(util, root, ext, type)) {
            wrote = true;
            return true;
        }
        refused = true;
        return false;
    };
    if (const CFileTypeInfo* type = FirstSound(openWith)) {
        if (point(*type)) return AssocRepair::Repaired;
    }
    if (auto type = SoundDatabaseType(db, util, ext)) {
        if (point(*type)) return AssocRepair::Repaired;
    }
    if (!otherBroken && !other.m_strProgID.empty()) {
        if (point(other)) return AssocRepair::Repaired;
    }
    if (ClearAssociation(util, root, ext))
        wrote = true;
    else
        refused = true;
    return refused ? AssocRepair::Failed : AssocRepair::Cleared;
}

// Removes the broken entries of one Open-With list; false when the registry refused one.
bool RemoveBrokenOpenWith(const CFileExtRegUtil& util, const CFileExtension& record, HKEY root,
                          const FileTypeList& types, bool& wrote) {
    bool all = true;
    for (const auto& type : types)
        if (type && type->m_bBroken) {
            if (DeleteOpenWithProgID(util, record.m_strName, root, type->m_strProgID))
                wrote = true;
            else
                all = false;
        }
    return all;
}

std::wstring NotMadeReason(DWORD error) {
    return error ? win::SystemErrorText(error) : std::wstring(L"a registry key it would change could not be read");
}

}  // namespace

bool CExtScanner::StartRepairThread(CKVExtScannerCallbacks* pCallbacks) {
    if (!m_pResults || m_bScanRunning || m_bRepairRunning) return false;
    try {
        m_pRepairList = std::make_unique<ExtensionList>();
        m_strRepairBackup.clear();
        m_bRepairBackupFailed = 0;
        m_repairOutcome = KVRepairOutcome{};
        auto params = std::make_unique<RepairParams>();
        params->pResults = m_pResults.get();
        params->pRepairList = m_pRepairList.get();
        params->pCallbacks = pCallbacks;
        params->pCancel = &m_bRepairCancel;
        params->pRunning = &m_bRepairRunning;
        params->pBackupPath = &m_strRepairBackup;
        params->pBackupFailed = &m_bRepairBackupFailed;
        params->pOutcome = &m_repairOutcome;
        params->env = m_env;
        m_bRepairRunning = 1;
        uintptr_t thread = ::_beginthreadex(nullptr, 0, &CExtScanner::RepairThread, params.get(), 0, nullptr);
        if (!thread) {
            m_bRepairRunning = 0;
            return false;
        }
        params.release();
        m_hRepairThread.reset(reinterpret_cast<HANDLE>(thread));
        return true;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        m_bRepairRunning = 0;
        return false;
    }
}

unsigned __stdcall CExtScanner::RepairThread(void* pParam) {
    std::unique_ptr<RepairParams> params(static_cast<RepairParams*>(pParam));
    std::atomic<LONG>* running = params->pRunning;
    std::atomic<LONG>* cancel = params->pCancel;
    try {
        RunRepair(*params);
    } catch (...) {
        // Out of memory mid-repair: reported as not completed; nothing may escape the thread.
        KV_LOG_CAUGHT();
        if (params->pCallbacks && !params->bCompletionSent) {
            try {
                params->pCallbacks->OnFixComplete(params->pRepairList, 0);
            } catch (...) {
            }
        }
    }
    params.reset();
    *cancel = 0;
    *running = 0;
    return 0;
}

void CExtScanner::RunRepair(RepairParams& params) {
    ExtensionMap& results = *params.pResults;
    ExtensionList& list = *params.pRepairList;
    KVRepairOutcome& outcome = *params.pOutcome;
    const CEngineEnvironment& env = params.env;

    CDBManager db;
    db.Open(env.m_strDatabaseFolder);
    CFileExtRegUtil util(env.m_roots, env.m_platform);
    bool wrote = false;
    bool backupFailed = false;

    if (params.pCancel->load() != 1) {
        // Nothing is changed before the undo file of this run is safely on disk. Records an
        // earlier repair of the same scan fixed are left as they are.
        CRegBackup backup(util.Mask(0));
        for (const auto& [name, record] : results)
            if (NeedsRepair(*record) && !record->m_bFixed) BackupRecord(backup, env, util, *record);
        if (!backup.IsEmpty()) {
            DWORD error = 0;
            std::wstring path = backup.WriteFile(env.BackupFolder(), L"repair", env.BackupDigests(), &error);
            if (path.empty()) {
                backupFailed = true;
                outcome.bNotMade = 1;
                outcome.strBackupFolder = env.BackupFolder();
                outcome.dwBackupError = error;
                db.AddHistoryEvent(win::Format(KV_HISTORY_REPAIR_NOT_MADE, outcome.strBackupFolder.c_str(),
                                               NotMadeReason(error).c_str()));
            } else {
                *params.pBackupPath = path;
            }
        }

        for (auto& [name, recordPtr] : results) {
            CFileExtension& record = *recordPtr;
            if (!NeedsRepair(record)) continue;
            if (record.m_bFixed) {
                list.push_back(&record);
                continue;
            }
            if (backupFailed) {
                list.push_back(&record);
                continue;
            }
            const UINT flags = record.m_nProblems;
            UINT remaining = flags;
            bool refused = false;
            if (flags & EXT_PROBLEM_CLASSES_OPENWITH) {
                if (RemoveBrokenOpenWith(util, record, util.ClassesRoot(), record.m_classesOpenWith, wrote))
                    remaining &= ~static_cast<UINT>(EXT_PROBLEM_CLASSES_OPENWITH);
                else
                    refused = true;
            }
            if (flags & EXT_PROBLEM_USER_OPENWITH) {
                if (RemoveBrokenOpenWith(util, record, util.CurrentUser(), record.m_userOpenWith, wrote))
                    remaining &= ~static_cast<UINT>(EXT_PROBLEM_USER_OPENWITH);
                else
                    refused = true;
            }
            if (flags & EXT_PROBLEM_CLASSES_DEFAULT) {
                const AssocRepair done = RepairAssociation(util, db, record, util.ClassesRoot(), record.m_classesOpenWith,
                                                           (flags & EXT_PROBLEM_USER_CHOICE) != 0, record.m_userChoice,
                                                           wrote);
                if (done == AssocRepair::Repaired) remaining &= ~static_cast<UINT>(EXT_PROBLEM_CLASSES_DEFAULT);
                if (done == AssocRepair::Failed) refused = true;
            }
            if (flags & EXT_PROBLEM_USER_CHOICE) {
                const AssocRepair done = RepairAssociation(util, db, record, util.CurrentUser(), record.m_userOpenWith,
                                                           (flags & EXT_PROBLEM_CLASSES_DEFAULT) != 0,
                                                           record.m_classesDefault, wrote);
                if (done == AssocRepair::Repaired) remaining &= ~static_cast<UINT>(EXT_PROBLEM_USER_CHOICE);
                if (done == AssocRepair::Failed) refused = true;
            }
            if (remaining == 0 && !record.m_bSearched) {
                record.m_bFixed = 1;
                db.AddHistoryEvent(win::Format(KV_HISTORY_FIXED, record.m_strName.c_str()));
            } else if (refused) {
                outcome.notRepaired.push_back(&record);
                db.AddHistoryEvent(win::Format(KV_HISTORY_NOT_FIXED, record.m_strName.c_str()));
            }
            list.push_back(&record);
        }
    }
    if (wrote) NotifyAssociationsChanged(env);
    *params.pBackupFailed = backupFailed ? 1 : 0;

    const BOOL completed = (params.pCancel->load() != 1 && !backupFailed) ? 1 : 0;
    if (params.pCallbacks) {
        params.bCompletionSent = true;
        params.pCallbacks->OnFixComplete(&list, completed);
    }
}
