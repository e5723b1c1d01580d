/*
 * Writes association values through the caller's registry utility. Each writer checks the key
 * name, picks the root and key the system reads (classes root, per-user classes default, or the
 * per-user FileExts choice), writes or deletes there, and reports success as a bool. The backup
 * functions record beforehand the values these writes may change. NotifyAssociationsChanged
 * follows a batch of writes. Clears and Open-With deletions pause briefly before returning.
 */
#include "engine/AssocWriter.h"

#include <shlobj.h>

#include "win/Strings.h"
#include "win/Result.h"

namespace {

// Each clear and each Open-With deletion that gets past its name checks sleeps this long before
// returning, whether it succeeded or not.
constexpr DWORD kPauseAfterDeleteMs = 20;

// Text values are stored with their terminating zero, as every reader of the registry expects.
LONG WriteText(win::RegKey& key, const wchar_t* name, const std::wstring& text, DWORD type) {
    // The byte count includes the terminating zero: for "txt" it is (3 + 1) * 2 = 8 bytes.
    return key.WriteRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The extension's per-user FileExts key: KV_FILEEXTS_KEY, a backslash, then the extension as
// given.
std::wstring FileExtsKey(const std::wstring& extension) {
    return std::wstring(KV_FILEEXTS_KEY) + L"\\" + extension;
}

}  // namespace

bool WriteAssociation(const CFileExtRegUtil& util, HKEY root, const std::wstring& extension,
                      const CFileTypeInfo& type) {
    // The current user is handled entirely by the per-user choice path; the rest of this function
    // writes a classes-root default.
    if (root == util.CurrentUser()) return util.WriteUserChoice(extension, type);
    // The ProgID is stored lower-cased. An unsafe extension name or an empty ProgID writes nothing
    // and returns false.
    std::wstring data = win::ToLower(type.m_strProgID);
    KV_RETURN_IF(!IsSafeKeyName(extension) || data.empty(), false);
    std::wstring key = extension;
    // A per-user classes default hides the classes root's on a protected system: the write goes
    // where it is read.
    if (util.m_bProtectedUserChoice && !util.ReadUserClassesDefault(extension).empty()) {
        root = util.CurrentUser();
        key = CFileExtRegUtil::UserClassesKey(extension);
    }
    win::RegKey target;
    // Creates the key when it is missing, so a new extension gets one; the default value (null
    // name) then receives the ProgID.
    KV_RETURN_IF(!util.CreateKey(root, key, KV_MASK_SET_VALUE_CREATE, target), false);
    KV_RETURN_IF_WIN32_ERROR(WriteText(target, nullptr, data, REG_SZ), false);
    return true;
}

// An unsafe name returns at once, without the pause.
bool ClearAssociation(const CFileExtRegUtil& util, HKEY root, const std::wstring& extension) {
    if (!IsSafeKeyName(extension)) return false;
    bool done = false;
    // The classes-root default is blanked rather than its key deleted, so the extension's other
    // subkeys and values stay.
    if (root != util.CurrentUser()) {
        win::RegKey key;
        if (util.OpenKey(root, extension, KV_MASK_READ_SET_VALUE, key))
            done = key.WriteRaw(nullptr, REG_SZ, nullptr, 0) == ERROR_SUCCESS;
        // A per-user classes default would still be read in its place.
        if (util.m_bProtectedUserChoice && !util.ReadUserClassesDefault(extension).empty()) {
            // When the per-user default is blanked, the result reports that write alone.
            win::RegKey perUser;
            done = util.OpenKey(util.CurrentUser(), CFileExtRegUtil::UserClassesKey(extension), KV_MASK_READ_SET_VALUE,
                                perUser) &&
                   perUser.WriteRaw(nullptr, REG_SZ, nullptr, 0) == ERROR_SUCCESS;
        }
    } else if (util.m_bProtectedUserChoice) {
        // On a protected system the utility removes the choice keys itself.
        done = util.RemoveUserChoiceKeys(extension);
    } else {
        win::RegKey key;
        if (util.OpenKey(root, FileExtsKey(extension), KV_MASK_READ_SET_VALUE, key)) {
            // Legacy shells keep the choice as a ProgId value in the FileExts key; later shells
            // keep a UserChoice subkey, deleted as a whole tree. A missing FileExts key leaves
            // done false.
            if (util.m_bLegacyShell)
                done = key.DeleteValue(L"ProgId") == ERROR_SUCCESS;
            else
                done = util.DeleteKeyTree(key.get(), L"UserChoice");
        }
    }
    // A failure is logged, and the function still pauses before returning false.
    KV_LOG_IF(!done);
    ::Sleep(kPauseAfterDeleteMs);
    return done;
}

bool DeleteOpenWithProgID(const CFileExtRegUtil& util, const std::wstring& extension, HKEY root,
                          const std::wstring& progId) {
    // Refused before any registry access and without the pause.
    if (!IsSafeKeyName(extension) || progId.empty()) return false;
    // Per-user entries sit below the FileExts key; classes-root entries sit below the extension's
    // own key, relative to root.
    std::wstring path = root == util.CurrentUser() ? FileExtsKey(extension) + L"\\OpenWithProgIDs"
                                                   : extension + L"\\OpenWithProgIDs";
    bool done = false;
    {
        // An entry that is gone already (taken by another program, or by the monitor's apply)
        // is as removed as one deleted here.
        win::RegKey key;
        // A null root counts as an open failure other than not-found, so the call returns false.
        const LONG opened = root ? key.Open(root, path, util.Mask(KV_MASK_ALL_ACCESS)) : ERROR_INVALID_HANDLE;
        if (opened == ERROR_SUCCESS) {
            const LONG deleted = key.DeleteValue(progId.c_str());
            done = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
            if (!done) KV_LOG_WIN32_ERROR(deleted);
        } else {
            // A missing OpenWithProgIDs key means the value is absent as well, so this counts as
            // done.
            done = opened == ERROR_FILE_NOT_FOUND;
            if (!done) KV_LOG_WIN32_ERROR(opened);
        }
    }
    ::Sleep(kPauseAfterDeleteMs);
    return done;
}

bool SetVerbCommand(const CFileExtRegUtil& util, const CFileExtension& extension, const std::wstring& verb,
                    const std::wstring& command) {
    // The verb is written below the ProgID the extension uses now. The verb must be a safe key
    // name and the command non-empty.
    const std::wstring progId = extension.GetCurrentProgID();
    KV_RETURN_IF(progId.empty() || !IsSafeKeyName(verb) || command.empty(), false);
    const HKEY classes = util.ClassesRoot();
    const std::wstring shellPath = progId + L"\\shell";
    const std::wstring verbPath = shellPath + L"\\" + verb;
    DWORD labelType = REG_SZ;
    // The label (the verb key's default value) and its type are read before the verb's tree is
    // deleted, so they can be put back afterwards.
    const std::wstring label = util.ReadValue(classes, verbPath, L"", &labelType);
    {
        win::RegKey shell;
        // Deleting the whole verb tree drops every other subkey and value of the verb, leaving
        // only the new command and the old label.
        if (util.OpenKey(classes, shellPath, KV_MASK_READ_SET_VALUE_CREATE, shell))
            util.DeleteKeyTree(shell.get(), verb);
    }
    // A command is expandable when it starts with % or with a quote followed by %. Both
    // "%windir%\x.exe" %1 and "\"%windir%\x.exe\" %1" are stored as REG_EXPAND_SZ.
    const bool expandable = (!command.empty() && command[0] == L'%') || command.rfind(L"\"%", 0) == 0;
    win::RegKey commandKey;
    KV_RETURN_IF(!util.CreateKey(classes, verbPath + L"\\command", KV_MASK_SET_VALUE_CREATE, commandKey),
                                  false);
    const LONG writeError = WriteText(commandKey, nullptr, command, expandable ? REG_EXPAND_SZ : REG_SZ);
    // A failed command write is logged and returned as false, but the label is still restored.
    const bool written = !KV_LOG_IF(writeError != ERROR_SUCCESS);
    if (!label.empty()) {
        // The label keeps its own type: an expandable resource reference must stay expandable.
        if (labelType != REG_SZ && labelType != REG_EXPAND_SZ) labelType = REG_SZ;
        win::RegKey verbKey;
        if (util.OpenKey(classes, verbPath, KV_MASK_SET_VALUE, verbKey)) WriteText(verbKey, nullptr, label, labelType);
    }
    return written;
}

void BackupClassesDefault(CRegBackup& backup, const CEngineEnvironment& env, const CFileExtRegUtil& util,
                          const std::wstring& extension) {
    // On a protected system this also covers the per-user classes default, which both writers may
    // change in place of the classes root's.
    backup.AddValues(env.ClassesRootForBackup(), extension, {L""});
    if (util.m_bProtectedUserChoice)
        backup.AddValues(env.CurrentUserForBackup(), CFileExtRegUtil::UserClassesKey(extension), {L""});
}

void BackupUserChoice(CRegBackup& backup, const CEngineEnvironment& env, const CFileExtRegUtil& util,
                      const std::wstring& extension) {
    // Protected systems back up both choice trees and the per-user classes default. Legacy shells
    // back up only the ProgId and Application values. All other systems back up the whole
    // UserChoice tree.
    if (util.m_bProtectedUserChoice) {
        const std::wstring fileExt = std::wstring(KV_FILEEXTS_KEY) + L"\\" + extension + L"\\";
        backup.AddTree(env.CurrentUserForBackup(), fileExt + KV_USER_CHOICE);
        backup.AddTree(env.CurrentUserForBackup(), fileExt + KV_USER_CHOICE_LATEST);
        backup.AddValues(env.CurrentUserForBackup(), CFileExtRegUtil::UserClassesKey(extension), {L""});
    } else if (util.m_bLegacyShell)
        backup.AddValues(env.CurrentUserForBackup(), util.UserChoiceKey(extension), {L"ProgId", L"Application"});
    else
        backup.AddTree(env.CurrentUserForBackup(), util.UserChoiceKey(extension));
}

void NotifyAssociationsChanged(const CEngineEnvironment& env) {
    // Tests can turn this broadcast off through m_bNotifyShell.
    if (env.m_bNotifyShell) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
